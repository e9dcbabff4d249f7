/*
 * Finds which entries fall on which days of a range. It builds the three keys of every day and
 * looks them all up in one store query. The rows found are then grouped by their day offset and
 * visited in day order, rowid order within a day. daysWithEntries only marks the days on which
 * some key exists.
 */
#include "data/occurrences.h"

#include "data/store.h"

#include "data/error.h"
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace tivra {

namespace {

// Every key of the range, each with the days it falls on, counted from first.
QHash<QString, QList<qint64>> keysOfRange(const QDate &first, const QDate &last)
{
    QHash<QString, QList<qint64>> days;
    // Invalid dates give an empty map, which callers take as nothing to do.
    if (!first.isValid() || !last.isValid())
        return days;
    // An inverted range never enters the loop, so the map stays empty.
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const DayKeys keys = dayKeys(day);
        // A day whose text is empty, as for a year below 1, has no keys and is skipped.
        if (keys.once.isEmpty())
            continue;
        const qint64 offset = first.daysTo(day);
        // Example: from 2024-01-10 to 2024-02-20 the monthly key "15" collects offsets 5 and 36.
        days[keys.once].append(offset);
        days[keys.monthly].append(offset);
        days[keys.annual].append(offset);
    }
    return days;
}

} // namespace

DayKeys dayKeys(const QDate &day)
{
    const QString text = dateText(day);
    return {text, monthlyKey(text), annualKey(text)};
}

Error visitOccurrences(Store &store, const QDate &first, const QDate &last, const OccurrenceVisitor &visit)
{
    const QHash<QString, QList<qint64>> keyDays = keysOfRange(first, last);
    if (keyDays.isEmpty())
        return {};
    QList<Deadline> rows;
    if (Error error = store.fetchByKeys(keyDays.keys(), &rows); error.isError())
        return error;
    // Sorting by rowid gives the book's natural order within each day, whatever order the fetch
    // returned.
    std::sort(rows.begin(), rows.end(), [](const Deadline &a, const Deadline &b) { return a.rowid < b.rowid; });
    // For each day the rows falling on it, as indexes into rows: filled in
    // rowid order, so each day's list is already in the book's natural order.
    std::vector<std::vector<qsizetype>> byDay(std::size_t(first.daysTo(last) + 1));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        for (const qint64 offset : keyDays.value(rows.at(i).ricorre))
            byDay[std::size_t(offset)].push_back(i);
    }
    for (std::size_t offset = 0; offset < byDay.size(); ++offset) {
        const QDate day = first.addDays(qint64(offset));
        for (const qsizetype i : byDay[offset])
            visit(day, rows.at(i));
        // Each day's list is freed once visited, so memory shrinks as the walk goes on.
        std::vector<qsizetype>().swap(byDay[offset]);
    }
    return {};
}

Error occurrences(Store &store, const QDate &first, const QDate &last, QList<Occurrence> *result)
{
    QList<Occurrence> found;
    Error error = visitOccurrences(store, first, last, [&found](const QDate &day, const Deadline &entry) {
        found.append({day, entry});
    });
    // The result is appended only on success, so a failure leaves *result as it was.
    if (!error.isError())
        result->append(found);
    return error;
}

Error daysWithEntries(Store &store, const QDate &first, const QDate &last, QList<QDate> *days)
{
    const QHash<QString, QList<qint64>> keyDays = keysOfRange(first, last);
    if (keyDays.isEmpty())
        return {};
    QStringList present;
    if (Error error = store.presentKeys(keyDays.keys(), &present); error.isError())
        return error;
    // One flag per day of the range, set from each key that exists in the book.
    std::vector<bool> marked(std::size_t(first.daysTo(last) + 1), false);
    for (const QString &key : std::as_const(present)) {
        for (const qint64 offset : keyDays.value(key))
            marked[std::size_t(offset)] = true;
    }
    for (std::size_t offset = 0; offset < marked.size(); ++offset) {
        if (marked[offset])
            days->append(first.addDays(qint64(offset)));
    }
    return {};
}

} // namespace tivra
