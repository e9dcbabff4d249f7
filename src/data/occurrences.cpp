#include "data/occurrences.h"

#include "data/store.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QStringList>

#include <algorithm>

namespace tivra {

namespace {

// Every key of the range, each with the days it falls on.
QHash<QString, QList<QDate>> keysOfRange(const QDate &first, const QDate &last)
{
    QHash<QString, QList<QDate>> days;
    if (!first.isValid() || !last.isValid())
        return days;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const DayKeys keys = dayKeys(day);
        if (keys.once.isEmpty())
            continue;
        days[keys.once].append(day);
        days[keys.monthly].append(day);
        days[keys.annual].append(day);
    }
    return days;
}

} // namespace

DayKeys dayKeys(const QDate &day)
{
    const QString text = dateText(day);
    return {text, monthlyKey(text), annualKey(text)};
}

QSqlError occurrences(Store &store, const QDate &first, const QDate &last, QList<Occurrence> *result)
{
    const QHash<QString, QList<QDate>> days = keysOfRange(first, last);
    if (days.isEmpty())
        return {};
    QList<Deadline> rows;
    if (QSqlError error = store.fetchByKeys(days.keys(), &rows); error.isValid())
        return error;
    QList<Occurrence> found;
    for (const Deadline &row : std::as_const(rows)) {
        for (const QDate &day : days.value(row.ricorre))
            found.append({day, row});
    }
    std::sort(found.begin(), found.end(), [](const Occurrence &a, const Occurrence &b) {
        return a.day != b.day ? a.day < b.day : a.entry.rowid < b.entry.rowid;
    });
    result->append(found);
    return {};
}

QSqlError daysWithEntries(Store &store, const QDate &first, const QDate &last, QList<QDate> *days)
{
    const QHash<QString, QList<QDate>> keyDays = keysOfRange(first, last);
    if (keyDays.isEmpty())
        return {};
    QStringList present;
    if (QSqlError error = store.presentKeys(keyDays.keys(), &present); error.isValid())
        return error;
    QSet<QDate> marked;
    for (const QString &key : std::as_const(present)) {
        for (const QDate &day : keyDays.value(key))
            marked.insert(day);
    }
    QList<QDate> sorted(marked.begin(), marked.end());
    std::sort(sorted.begin(), sorted.end());
    days->append(sorted);
    return {};
}

} // namespace tivra
