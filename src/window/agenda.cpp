/*
 * Turns occurrences into agenda lines for the kAgendaDays from today, and finds the day a found
 * entry leads to from its recurrence key.
 */
#include "window/agenda.h"

#include <algorithm>

namespace tivra {

QList<AgendaRow> agendaRows(const QList<Occurrence> &occurrences, const QDate &today)
{
    const QDate last = today.addDays(kAgendaDays - 1);
    QList<AgendaRow> rows;
    for (const Occurrence &occurrence : occurrences) {
        if (occurrence.day < today || occurrence.day > last)
            continue;
        QString repeats;
        const std::optional<Recurrence> kind = recurrenceOfKey(occurrence.entry.ricorre);
        if (kind == Recurrence::Monthly)
            repeats = QStringLiteral("Mensile");
        else if (kind == Recurrence::Annual)
            repeats = QStringLiteral("Annuale");
        rows.append({occurrence.day, occurrence.entry.rowid, dateText(occurrence.day), occurrence.entry.note, repeats});
    }
    // Sorting before the cut keeps the earliest days when more than kAgendaMaxRows fall in range;
    // rowid breaks ties within a day.
    std::stable_sort(rows.begin(), rows.end(), [](const AgendaRow &a, const AgendaRow &b) {
        return a.day != b.day ? a.day < b.day : a.rowid < b.rowid;
    });
    if (rows.size() > kAgendaMaxRows)
        rows.resize(kAgendaMaxRows);
    return rows;
}

QDate dayOfEntry(const Deadline &entry, const QDate &today)
{
    const QString &key = entry.ricorre;
    const std::optional<Recurrence> kind = recurrenceOfKey(key);
    if (kind == Recurrence::Monthly) {
        // Months without that day are passed over: a "31" waits for a month of 31 days.
        const QDate first(today.year(), today.month(), 1);
        for (int months = 0; months <= 12; ++months) {
            const QDate month = first.addMonths(months);
            // The key's number is the day of the month. A "31" seen on 15 April skips the invalid
            // 31 April and returns 31 May. The round trip through monthlyKey rejects a day whose
            // key differs from the entry's.
            const QDate day(month.year(), month.month(), key.toInt());
            if (day.isValid() && day >= today && monthlyKey(dateText(day)) == key)
                return day;
        }
    } else if (kind == Recurrence::Annual) {
        // A 29/02 waits for a leap year, eight years at most.
        for (int years = 0; years <= 8; ++years) {
            // The key plus a year is parsed for each of nine years, this one included.
            const QDate day
                = parseDateText(key + QLatin1Char('/') + QString::number(today.year() + years)).value_or(QDate());
            if (day.isValid() && day >= today)
                return day;
        }
    } else if (kind == Recurrence::Once) {
        if (const std::optional<QDate> day = parseDateText(key))
            return *day;
    }
    // Any other key, or none matched within those bounds, falls back to the stored ISO date, which
    // may be invalid.
    return fromIsoDate(entry.data);
}

} // namespace tivra
