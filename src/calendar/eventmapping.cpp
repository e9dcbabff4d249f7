/*
 * Maps the book's deadline entries to and from iCalendar components through libical. Outward,
 * placementOf reads an entry's key into a Placement, eventText writes that placement as an all-day
 * VEVENT text, and eventFromPlacement parses the text back into a component. Inward,
 * entryFromComponent runs a VEVENT or VTODO through an ordered chain of refusals and finds the
 * local date of its start. It looks up the start's TZID first in a ZoneSet, then in the
 * component's own VCALENDAR, then among the system's zones. It turns an RRULE into a monthly or
 * yearly key through the kRuleRows table and then moves that key by the days between the written
 * date and the local date. prepareLibical must run before parsing so that malformed properties
 * become X-LIC-ERROR properties that usedPropertyError can read.
 */
#include "calendar/eventmapping.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <cstdio>

namespace tivra {

namespace {

// Where a recurring entry whose stored date is not a date starts repeating.
const QDate kUndatedStart(1900, 1, 1);

// True only for non-empty text made entirely of the ASCII digits 0 to 9, so "07" passes while "7a"
// and "" do not.
bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Empty text counts as not digits, so an empty key never passes as a day.
    return !text.isEmpty();
}

// QDate accepts years outside 1..9999, but dateValue writes exactly four year digits, so every
// date sent out or stored must pass this check.
bool storable(const QDate &date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// The first day from `from` on that is day `day` of its month.
QDate firstMonthly(const QDate &from, int day)
{
    // Up to 13 months are tried, starting with the month of `from` itself. Any day from 1 to 31
    // occurs within that window. For example, from 10/02/2001 with day 30, February has no 30th,
    // so the result is 30/03/2001. The date is invalid only when none of those months has the day.
    QDate month(from.year(), from.month(), 1);
    for (int i = 0; i < 13; ++i, month = month.addMonths(1)) {
        const QDate candidate(month.year(), month.month(), day);
        if (candidate.isValid() && candidate >= from)
            return candidate;
    }
    return {};
}

// The first day from `from` on that is day `day` of month `month`; 29/02 can
// be eight years away.
QDate firstYearly(const QDate &from, int month, int day)
{
    // Nine years are tried, from `from`'s own year to eight years later. For example, from
    // 01/03/2096 the next 29/02 falls in 2104, because 2100 is not a leap year.
    for (int year = from.year(); year <= from.year() + 8; ++year) {
        const QDate candidate(year, month, day);
        if (candidate.isValid() && candidate >= from)
            return candidate;
    }
    return {};
}

// An empty key is shown by a word instead of as empty guillemets, so the message still reads
// clearly.
QString keyShown(const QString &key)
{
    return key.isEmpty() ? QStringLiteral("vuota") : QStringLiteral("«%1»").arg(key);
}

// libical ends each BY* array with ICAL_RECURRENCE_ARRAY_MAX. The count stops there, or at the
// array's size when no terminator is present.
int listLength(const short *list, int size)
{
    int length = 0;
    while (length < size && list[length] != ICAL_RECURRENCE_ARRAY_MAX)
        ++length;
    return length;
}

int monthDays(const icalrecurrencetype &rule)
{
    return listLength(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
}

int months(const icalrecurrencetype &rule)
{
    return listLength(rule.by_month, ICAL_BY_MONTH_SIZE);
}

// The day a rule repeats on: its one BYMONTHDAY, or the start's day.
int ruleDay(const icalrecurrencetype &rule, const QDate &start)
{
    // The first BYMONTHDAY entry can be negative, which counts from the month's end. The "from the
    // end" row of kRuleRows refuses any result below 1.
    return monthDays(rule) ? rule.by_month_day[0] : start.day();
}

int ruleMonth(const icalrecurrencetype &rule, const QDate &start)
{
    // icalrecurrencetype_month_month strips the leap-month flag from a BYMONTH entry, leaving only
    // the month number.
    return months(rule) ? icalrecurrencetype_month_month(rule.by_month[0]) : start.month();
}

bool isFreq(const icalrecurrencetype &rule, icalrecurrencetype_frequency freq)
{
    return rule.freq == freq;
}

// What the book does with a repetition rule. The rows are tried in order and
// the first that matches decides: a refused rule is skipped with the row's
// reason, an accepted one becomes a monthly or yearly key.
enum class RuleVerdict { Refused, Monthly, Yearly };

// One row of the decision table: part labels the rule feature, matches tests a rule against the
// written start date, verdict says what a match means, and reason is the Italian text given when
// the rule is refused.
struct RuleRow {
    const char *part;
    bool (*matches)(const icalrecurrencetype &rule, const QDate &start);
    RuleVerdict verdict;
    const char *reason;
};

using Rule = icalrecurrencetype;

// The order of the rows carries meaning. An end (COUNT or UNTIL) or an INTERVAL other than 1 is
// refused before the frequency is looked at, so FREQ=MONTHLY;COUNT=3 is refused. The "several"
// rows come before the rows that read only the first BYMONTHDAY or BYMONTH entry. YEARLY with
// BYMONTHDAY alone repeats in every month, so it becomes monthly. The final row catches any rule
// left over, such as one with no FREQ. RSCALE differs from GREGORIAN when qstricmp is non-zero, so
// the comparison ignores case.
const RuleRow kRuleRows[] = {
    {"RSCALE", [](const Rule &r, const QDate &) { return r.rscale && *r.rscale && qstricmp(r.rscale, "GREGORIAN"); },
     RuleVerdict::Refused, "ripetizione in un calendario non gregoriano"},
    {"COUNT", [](const Rule &r, const QDate &) { return r.count > 0; }, RuleVerdict::Refused,
     "ripetizione con una fine (COUNT o UNTIL)"},
    {"UNTIL", [](const Rule &r, const QDate &) { return !icaltime_is_null_time(r.until); }, RuleVerdict::Refused,
     "ripetizione con una fine (COUNT o UNTIL)"},
    {"INTERVAL", [](const Rule &r, const QDate &) { return r.interval != 1; }, RuleVerdict::Refused,
     "ripetizione a intervalli di più di un periodo"},
    {"FREQ=SECONDLY/MINUTELY/HOURLY",
     [](const Rule &r, const QDate &) {
         return isFreq(r, ICAL_SECONDLY_RECURRENCE) || isFreq(r, ICAL_MINUTELY_RECURRENCE)
             || isFreq(r, ICAL_HOURLY_RECURRENCE);
     },
     RuleVerdict::Refused, "ripetizione più frequente di un giorno"},
    {"FREQ=DAILY", [](const Rule &r, const QDate &) { return isFreq(r, ICAL_DAILY_RECURRENCE); }, RuleVerdict::Refused,
     "ripetizione giornaliera"},
    {"FREQ=WEEKLY", [](const Rule &r, const QDate &) { return isFreq(r, ICAL_WEEKLY_RECURRENCE); },
     RuleVerdict::Refused, "ripetizione settimanale"},
    {"BYSECOND/BYMINUTE/BYHOUR",
     [](const Rule &r, const QDate &) {
         // Any entry in BYSECOND, BYMINUTE or BYHOUR gives a non-zero length and so refuses the
         // rule.
         return listLength(r.by_second, ICAL_BY_SECOND_SIZE) || listLength(r.by_minute, ICAL_BY_MINUTE_SIZE)
             || listLength(r.by_hour, ICAL_BY_HOUR_SIZE);
     },
     RuleVerdict::Refused, "ripetizione in più momenti del giorno"},
    {"BYDAY", [](const Rule &r, const QDate &) { return listLength(r.by_day, ICAL_BY_DAY_SIZE) > 0; },
     RuleVerdict::Refused, "ripetizione per giorni della settimana (BYDAY)"},
    {"BYYEARDAY", [](const Rule &r, const QDate &) { return listLength(r.by_year_day, ICAL_BY_YEARDAY_SIZE) > 0; },
     RuleVerdict::Refused, "ripetizione per giorni dell'anno (BYYEARDAY)"},
    {"BYWEEKNO", [](const Rule &r, const QDate &) { return listLength(r.by_week_no, ICAL_BY_WEEKNO_SIZE) > 0; },
     RuleVerdict::Refused, "ripetizione per settimane dell'anno (BYWEEKNO)"},
    {"BYSETPOS", [](const Rule &r, const QDate &) { return listLength(r.by_set_pos, ICAL_BY_SETPOS_SIZE) > 0; },
     RuleVerdict::Refused, "ripetizione per posizioni (BYSETPOS)"},
    {"BYMONTHDAY, several", [](const Rule &r, const QDate &) { return monthDays(r) > 1; }, RuleVerdict::Refused,
     "ripetizione in più giorni del mese"},
    {"BYMONTH, several", [](const Rule &r, const QDate &) { return months(r) > 1; }, RuleVerdict::Refused,
     "ripetizione in più mesi"},
    {"BYMONTHDAY from the end", [](const Rule &r, const QDate &start) { return ruleDay(r, start) < 1; },
     RuleVerdict::Refused, "giorno del mese contato dalla fine"},
    {"BYMONTH, leap month",
     [](const Rule &r, const QDate &) { return months(r) && icalrecurrencetype_month_is_leap(r.by_month[0]); },
     RuleVerdict::Refused, "mese intercalare di un altro calendario"},
    {"FREQ=MONTHLY with BYMONTH",
     [](const Rule &r, const QDate &) { return isFreq(r, ICAL_MONTHLY_RECURRENCE) && months(r); }, RuleVerdict::Refused,
     "ripetizione mensile limitata a certi mesi"},
    {"FREQ=MONTHLY", [](const Rule &r, const QDate &) { return isFreq(r, ICAL_MONTHLY_RECURRENCE); },
     RuleVerdict::Monthly, "ogni mese nel giorno dato, o in quello d'inizio"},
    {"FREQ=YEARLY with BYMONTHDAY alone",
     [](const Rule &r, const QDate &) { return isFreq(r, ICAL_YEARLY_RECURRENCE) && monthDays(r) && !months(r); },
     RuleVerdict::Monthly, "ogni anno in ogni mese nel giorno dato: ogni mese"},
    {"FREQ=YEARLY on a day that never comes",
     [](const Rule &r, const QDate &start) {
         // 2000 is a leap year, so 29/02 passes this row and is placed later by firstYearly. A day
         // such as 30/02 or 31/04 exists in no year and is refused here.
         return isFreq(r, ICAL_YEARLY_RECURRENCE) && !QDate(2000, ruleMonth(r, start), ruleDay(r, start)).isValid();
     },
     RuleVerdict::Refused, "la ripetizione non cade mai"},
    {"FREQ=YEARLY", [](const Rule &r, const QDate &) { return isFreq(r, ICAL_YEARLY_RECURRENCE); }, RuleVerdict::Yearly,
     "ogni anno nel giorno e mese dati, o in quelli d'inizio"},
    {"anything else", [](const Rule &, const QDate &) { return true; }, RuleVerdict::Refused,
     "regola di ripetizione non valida"},
};

// Pads to two digits, for example 5 becomes "05". This keeps keys at the fixed widths placementOf
// checks: two characters for a monthly key, five for a yearly one.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString propertyName(icalproperty_kind kind)
{
    return QString::fromLatin1(icalproperty_kind_to_string(kind));
}

// Takes the fields as UTC whatever zone the icaltimetype carries. The callers pass DTSTAMP,
// LAST-MODIFIED or a time already converted to UTC.
QDateTime utcMoment(const icaltimetype &time)
{
    const QDate date(time.year, time.month, time.day);
    return QDateTime(date, QTime(time.hour, time.minute, time.second), QTimeZone::utc());
}

// The date as written, or why it is none.
QDate writtenDate(const icaltimetype &time, QString *reason)
{
    // The year is checked first so that the date built from the fields has a year that can be
    // written. A year of 0 or 10000 gets its own reason.
    if (time.year < 1 || time.year > 9999) {
        *reason = QStringLiteral("anno %1 fuori dagli anni 1-9999").arg(time.year);
        return {};
    }
    const QDate date(time.year, time.month, time.day);
    // A day that is missing from its month is reported with its written digits. For example,
    // 31/02/2021 gives "31/02/2021 non esiste", and the returned date is invalid, which is what
    // the caller checks.
    if (!date.isValid())
        *reason = QStringLiteral("%1/%2/%3 non esiste")
                      .arg(time.day, 2, 10, QLatin1Char('0'))
                      .arg(time.month, 2, 10, QLatin1Char('0'))
                      .arg(time.year, 4, 10, QLatin1Char('0'));
    return date;
}

// The zone a TZID names: a VTIMEZONE of the same calendar, else a zone the
// system knows by its Olson or Windows name.
QTimeZone systemZone(const QByteArray &tzid)
{
    // A TZID such as "/usr/share/zoneinfo/Europe/Rome" becomes "Europe/Rome"; 9 is the length of
    // "zoneinfo/". A path without that part loses only its leading slash.
    QByteArray name = tzid;
    // Some programs write a TZID as a path into a zone database.
    if (name.startsWith('/'))
        name = name.mid(name.lastIndexOf("zoneinfo/") >= 0 ? name.lastIndexOf("zoneinfo/") + 9 : 1);
    // An IANA name is tried first, then a Windows name mapped to its default IANA zone. When
    // neither matches, the result is an invalid QTimeZone, which the caller treats as unknown.
    if (QTimeZone::isTimeZoneIdAvailable(name))
        return QTimeZone(name);
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name);
    return iana.isEmpty() ? QTimeZone() : QTimeZone(iana);
}

// The day a start counts on here: a date as written; a UTC time, or one with
// a zone, on the date it has in the local time zone; a floating time on its
// own date.
QDate localDate(icalproperty *when, const icaltimetype &time, const QDate &written, const ZoneSet *zones,
                QString *reason, bool *zoneMissing)
{
    // A DATE value and a floating time both keep their written date. A UTC time, or a time with a
    // TZID, is turned into a moment and then read in the local zone. For example, 20240101T233000Z
    // with a local zone of UTC+1 falls on 02/01/2024. Only an unknown TZID sets zoneMissing.
    if (time.is_date)
        return written;
    const QTime clock(time.hour, time.minute, time.second);
    QDateTime moment;
    if (icaltime_is_utc(time)) {
        moment = QDateTime(written, clock, QTimeZone::utc());
    } else if (const icalparameter *tzid = icalproperty_get_first_parameter(when, ICAL_TZID_PARAMETER)) {
        const QByteArray name = QByteArray(icalparameter_get_tzid(tzid)).trimmed();
        // The ZoneSet, when one is given, is searched first. The zones of the enclosing calendar
        // are searched only when the ZoneSet has no match.
        icaltimezone *zone = zones ? zones->find(name) : nullptr;
        if (!zone) {
            icalcomponent *root = icalproperty_get_parent(when);
            // The component may sit inside a VCALENDAR, so the loop climbs to the outermost
            // parent. Only a VCALENDAR at the top is searched for the zone.
            while (root && icalcomponent_get_parent(root))
                root = icalcomponent_get_parent(root);
            if (root && icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
                zone = icalcomponent_get_timezone(root, name.constData());
        }
        if (zone) {
            icaltimetype local = time;
            local.zone = zone;
            // libical applies the VTIMEZONE's rules while converting to UTC, and utcMoment then
            // reads the converted fields as UTC.
            const icaltimetype utc = icaltime_convert_to_zone(local, icaltimezone_get_utc_timezone());
            moment = utcMoment(utc);
        } else if (const QTimeZone known = systemZone(name); known.isValid()) {
            moment = QDateTime(written, clock, known);
        } else {
            *reason = QStringLiteral("fuso orario «%1» sconosciuto").arg(QString::fromUtf8(name));
            *zoneMissing = true;
            return {};
        }
    } else {
        return written;
    }
    // Converting to local time can push 31/12/9999 into year 10000, or 01/01/0001 into year 0.
    // Such a date is refused with its own reason.
    const QDate date = moment.toLocalTime().date();
    if (!storable(date))
        *reason = QStringLiteral("fuori dagli anni 1-9999 nel fuso orario locale");
    return storable(date) ? date : QDate();
}

// The key of a repetition rule the book can hold, or a reason it cannot.
QString keyFromRule(const icalrecurrencetype &rule, const QDate &start, QString *reason)
{
    // The first row that matches decides. A monthly key is "dd" and a yearly key is "dd/mm". For
    // example, FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=5 gives "05/03", and FREQ=MONTHLY with no
    // BYMONTHDAY and a start of 17/08 gives "17".
    for (const RuleRow &row : kRuleRows) {
        if (!row.matches(rule, start))
            continue;
        switch (row.verdict) {
        case RuleVerdict::Refused:
            *reason = QString::fromUtf8(row.reason);
            return {};
        case RuleVerdict::Monthly:
            return twoDigits(ruleDay(rule, start));
        case RuleVerdict::Yearly:
            return twoDigits(ruleDay(rule, start)) + QLatin1Char('/') + twoDigits(ruleMonth(rule, start));
        }
    }
    *reason = QStringLiteral("regola di ripetizione non valida");
    return {};
}

// What libical said about a property this mapping reads and could not parse:
// libical drops such a property, which would change the meaning of the
// event. A property of unknown name is left out, as the standard asks, and
// errors in properties not read here leave the event as it is.
QString usedPropertyError(icalcomponent *component, bool *emptySummary)
{
    // Only the first error that concerns a property read here decides the result; errors of other
    // properties are skipped. An error message whose text names no property makes the component
    // refused as an unreadable line. An error of the property-parse type is passed over.
    static const QRegularExpression named(QStringLiteral("(?:in|for) ([A-Za-z0-9-]+) property"));
    static const QStringList used = {
        QStringLiteral("DTSTART"),       QStringLiteral("DUE"),    QStringLiteral("RRULE"),   QStringLiteral("RDATE"),
        QStringLiteral("EXDATE"),        QStringLiteral("EXRULE"), QStringLiteral("SUMMARY"), QStringLiteral("UID"),
        QStringLiteral("RECURRENCE-ID"), QStringLiteral("STATUS")};
    for (icalproperty *error = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); error;
         error = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        const icalparameter *type = icalproperty_get_first_parameter(error, ICAL_XLICERRORTYPE_PARAMETER);
        if (type && icalparameter_get_xlicerrortype(type) == ICAL_XLICERRORTYPE_PROPERTYPARSEERROR)
            continue;
        const QString text = QString::fromUtf8(icalproperty_get_xlicerror(error)).trimmed();
        const QRegularExpressionMatch match = named.match(text);
        if (!match.hasMatch())
            return QStringLiteral("riga non leggibile");
        const QString name = match.captured(1).toUpper();
        // Names are compared upper-cased, so an error in a lower-case "dtstart" counts as one in
        // DTSTART.
        if (!used.contains(name))
            continue;
        // An empty SUMMARY only sets the flag, so entryFromComponent can accept an event with no
        // title text.
        if (text.startsWith(QStringLiteral("No value for"))) {
            // An empty SUMMARY is an empty note; any other empty property is a fault.
            if (name == QStringLiteral("SUMMARY")) {
                *emptySummary = true;
                continue;
            }
            return QStringLiteral("%1 senza valore").arg(name);
        }
        // 10 is the length of "property: ". For example, a message ending "in DTSTART property:
        // 20241301" gives "DTSTART non leggibile, «20241301»".
        const qsizetype colon = text.lastIndexOf(QStringLiteral("property: "));
        return colon < 0 ? QStringLiteral("%1 non leggibile").arg(name)
                         : QStringLiteral("%1 non leggibile, «%2»").arg(name, text.mid(colon + 10));
    }
    return {};
}

// A summary as a note: one line, control characters made spaces.
QString singleLine(const QString &text)
{
    // Control characters such as CR, LF and TAB become spaces, and the ends are trimmed. Inner
    // runs of spaces are kept, so "a\nb" becomes "a b".
    QString line = text;
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return line.trimmed();
}

const QDate kLastDay(9999, 12, 31);

QByteArray dateValue(const QDate &date)
{
    // Nine bytes hold the eight digits plus the terminator, and exactly eight are kept. This
    // relies on a storable date, whose year always has four digits.
    char text[9];
    std::snprintf(text, sizeof text, "%04d%02d%02d", date.year(), date.month(), date.day());
    return QByteArray(text, 8);
}

// A text property as one line when it needs neither escapes nor folding;
// otherwise libical writes it, escaped and folded.
void appendTextProperty(QByteArray *text, icalproperty_kind kind, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    const char *name = icalproperty_kind_to_string(kind);
    // A line of at most 70 octets stays under the 75-octet limit, so it needs no folding.
    bool plain = qstrlen(name) + 1 + utf8.size() <= 70;
    // Backslash, semicolon, comma and control characters (DEL included) need escaping in a TEXT
    // value, so any of them sends the value through libical.
    for (const char c : utf8) {
        if (c == '\\' || c == ';' || c == ',' || (uchar(c) < 0x20) || c == 0x7f)
            plain = false;
    }
    if (plain) {
        text->append(name).append(':').append(utf8).append("\r\n");
        return;
    }
    // libical escapes and folds the property. The string from the _r call is freed with
    // icalmemory_free_buffer, and the property is then freed.
    icalproperty *property = icalproperty_new(kind);
    icalproperty_set_value(property, icalvalue_new_text(utf8.constData()));
    char *line = icalproperty_as_ical_string_r(property);
    text->append(line);
    icalmemory_free_buffer(line);
    icalproperty_free(property);
}

} // namespace

// A dd/mm/yyyy key is placed once, on that day. A "dd" key from 01 to 31 becomes monthly and a
// valid "dd/mm" key becomes yearly. Either repeats from the first matching day on or after the
// stored date. When the stored date is not storable, the search starts at 01/01/1900 and the
// placement carries a warning. For example, key "31" with a stored date of 10/02/2024 starts on
// 31/03/2024, and key "29/02" with a stored date of 01/03/2025 starts on 29/02/2028.
std::optional<Placement> placementOf(const Deadline &entry, QString *reason)
{
    const QString &key = entry.ricorre;
    Placement placement;
    if (const auto once = parseDateText(key)) {
        placement.start = *once;
        return placement;
    }
    const QDate stored = fromIsoDate(entry.data);
    const bool dated = storable(stored);
    const QDate from = dated ? stored : kUndatedStart;
    const QString undated = dated ? QString()
                                  : QStringLiteral("la data «%1» non è valida: la ripetizione parte dal %2")
                                        .arg(entry.data, dateText(kUndatedStart));
    // "00" or "32" fails the range check, leaves the placement once-only and ends in the refusal
    // below.
    if (key.size() == 2 && allDigits(key)) {
        const int day = key.toInt();
        if (day >= 1 && day <= 31) {
            placement.recurrence = Recurrence::Monthly;
            placement.day = day;
            placement.start = firstMonthly(from, day);
            placement.warning = undated;
        }
    } else if (key.size() == 5 && key.at(2) == QLatin1Char('/') && allDigits(QStringView(key).left(2))
               && allDigits(QStringView(key).mid(3))) {
        const int day = key.left(2).toInt(), month = key.mid(3).toInt();
        // 2000 is a leap year, so "29/02" is accepted while "31/04" is not.
        if (QDate(2000, month, day).isValid()) {
            placement.recurrence = Recurrence::Annual;
            placement.day = day;
            placement.month = month;
            placement.start = firstYearly(from, month, day);
            placement.warning = undated;
        }
    }
    // The first matching day can fall beyond 9999. For example, key "29/02" with a stored date of
    // 01/03/9996 would next fall in the year 10000, so it is refused.
    if (placement.recurrence != Recurrence::Once) {
        if (storable(placement.start))
            return placement;
        *reason = QStringLiteral("nessuna ripetizione entro l'anno 9999");
        return std::nullopt;
    }
    // The day view lists an entry by its key alone: a key of any other form
    // shows it on no day.
    *reason = QStringLiteral("la chiave %1 non indica alcun giorno").arg(keyShown(key));
    return std::nullopt;
}

QByteArray stampText(const QDateTime &stamp)
{
    // The moment is converted to UTC before formatting, so the trailing Z is true whatever zone
    // the QDateTime had.
    return stamp.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// All-day events: DTEND is the day after DTSTART, because an end DATE is exclusive. Lines end in
// CRLF, as iCalendar requires. placement.start must be storable so that dateValue writes eight
// digits, and placementOf only returns such starts.
QByteArray eventText(const Placement &placement, const QString &note, const QString &uid, const QByteArray &stamp)
{
    QByteArray text;
    text.reserve(200);
    text += "BEGIN:VEVENT\r\n";
    appendTextProperty(&text, ICAL_UID_PROPERTY, uid);
    text += "DTSTAMP:" + stamp + "\r\n";
    text += "DTSTART;VALUE=DATE:" + dateValue(placement.start) + "\r\n";
    // The day after 31/12/9999 has no year of four digits: without DTEND an
    // all-day event lasts its one day.
    if (placement.start < kLastDay)
        text += "DTEND;VALUE=DATE:" + dateValue(placement.start.addDays(1)) + "\r\n";
    appendTextProperty(&text, ICAL_SUMMARY_PROPERTY, note);
    if (placement.recurrence == Recurrence::Monthly)
        text += "RRULE:FREQ=MONTHLY;BYMONTHDAY=" + QByteArray::number(placement.day) + "\r\n";
    else if (placement.recurrence == Recurrence::Annual)
        text += "RRULE:FREQ=YEARLY;BYMONTHDAY=" + QByteArray::number(placement.day)
            + ";BYMONTH=" + QByteArray::number(placement.month) + "\r\n";
    text += "END:VEVENT\r\n";
    return text;
}

ComponentPtr eventFromPlacement(const Placement &placement, const QString &note, const QString &uid,
                                const QDateTime &stamp)
{
    // The event is built as text and then parsed, so the component holds exactly what eventText
    // writes.
    return ComponentPtr(icalparser_parse_string(eventText(placement, note, uid, stampText(stamp)).constData()));
}

void prepareLibical()
{
    // A malformed property becomes an X-LIC-ERROR property, never an abort,
    // and a property of a later standard or of another program is left out.
    icalerror_set_errors_are_fatal(0);
    // An unknown property is discarded instead of being kept, so it never reaches the mapping.
    ical_set_unknown_token_handling_setting(ICAL_DISCARD_TOKEN);
}

ImportedEntry entryFromComponent(icalcomponent *component)
{
    return entryFromComponent(component, nullptr);
}

// uid, summary, sequence, changed and recurrenceId are filled in before any check, so even a
// refused result carries them for messages and matching. Each refusal returns a copy of the result
// with its reason set and accepted left false.
ImportedEntry entryFromComponent(icalcomponent *component, const ZoneSet *zones)
{
    ImportedEntry result;
    const auto refused = [&result](const QString &reason) {
        result.reason = reason;
        return result;
    };
    const icalcomponent_kind kind = icalcomponent_isa(component);
    if (const char *uid = icalcomponent_get_uid(component))
        result.uid = QString::fromUtf8(uid).trimmed();
    if (const char *summary = icalcomponent_get_summary(component))
        result.summary = singleLine(QString::fromUtf8(summary));
    result.sequence = icalcomponent_get_sequence(component);
    // LAST-MODIFIED is preferred, and DTSTAMP is used only when it is absent.
    if (icalproperty *modified = icalcomponent_get_first_property(component, ICAL_LASTMODIFIED_PROPERTY))
        result.changed = utcMoment(icalproperty_get_lastmodified(modified));
    else if (icalproperty *stamp = icalcomponent_get_first_property(component, ICAL_DTSTAMP_PROPERTY))
        result.changed = utcMoment(icalproperty_get_dtstamp(stamp));
    result.recurrenceId = icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    // Any other kind, such as a VJOURNAL, is refused with the kind's own name.
    if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT)
        return refused(
            QStringLiteral("componente %1 non gestito").arg(QString::fromUtf8(icalcomponent_kind_to_string(kind))));
    bool emptySummary = false;
    // libical drops a property it could not parse. Without this check, a malformed DTSTART would
    // look like a missing one, and a malformed RRULE like a single event.
    if (const QString error = usedPropertyError(component, &emptySummary); !error.isEmpty())
        return refused(error);
    const bool event = kind == ICAL_VEVENT_COMPONENT;
    const icalproperty_kind whenKind = event ? ICAL_DTSTART_PROPERTY : ICAL_DUE_PROPERTY;
    for (const icalproperty_kind single : {whenKind, ICAL_SUMMARY_PROPERTY, ICAL_UID_PROPERTY}) {
        if (icalcomponent_count_properties(component, single) > 1)
            return refused(QStringLiteral("%1 presente più volte").arg(propertyName(single)));
    }
    if (result.recurrenceId)
        return refused(QStringLiteral("modifica di una sola ripetizione di un evento (RECURRENCE-ID)"));
    const icalproperty_status status = icalcomponent_get_status(component);
    if (event && status == ICAL_STATUS_CANCELLED)
        return refused(QStringLiteral("evento annullato"));
    if (!event && status == ICAL_STATUS_COMPLETED)
        return refused(QStringLiteral("attività completata"));
    if (!event && status == ICAL_STATUS_CANCELLED)
        return refused(QStringLiteral("attività annullata"));
    if (icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY)
        || icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY)
        || icalcomponent_get_first_property(component, ICAL_EXRULE_PROPERTY))
        return refused(QStringLiteral("date aggiunte o tolte alla ripetizione (RDATE, EXDATE o EXRULE)"));

    icalproperty *when = icalcomponent_get_first_property(component, whenKind);
    if (!when)
        return refused(event ? QStringLiteral("evento senza data di inizio (DTSTART)")
                             : QStringLiteral("attività senza scadenza (DUE)"));
    const icaltimetype time = event ? icalproperty_get_dtstart(when) : icalproperty_get_due(when);
    QString reason;
    // The written date comes first: localDate needs it, and the rule is read against it.
    const QDate written = writtenDate(time, &reason);
    if (!written.isValid())
        return refused(propertyName(whenKind) + QStringLiteral(": ") + reason);
    const QDate date = localDate(when, time, written, zones, &reason, &result.zoneMissing);
    if (!date.isValid())
        return refused(propertyName(whenKind) + QStringLiteral(": ") + reason);
    result.date = date;

    icalproperty *rrule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
    if (rrule && icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY))
        return refused(QStringLiteral("più regole di ripetizione"));
    if (rrule && !event)
        return refused(QStringLiteral("attività che si ripete"));
    if (rrule) {
        // The key is built from the written date and then moved by the days to the local date. For
        // example, DTSTART 20240115T233000Z with a local zone of UTC+1 gives the local date 16/01
        // and the key "15" moved to "16".
        const QString key = keyFromRule(icalproperty_get_rrule(rrule), written, &reason);
        if (key.isEmpty())
            return refused(reason);
        result.key = shiftedKey(key, written.daysTo(date), &reason);
        if (result.key.isEmpty())
            return refused(reason);
    } else {
        result.key = dateText(date);
    }

    // A summary that is missing, or that trims to nothing, is refused. Only a SUMMARY written with
    // no value, flagged by usedPropertyError, is accepted as an empty note.
    if (result.summary.isEmpty() && !emptySummary)
        return refused(QStringLiteral("senza titolo (SUMMARY)"));
    result.note = cutToLength(result.summary, kMaxNoteLength);
    // cut is true only when cutToLength actually shortened the summary.
    result.cut = result.note.size() < result.summary.size();
    result.accepted = true;
    return result;
}

// A monthly key moves only when both the old day and the new day are at most 28, so every month
// moves alike. For example, "15" moved by +1 gives "16", while "28" moved by +1 or any "31" is
// refused. A yearly key is moved in both 2001 and 2004 and kept only when both land on the same
// day and month. For example, "28/02" moved by +1 lands on 01/03 in one year and 29/02 in the
// other, so it is refused. The key must be "dd" or "dd/mm".
QString shiftedKey(const QString &key, qint64 days, QString *reason)
{
    if (days == 0)
        return key;
    if (key.size() == 2) {
        // Only days that every month has move the same way every month.
        const int day = key.toInt(), moved = day + int(days);
        if (day > 28 || moved < 1 || moved > 28) {
            *reason = QStringLiteral("nel fuso orario locale la ripetizione mensile cade in giorni diversi");
            return {};
        }
        return QStringLiteral("%1").arg(moved, 2, 10, QLatin1Char('0'));
    }
    const int day = key.left(2).toInt(), month = key.mid(3, 2).toInt();
    const QDate common = QDate(2001, month, day).addDays(days), leap = QDate(2004, month, day).addDays(days);
    // A "29/02" key is invalid in 2001, so it is refused before any comparison.
    if (!QDate(2001, month, day).isValid() || common.day() != leap.day() || common.month() != leap.month()) {
        *reason = QStringLiteral("nel fuso orario locale la ripetizione annuale cade in giorni diversi");
        return {};
    }
    // The first five characters of the moved date's text are taken as the new key.
    return dateText(common).left(5);
}

ZoneSet::~ZoneSet()
{
    // The second argument also frees the VTIMEZONE component each zone took over in add.
    for (const auto &[name, zone] : m_zones)
        icaltimezone_free(zone, 1);
}

// The TZID is trimmed, matching the trimmed names that localDate looks up. When
// icaltimezone_set_component fails, the new zone is freed and the ComponentPtr still frees the
// component on return. After success, the pointer is released so the component is not freed twice.
// An earlier zone under the same TZID is freed before the new one takes its place.
bool ZoneSet::add(ComponentPtr vtimezone)
{
    icalproperty *tzid = icalcomponent_get_first_property(vtimezone.get(), ICAL_TZID_PROPERTY);
    const char *name = tzid ? icalproperty_get_tzid(tzid) : nullptr;
    if (!name || !*name)
        return false;
    const QByteArray key = QByteArray(name).trimmed();
    icaltimezone *zone = icaltimezone_new();
    // The zone owns the component once it has taken it.
    if (!icaltimezone_set_component(zone, vtimezone.get())) {
        icaltimezone_free(zone, 1);
        return false;
    }
    static_cast<void>(vtimezone.release());
    if (auto found = m_zones.find(key); found != m_zones.end()) {
        icaltimezone_free(found->second, 1);
        m_zones.erase(found);
    }
    m_zones.emplace(key, zone);
    return true;
}

// The lookup needs an exact, case-sensitive match on the trimmed TZID. It returns null when there
// is none, and the caller then falls back to the calendar's zones.
icaltimezone *ZoneSet::find(const QByteArray &tzid) const
{
    const auto found = m_zones.find(tzid);
    return found == m_zones.end() ? nullptr : found->second;
}

// When the cut point falls inside a grapheme, such as a surrogate pair or a letter with combining
// marks, it moves back to that grapheme's start. The length never goes below zero.
QString cutToLength(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(length);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return text.left(qMax(0, graphemes.position()));
}

} // namespace tivra
