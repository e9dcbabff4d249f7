#include "data/occurrences.h"

#include "data/store.h"

#include "data/error.h"
#include <QHash>
#include <QStringList>

#include <vector>

namespace tivra {

namespace {

// Every key of the range, each with the days it falls on, counted from first.
QHash<QString, QList<qint64>> keysOfRange(const QDate &first, const QDate &last)
{
    QHash<QString, QList<qint64>> days;
    if (!first.isValid() || !last.isValid())
        return days;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const DayKeys keys = dayKeys(day);
        if (keys.once.isEmpty())
            continue;
        const qint64 offset = first.daysTo(day);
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
    // A day at a time, so that however long the range, only one row is held.
    if (!first.isValid() || !last.isValid())
        return {};
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const DayKeys keys = dayKeys(day);
        if (keys.once.isEmpty())
            continue;
        if (Error error = store.visitByKeys({keys.once, keys.monthly, keys.annual},
                                            [&visit, &day](const Deadline &entry) { visit(day, entry); });
            error.isError())
            return error;
    }
    return {};
}

Error occurrences(Store &store, const QDate &first, const QDate &last, QList<Occurrence> *result)
{
    QList<Occurrence> found;
    Error error = visitOccurrences(store, first, last, [&found](const QDate &day, const Deadline &entry) {
        found.append({day, entry});
    });
    if (!error.isError())
        result->append(found);
    return error;
}

Error firstOccurrences(Store &store, const QDate &first, const QDate &last, int limit, QList<Occurrence> *result,
                       bool *more)
{
    QList<Occurrence> found;
    *more = false;
    for (QDate day = first; day.isValid() && day <= last && !*more; day = day.addDays(1)) {
        Error error = visitOccurrences(store, day, day, [&](const QDate &on, const Deadline &entry) {
            if (found.size() < limit)
                found.append({on, entry});
            else
                *more = true;
        });
        if (error.isError())
            return error;
    }
    result->append(found);
    return {};
}

Error daysWithEntries(Store &store, const QDate &first, const QDate &last, QList<QDate> *days)
{
    const QHash<QString, QList<qint64>> keyDays = keysOfRange(first, last);
    if (keyDays.isEmpty())
        return {};
    QStringList present;
    if (Error error = store.presentKeys(keyDays.keys(), &present); error.isError())
        return error;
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
