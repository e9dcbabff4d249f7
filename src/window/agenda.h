#pragma once

#include "data/occurrences.h"

#include <QDate>
#include <QList>
#include <QString>

namespace tivra {

// How many days the agenda covers, today included.
inline constexpr int kAgendaDays = 31;
// The agenda lists no more lines than this; its caption says how many there are.
inline constexpr int kAgendaMaxRows = 1000;

// One line of the agenda: an entry on the day it falls.
struct AgendaRow {
    QDate day;
    qint64 rowid = 0;
    QString date; // the day as dd/mm/yyyy
    QString note;
    QString repeats; // "Mensile", "Annuale" or empty
};

// The lines the agenda shows from today on: the occurrences of the kAgendaDays
// days from today, by day and then in the book's order, kAgendaMaxRows at most.
QList<AgendaRow> agendaRows(const QList<Occurrence> &occurrences, const QDate &today);

// The day a found entry leads to: for a monthly or yearly entry the next day
// it falls on from today (today included), for any other its own date. An
// invalid date when the entry has none that the calendar can show.
QDate dayOfEntry(const Deadline &entry, const QDate &today);

} // namespace tivra
