#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

namespace tivra {

// One alternative of a condition, with its own values. With fewFirst, the
// part is counted first: when few rows match it, they are read through its
// index and sorted, otherwise in rowid order until enough have been found.
struct FilterPart {
    QString where;
    QVariantList values;
    bool fewFirst = false;
};

// A condition on the table Appunti: SQL text with ? placeholders and the
// values bound to them, in order. Values never enter the text itself.
// When anyOf is set, the condition is the same as "any of these parts": pages
// in natural order then read each part through its own index and merge them,
// so that a page costs the same wherever in the book its rows lie.
struct Filter {
    QString where;
    QVariantList values;
    QList<FilterPart> anyOf = {};
};

// Every row of the table.
Filter wholeTable();

// The entries that fall on the picked day: a key equal to its date text,
// to its monthly key or to its annual key.
Filter dayFilter(const QString &dateText, const QString &monthly, const QString &annual);

// The entries still to come: dated strictly after today, or recurring (a key
// of 2 or 5 characters). An invalid today keeps only the recurring entries.
Filter upcomingFilter(const QDate &today);

} // namespace tivra
