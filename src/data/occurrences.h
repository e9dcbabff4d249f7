#pragma once

#include "data/error.h"

#include "data/deadline.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

namespace tivra {

class Store;

// One entry falling on one day.
struct Occurrence {
    QDate day;
    Deadline entry;
};

// The three keys the day view looks for on a day: its dd/mm/yyyy text, its
// monthly key dd and its annual key dd/mm.
struct DayKeys {
    QString once;
    QString monthly;
    QString annual;
};
DayKeys dayKeys(const QDate &day);

// Every (entry, day) pair from first through last, both included: an entry
// falls on a day exactly when the day view of that day lists it, so its key
// decides and its stored date does not. A monthly "31" falls only in months
// that have a 31st, an annual "29/02" only in leap years. Sorted by day, then
// in the book's natural order. An empty or inverted range gives nothing.
Error occurrences(Store &store, const QDate &first, const QDate &last, QList<Occurrence> *result);

// The same pairs in the same order, handed to visit one at a time: for long
// ranges of large books, where a list of every pair would not fit in memory.
// The entries of the range are read first; nothing is visited on failure.
using OccurrenceVisitor = std::function<void(const QDate &day, const Deadline &entry)>;
Error visitOccurrences(Store &store, const QDate &first, const QDate &last, const OccurrenceVisitor &visit);

// The days from first through last on which at least one entry falls, in
// order; one query, however many entries a day holds. For marking the days of
// a month.
Error daysWithEntries(Store &store, const QDate &first, const QDate &last, QList<QDate> *days);

} // namespace tivra
