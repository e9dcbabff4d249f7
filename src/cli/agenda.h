#pragma once

#include "data/error.h"

#include "data/occurrences.h"

#include <QList>
#include <QString>

namespace tivra {

// Hands visit the occurrences from first through last in the book of
// dataFolder, opened read-only. A missing book is an empty one: nothing is
// created.
Error readOccurrences(const QString &dataFolder, const QDate &first, const QDate &last, const OccurrenceVisitor &visit);

// "dd/mm/yyyy  note": the note on one line, its control characters (a line
// break another program stored) shown as spaces.
QString occurrenceLine(const Occurrence &occurrence);

// The line said when nothing falls from first through last; it does not start
// with a date.
QString nothingDueLine(const QDate &first, const QDate &last);

} // namespace tivra
