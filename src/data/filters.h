#pragma once

#include <QString>
#include <QVariantList>

namespace tivra {

// A condition on the table Appunti: SQL text with ? placeholders and the
// values bound to them, in order. Values never enter the text itself.
struct Filter {
    QString where;
    QVariantList values;
};

// Every row of the table.
Filter wholeTable();

// The entries that fall on the picked day: a key equal to its date text,
// to its monthly key or to its annual key.
Filter dayFilter(const QString &dateText, const QString &monthly, const QString &annual);

// Today's date as the month-first literal "#mm/dd/yyyy#", cut from a date text.
QString todayLiteral(const QString &todayText);

// The entries still to come: dated strictly after the day of the literal,
// or recurring (a key of 2 or 5 characters). A literal that names no real
// date gives a filter that keeps only the recurring entries.
Filter upcomingFilter(const QString &todayLiteral);

} // namespace tivra
