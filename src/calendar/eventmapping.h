#pragma once

#include "data/deadline.h"

#include <libical/ical.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace tivra {

struct ComponentDeleter {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Where an entry falls in a calendar: from start on, once, every month on day,
// or every year on day of month. The days are the ones the day view lists the
// entry on, counted from its stored date.
struct Placement {
    Recurrence recurrence = Recurrence::Once;
    QDate start;
    int month = 0; // yearly only
    int day = 0; // monthly and yearly
    QString warning; // why the entry is placed otherwise than its key says
};

// Reads an entry's key: a dd/mm/yyyy key is once-only on that day, a dd key
// monthly, a dd/mm key yearly, starting on the first such day from the stored
// date on. A key of any other form is once-only on the stored date, with a
// warning. Nothing when the entry cannot be put on any day.
std::optional<Placement> placementOf(const Deadline &entry, QString *reason);

// DTSTAMP's value for a moment: yyyymmddThhmmssZ in UTC.
QByteArray stampText(const QDateTime &stamp);

// The text of an entry's all-day VEVENT, lines ended and folded: UID,
// DTSTAMP, DTSTART and DTEND as dates (no DTEND on 31/12/9999), SUMMARY and,
// for a recurring entry, its RRULE. Any year from 1 to 9999.
QByteArray eventText(const Placement &placement, const QString &note, const QString &uid, const QByteArray &stamp);

// The same event as a libical component.
ComponentPtr eventFromPlacement(const Placement &placement, const QString &note, const QString &uid,
                                const QDateTime &stamp);

// What a calendar component becomes in the book.
struct ImportedEntry {
    bool accepted = false;
    QString note;
    QDate date;
    QString key;
    QString uid; // empty when the component had none
    QString summary; // the whole summary as one line, for messages
    QString reason; // why it was not accepted
    bool cut = false; // the note is the summary cut to the longest note
    int sequence = 0; // SEQUENCE, 0 when absent
    QDateTime changed; // LAST-MODIFIED, else DTSTAMP, in UTC; null when neither
    bool recurrenceId = false; // one changed occurrence of a series
    bool zoneMissing = false; // refused for a TZID found nowhere
};

// The VTIMEZONE components of one calendar, by TZID.
class ZoneSet {
public:
    ZoneSet() = default;
    ~ZoneSet();
    ZoneSet(const ZoneSet &) = delete;
    ZoneSet &operator=(const ZoneSet &) = delete;

    // Keeps a VTIMEZONE; false, and nothing kept, when it has no TZID or
    // libical cannot read its rules. A later zone of the same TZID wins.
    bool add(ComponentPtr vtimezone);
    icaltimezone *find(const QByteArray &tzid) const;

private:
    std::map<QByteArray, icaltimezone *> m_zones;
};

// Sets libical up as the mapping expects; call it before parsing.
void prepareLibical();

// Maps a VEVENT or VTODO onto an entry: single events and to-dos with a due
// date once-only on their date, monthly rules by one month day, yearly rules
// by one month and one day. Anything the book cannot hold comes back with
// accepted false and an Italian reason.
// A timed start counts on its date in the local time zone (TZ or the
// system's), whether written in UTC, with a TZID or floating; the key comes
// from that same date. A TZID is looked up in the component's own calendar.
ImportedEntry entryFromComponent(icalcomponent *component);

// The same, with the TZIDs looked up in zones first: the VTIMEZONEs of a
// file read one component at a time.
ImportedEntry entryFromComponent(icalcomponent *component, const ZoneSet *zones);

// A key moved by days, for a start whose local date is not the one written;
// empty, with a reason, when the days it falls on would not all move alike.
QString shiftedKey(const QString &key, qint64 days, QString *reason);

// Cuts text to at most length UTF-16 units without splitting a character,
// surrogate pairs and combining marks included.
QString cutToLength(const QString &text, int length);

} // namespace tivra
