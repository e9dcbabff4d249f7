#include "calendar/eventmapping.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace tivra {

namespace {

// Where a recurring entry whose stored date is not a date starts repeating.
const QDate kUndatedStart(1900, 1, 1);

bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !text.isEmpty();
}

bool storable(const QDate &date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// The first day from `from` on that is day `day` of its month.
QDate firstMonthly(const QDate &from, int day)
{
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
    for (int year = from.year(); year <= from.year() + 8; ++year) {
        const QDate candidate(year, month, day);
        if (candidate.isValid() && candidate >= from)
            return candidate;
    }
    return {};
}

QString keyShown(const QString &key)
{
    return key.isEmpty() ? QStringLiteral("vuota") : QStringLiteral("«%1»").arg(key);
}

icaltimetype icalDate(const QDate &date)
{
    icaltimetype time = icaltime_null_date();
    time.year = date.year();
    time.month = date.month();
    time.day = date.day();
    return time;
}

int listLength(const short *list, int size)
{
    int length = 0;
    while (length < size && list[length] != ICAL_RECURRENCE_ARRAY_MAX)
        ++length;
    return length;
}

// The date an event falls on for the book: a date as it is; a time with a
// zone, or floating, on its own date in that zone; a UTC time on the date it
// has here.
QDate localDate(const icaltimetype &time)
{
    const QDate date(time.year, time.month, time.day);
    if (time.is_date || !icaltime_is_utc(time) || !date.isValid())
        return date;
    const QDateTime utc(date, QTime(time.hour, time.minute, time.second), QTimeZone::utc());
    return utc.toLocalTime().date();
}

// The key of a repetition rule the book can hold, or a reason it cannot.
QString keyFromRule(const icalrecurrencetype &rule, const QDate &start, QString *reason)
{
    if (rule.rscale && *rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0) {
        *reason = QStringLiteral("ripetizione in un calendario non gregoriano");
        return {};
    }
    if (rule.count > 0 || !icaltime_is_null_time(rule.until)) {
        *reason = QStringLiteral("ripetizione con una fine (COUNT o UNTIL)");
        return {};
    }
    if (rule.interval != 1) {
        *reason = QStringLiteral("ripetizione a intervalli di %1").arg(rule.interval);
        return {};
    }
    const bool finer = listLength(rule.by_second, ICAL_BY_SECOND_SIZE)
        || listLength(rule.by_minute, ICAL_BY_MINUTE_SIZE) || listLength(rule.by_hour, ICAL_BY_HOUR_SIZE)
        || listLength(rule.by_day, ICAL_BY_DAY_SIZE) || listLength(rule.by_year_day, ICAL_BY_YEARDAY_SIZE)
        || listLength(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) || listLength(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    if (finer) {
        *reason = QStringLiteral("regola di ripetizione per giorni della settimana, dell'anno o posizioni");
        return {};
    }
    const int days = listLength(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const int months = listLength(rule.by_month, ICAL_BY_MONTH_SIZE);
    if (days > 1 || months > 1) {
        *reason = QStringLiteral("ripetizione in più giorni o mesi");
        return {};
    }
    const int day = days ? rule.by_month_day[0] : start.day();
    if (day < 1 || day > 31) {
        *reason = QStringLiteral("giorno del mese contato dalla fine (%1)").arg(day);
        return {};
    }
    QString dd = QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
    if (rule.freq == ICAL_MONTHLY_RECURRENCE && !months)
        return dd;
    // Every year with a month day and no month is every month on that day.
    if (rule.freq == ICAL_YEARLY_RECURRENCE && days && !months)
        return dd;
    if (rule.freq == ICAL_YEARLY_RECURRENCE) {
        if (months && icalrecurrencetype_month_is_leap(rule.by_month[0])) {
            *reason = QStringLiteral("mese intercalare di un altro calendario");
            return {};
        }
        const int month = months ? icalrecurrencetype_month_month(rule.by_month[0]) : start.month();
        if (!QDate(2000, month, day).isValid()) {
            *reason = QStringLiteral("la ripetizione non cade mai (%1/%2)").arg(dd).arg(month, 2, 10, QLatin1Char('0'));
            return {};
        }
        return dd + QLatin1Char('/') + QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
    }
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
    case ICAL_MINUTELY_RECURRENCE:
    case ICAL_HOURLY_RECURRENCE:
        *reason = QStringLiteral("ripetizione più frequente di un giorno");
        break;
    case ICAL_DAILY_RECURRENCE:
        *reason = QStringLiteral("ripetizione giornaliera");
        break;
    case ICAL_WEEKLY_RECURRENCE:
        *reason = QStringLiteral("ripetizione settimanale");
        break;
    case ICAL_MONTHLY_RECURRENCE:
        *reason = QStringLiteral("ripetizione mensile limitata a certi mesi");
        break;
    default:
        *reason = QStringLiteral("regola di ripetizione non valida");
        break;
    }
    return {};
}

// What libical said about a property this mapping reads and could not parse:
// libical drops such a property, which would change the meaning of the
// event. A property of unknown name is left out, as the standard asks, and
// errors in properties not read here leave the event as it is.
QString usedPropertyError(icalcomponent *component)
{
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
        if (!used.contains(name))
            continue;
        const qsizetype colon = text.lastIndexOf(QStringLiteral("property: "));
        return colon < 0 ? QStringLiteral("%1 non leggibile").arg(name)
                         : QStringLiteral("%1 non leggibile, «%2»").arg(name, text.mid(colon + 10));
    }
    return {};
}

// A summary as a note: one line, control characters made spaces.
QString singleLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return line.trimmed();
}

} // namespace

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
        if (QDate(2000, month, day).isValid()) {
            placement.recurrence = Recurrence::Annual;
            placement.day = day;
            placement.month = month;
            placement.start = firstYearly(from, month, day);
            placement.warning = undated;
        }
    }
    if (placement.recurrence != Recurrence::Once) {
        if (storable(placement.start))
            return placement;
        *reason = QStringLiteral("nessuna ripetizione entro l'anno 9999");
        return std::nullopt;
    }
    if (!dated) {
        *reason = QStringLiteral("né la chiave %1 né la data «%2» indicano un giorno").arg(keyShown(key), entry.data);
        return std::nullopt;
    }
    placement.start = stored;
    placement.warning
        = QStringLiteral("chiave %1 non valida: esportata una sola volta, il %2").arg(keyShown(key), dateText(stored));
    return placement;
}

ComponentPtr eventFromPlacement(const Placement &placement, const QString &note, const QString &uid,
                                const QDateTime &stamp)
{
    ComponentPtr event(icalcomponent_new_vevent());
    icalcomponent *component = event.get();
    icalcomponent_add_property(component, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(component,
                               icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                                   time_t(stamp.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone())));
    icalcomponent_add_property(component, icalproperty_new_dtstart(icalDate(placement.start)));
    icalcomponent_add_property(component, icalproperty_new_dtend(icalDate(placement.start.addDays(1))));
    icalcomponent_add_property(component, icalproperty_new_summary(note.toUtf8().constData()));
    if (placement.recurrence != Recurrence::Once) {
        icalrecurrencetype rule;
        icalrecurrencetype_clear(&rule);
        rule.by_month_day[0] = short(placement.day);
        rule.by_month_day[1] = ICAL_RECURRENCE_ARRAY_MAX;
        if (placement.recurrence == Recurrence::Monthly) {
            rule.freq = ICAL_MONTHLY_RECURRENCE;
        } else {
            rule.freq = ICAL_YEARLY_RECURRENCE;
            rule.by_month[0] = short(placement.month);
            rule.by_month[1] = ICAL_RECURRENCE_ARRAY_MAX;
        }
        icalcomponent_add_property(component, icalproperty_new_rrule(rule));
    }
    return event;
}

void prepareLibical()
{
    // A malformed property becomes an X-LIC-ERROR property, never an abort,
    // and a property of a later standard or of another program is left out.
    icalerror_set_errors_are_fatal(0);
    ical_set_unknown_token_handling_setting(ICAL_DISCARD_TOKEN);
}

ImportedEntry entryFromComponent(icalcomponent *component)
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
    if (kind != ICAL_VEVENT_COMPONENT && kind != ICAL_VTODO_COMPONENT)
        return refused(
            QStringLiteral("componente %1 non gestito").arg(QString::fromUtf8(icalcomponent_kind_to_string(kind))));
    if (const QString error = usedPropertyError(component); !error.isEmpty())
        return refused(error);
    if (icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY))
        return refused(QStringLiteral("modifica di una sola ripetizione di un evento"));
    if (kind == ICAL_VEVENT_COMPONENT && icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED)
        return refused(QStringLiteral("evento annullato"));
    if (icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY)
        || icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY)
        || icalcomponent_get_first_property(component, ICAL_EXRULE_PROPERTY))
        return refused(QStringLiteral("date aggiunte o tolte alla ripetizione (RDATE, EXDATE o EXRULE)"));

    const bool event = kind == ICAL_VEVENT_COMPONENT;
    icalproperty *when = icalcomponent_get_first_property(component, event ? ICAL_DTSTART_PROPERTY : ICAL_DUE_PROPERTY);
    if (!when)
        return refused(event ? QStringLiteral("evento senza data di inizio (DTSTART)")
                             : QStringLiteral("attività senza scadenza (DUE)"));
    const QDate date = localDate(event ? icalproperty_get_dtstart(when) : icalproperty_get_due(when));
    if (!storable(date))
        return refused(QStringLiteral("data fuori dagli anni 1-9999"));
    result.date = date;

    icalproperty *rrule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY);
    if (rrule && icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY))
        return refused(QStringLiteral("più regole di ripetizione"));
    if (rrule && !event)
        return refused(QStringLiteral("attività che si ripete"));
    if (rrule) {
        QString reason;
        result.key = keyFromRule(icalproperty_get_rrule(rrule), date, &reason);
        if (result.key.isEmpty())
            return refused(reason);
    } else {
        result.key = dateText(date);
    }

    if (result.summary.isEmpty())
        return refused(QStringLiteral("senza titolo (SUMMARY)"));
    result.note = cutToLength(result.summary, kMaxNoteLength);
    result.cut = result.note.size() < result.summary.size();
    result.accepted = true;
    return result;
}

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
