/*
 * Rewrites a stored calendar event's text so it matches an entry's local edits, leaving every
 * other line as it was written. patchedEvent splits the text into content lines that keep both
 * their raw bytes and their unfolded text. It finds the single VEVENT or VTODO directly inside the
 * calendar, ignoring VTIMEZONEs. It rewrites SUMMARY when the note changed, moves DTSTART, DTEND
 * and DUE when the start day changed, and replaces RRULE when the repetition changed between base
 * and local. Rewritten lines are refolded with the file's own line end, and an empty result means
 * the text could not be patched.
 */
#include "calendar/eventpatch.h"

#include "calendar/eventmapping.h"

#include <QDateTime>
#include <QList>

namespace tivra {

namespace {

// One content line, as written (folded, with its line ends) and unfolded.
struct ContentLine {
    // The physical lines as read, continuation lines and line ends included, so that an unchanged
    // line is written back byte for byte.
    QByteArray raw;
    QByteArray text;
    bool replaced = false;

    // Reads up to the first semicolon or colon and upper-cases it, so "summary;LANGUAGE=it:x" has
    // the name "SUMMARY".
    QByteArray name() const
    {
        qsizetype end = 0;
        while (end < text.size() && text.at(end) != ';' && text.at(end) != ':')
            ++end;
        return text.left(end).trimmed().toUpper();
    }
    // Where the value starts: after the first colon outside quotes.
    qsizetype valueStart() const
    {
        // A colon inside a quoted parameter value, such as TZID="a:b", is skipped. The result is
        // -1 when the line has no value.
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == '"')
                quoted = !quoted;
            else if (text.at(i) == ':' && !quoted)
                return i + 1;
        }
        return -1;
    }
};

// A physical line starting with a space or tab continues the previous line. Its raw bytes are
// appended whole, and its text loses that first character. A continuation line with nothing before
// it becomes a line of its own.
QList<ContentLine> contentLines(const QByteArray &text)
{
    QList<ContentLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const QByteArray physical = text.mid(start, end - start);
        QByteArray content = physical;
        while (content.endsWith('\n') || content.endsWith('\r'))
            content.chop(1);
        if (!lines.isEmpty() && (physical.startsWith(' ') || physical.startsWith('\t'))) {
            lines.last().raw += physical;
            lines.last().text += content.mid(1);
        } else {
            lines.append(ContentLine{physical, content});
        }
        start = end;
    }
    return lines;
}

QByteArray folded(const QByteArray &line, const QByteArray &lineEnd)
{
    constexpr qsizetype kMaxOctets = 75;
    QByteArray result;
    qsizetype start = 0;
    qsizetype room = kMaxOctets;
    // The first piece holds 75 octets and each later piece 74, because of the leading space. For
    // example, a 160-octet line splits into 75, 74 and 11 octets.
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        // Never inside a UTF-8 sequence.
        while (cut > start + 1 && (uchar(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        result += line.mid(start, cut - start) + lineEnd + ' ';
        start = cut;
        room = kMaxOctets - 1;
    }
    return result + line.mid(start) + lineEnd;
}

// Backslash, semicolon and comma get a backslash, and a newline becomes the two characters \n, as
// a TEXT value requires.
QByteArray escapedText(const QString &text)
{
    QByteArray result;
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == ';' || c == ',')
            result += '\\';
        if (c == '\n') {
            result += "\\n";
            continue;
        }
        result += c;
    }
    return result;
}

// A DATE or DATE-TIME value moved by days, its time of day and zone kept;
// a UTC time keeps its time of day in the user's zone.
QByteArray movedValue(const QByteArray &value, qint64 days)
{
    // A UTC value is moved in local time, so its local clock stays the same across a
    // daylight-saving change. Any other value has its first eight characters moved as a date, and
    // the rest, such as "T093000", is kept. The result is empty when the value cannot be read.
    const QByteArray trimmed = value.trimmed();
    if (trimmed.endsWith('Z')) {
        QDateTime time = QDateTime::fromString(QString::fromLatin1(trimmed), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        if (!time.isValid())
            return {};
        // The format reads the Z as a literal, so the parsed time must be marked as UTC before it
        // is converted.
        time.setTimeSpec(Qt::UTC);
        return time.toLocalTime().addDays(days).toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    }
    const QDate date = QDate::fromString(QString::fromLatin1(trimmed.left(8)), QStringLiteral("yyyyMMdd"));
    if (!date.isValid())
        return {};
    return date.addDays(days).toString(QStringLiteral("yyyyMMdd")).toLatin1() + trimmed.mid(8);
}

// The day a DATE or DATE-TIME value falls on for the user.
QDate dayOf(const QByteArray &value)
{
    const QByteArray trimmed = value.trimmed();
    if (trimmed.endsWith('Z')) {
        QDateTime time = QDateTime::fromString(QString::fromLatin1(trimmed), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        time.setTimeSpec(Qt::UTC);
        return time.isValid() ? time.toLocalTime().date() : QDate();
    }
    return QDate::fromString(QString::fromLatin1(trimmed.left(8)), QStringLiteral("yyyyMMdd"));
}

// The rule has no line end; folded adds one. Like eventText, it writes one BYMONTHDAY and, for a
// yearly rule, one BYMONTH.
QByteArray ruleText(const Placement &placement)
{
    if (placement.recurrence == Recurrence::Monthly)
        return "RRULE:FREQ=MONTHLY;BYMONTHDAY=" + QByteArray::number(placement.day);
    if (placement.recurrence == Recurrence::Annual)
        return "RRULE:FREQ=YEARLY;BYMONTH=" + QByteArray::number(placement.month)
            + ";BYMONTHDAY=" + QByteArray::number(placement.day);
    return {};
}

bool sameRule(const Placement &a, const Placement &b)
{
    // Two once-only placements count as the same rule whatever their day and month fields hold.
    return a.recurrence == b.recurrence && (a.recurrence == Recurrence::Once || (a.day == b.day && a.month == b.month));
}

} // namespace

QByteArray patchedEvent(const QByteArray &copy, const Deadline &base, const Deadline &local)
{
    QList<ContentLine> lines = contentLines(copy);
    // The output uses CRLF when the copy contains any CRLF, and LF otherwise.
    const QByteArray lineEnd = copy.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    // The one event or to-do directly inside the calendar.
    qsizetype first = -1, last = -1;
    int depth = 0, found = 0;
    bool todo = false;
    // depth 2 means directly inside the VCALENDAR. found counts every component there except
    // VTIMEZONE, so a second event or a VJOURNAL makes the text unpatchable. last is the first END
    // at depth 2 after the event's BEGIN.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &text = lines.at(i).text;
        const QByteArray upper = text.trimmed().toUpper();
        if (upper.startsWith("BEGIN:")) {
            ++depth;
            if (depth == 2 && upper != "BEGIN:VTIMEZONE") {
                ++found;
                todo = upper == "BEGIN:VTODO";
                if (upper == "BEGIN:VEVENT" || todo)
                    first = i;
            }
        } else if (upper.startsWith("END:")) {
            if (depth == 2 && first >= 0 && last < 0)
                last = i;
            --depth;
        }
    }
    if (found != 1 || first < 0 || last < 0)
        return {};

    const auto at = [&](const char *name) {
        QList<qsizetype> result;
        for (qsizetype i = first + 1; i < last; ++i) {
            if (lines.at(i).name() == name)
                result << i;
        }
        return result;
    };
    // Only lines directly in the event: an alarm's properties are left alone.
    QList<bool> inner(lines.size(), false);
    // A line is marked from a nested BEGIN through its END, so a VALARM's own DTSTART or SUMMARY
    // is never touched.
    for (qsizetype i = first + 1, nested = 0; i < last; ++i) {
        const QByteArray upper = lines.at(i).text.trimmed().toUpper();
        if (upper.startsWith("BEGIN:"))
            ++nested;
        inner[i] = nested > 0;
        if (upper.startsWith("END:"))
            --nested;
    }
    const auto direct = [&](const char *name) {
        QList<qsizetype> result;
        for (qsizetype index : at(name)) {
            if (!inner.at(index))
                result << index;
        }
        return result;
    };
    // Each pair holds the index of the line the new text is written before.
    QList<std::pair<qsizetype, QByteArray>> added; // inserted before END of the event

    if (local.note != base.note) {
        const QList<qsizetype> summaries = direct("SUMMARY");
        if (summaries.isEmpty()) {
            added.append({last, folded("SUMMARY:" + escapedText(local.note), lineEnd)});
        } else {
            // Only the first direct SUMMARY is rewritten, keeping its name and parameters.
            ContentLine &line = lines[summaries.first()];
            const qsizetype value = line.valueStart();
            line.raw = folded(line.text.left(value) + escapedText(local.note), lineEnd);
            line.replaced = true;
        }
    }

    QString reason;
    // base may have no placement, and then the rule is always rewritten. local must have one, or
    // nothing is patched.
    const auto from = placementOf(base, &reason);
    const auto to = placementOf(local, &reason);
    if (!to)
        return {};
    const QList<qsizetype> anchors = direct(todo ? "DUE" : "DTSTART");
    if (anchors.isEmpty())
        return {};
    ContentLine &anchor = lines[anchors.first()];
    const qsizetype anchorValue = anchor.valueStart();
    const QDate day = dayOf(anchor.text.mid(anchorValue));
    if (!day.isValid())
        return {};
    // The offset runs from the day the anchor falls on for the user to the new start. For example,
    // DTSTART 20240110 with a new start of 15/01/2024 gives 5, and DTSTART, DTEND and DUE all move
    // by five days.
    if (const qint64 days = day.daysTo(to->start); days != 0) {
        for (const char *name : {"DTSTART", "DTEND", "DUE"}) {
            for (qsizetype index : direct(name)) {
                ContentLine &line = lines[index];
                const qsizetype value = line.valueStart();
                const QByteArray moved = movedValue(line.text.mid(value), days);
                if (value < 0 || moved.isEmpty())
                    return {};
                line.raw = folded(line.text.left(value) + moved, lineEnd);
                line.replaced = true;
            }
        }
    }
    // Every direct RRULE is emptied, and the new rule goes right after the anchor. A once-only
    // placement adds none.
    if (!from || !sameRule(*from, *to)) {
        const QList<qsizetype> rules = direct("RRULE");
        for (qsizetype index : rules) {
            lines[index].raw.clear();
            lines[index].replaced = true;
        }
        if (const QByteArray rule = ruleText(*to); !rule.isEmpty())
            added.append({anchors.first() + 1, folded(rule, lineEnd)});
    }

    QByteArray result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Added text comes before line i, so a new SUMMARY lands just before the event's END line.
        for (const auto &[before, text] : std::as_const(added)) {
            if (before == i)
                result += text;
        }
        result += lines.at(i).raw;
    }
    return result;
}

} // namespace tivra
