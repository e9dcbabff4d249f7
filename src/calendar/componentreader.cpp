/*
 * Splits an iCalendar stream into the texts of the components directly inside each VCALENDAR,
 * looking only at BEGIN and END lines. readLine returns one physical line at a time and counts
 * lines for messages. next tracks whether a calendar is open and whether one was ever seen, and
 * skips the calendar's own properties. It gathers a component with its subcomponents until the
 * matching END, then checks it for NUL bytes and recodes it to UTF-8 when needed. A failure stores
 * an Italian message for errorText and returns Error.
 */
#include "calendar/componentreader.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>

namespace tivra {

namespace {

// Larger components or lines are not calendars a person keeps.
constexpr qint64 kMaxComponentBytes = 16 * 1024 * 1024;

bool startsWithName(const QByteArray &line, const char *name)
{
    const qsizetype length = qsizetype(qstrlen(name));
    // Compares case-insensitively, so "begin:vevent" matches "BEGIN:".
    return line.size() >= length && qstrnicmp(line.constData(), name, length) == 0;
}

// The component name of a BEGIN or END line, upper-cased; empty for any other line.
QByteArray boundaryName(const QByteArray &line, const char *which)
{
    if (!startsWithName(line, which))
        return {};
    // For "begin: vevent " this gives "VEVENT", so later comparisons ignore case and surrounding
    // spaces.
    return line.mid(qsizetype(qstrlen(which))).trimmed().toUpper();
}

bool isUtf8(const QByteArray &bytes)
{
    // Pure ASCII is UTF-8 without decoding.
    if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return uchar(byte) < 0x80; }))
        return true;
    // Stateless makes a sequence cut short at the end count as an error, since no later call could
    // complete it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined stay
// the control characters of the same value, as in Latin-1.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QByteArray utf8FromWindows1252(const QByteArray &bytes, bool *recoded)
{
    const bool utf8 = isUtf8(bytes);
    // Set before either return, so the flag describes this call alone.
    if (recoded)
        *recoded = !utf8;
    if (utf8)
        return bytes;
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const uchar value = uchar(byte);
        // Bytes 0x80 to 0x9F go through the table at value - 0x80; every other byte becomes the
        // code point of the same value, so 0xE9 gives U+00E9.
        text += value >= 0x80 && value < 0xA0 ? QChar(kWindows1252[value - 0x80]) : QChar(value);
    }
    return text.toUtf8();
}

ComponentReader::ComponentReader(QIODevice *device, const QString &shownName)
    : m_device(device)
    , m_shown(shownName)
{
}

ComponentReader::Status ComponentReader::fail(const QString &text)
{
    m_error = text;
    return Status::Error;
}

// One physical line without its line end.
ComponentReader::LineResult ComponentReader::readLine(QByteArray *line)
{
    line->clear();
    if (m_device->atEnd())
        return LineResult::End;
    // Counted before reading, so m_line is the number of the line just read, 1 for the first.
    ++m_line;
    char buffer[4096];
    while (true) {
        const qint64 read = m_device->readLine(buffer, sizeof buffer);
        // A result of -1, or 0 before the end, stops the read, and next reports it with the same
        // message as an over-long line.
        if (read < 0 || (read == 0 && !m_device->atEnd()))
            return LineResult::TooLong; // a read error
        line->append(buffer, read);
        // A line longer than the buffer arrives in pieces; only a piece ending in LF completes it.
        if (line->endsWith('\n')) {
            line->chop(1);
            break;
        }
        if (line->size() > kMaxComponentBytes)
            return LineResult::TooLong;
        if (m_device->atEnd())
            break;
    }
    // Dropping a CR left before the LF accepts both CR LF and bare LF line ends.
    if (line->endsWith('\r'))
        line->chop(1);
    // These three bytes can only lead the first line and are removed so BEGIN:VCALENDAR is still
    // recognised.
    if (m_line == 1 && line->startsWith("\xEF\xBB\xBF"))
        line->remove(0, 3);
    return LineResult::Line;
}

ComponentReader::Status ComponentReader::next(QByteArray *text, qint64 *line)
{
    text->clear();
    QByteArray current;
    while (true) {
        const LineResult read = readLine(&current);
        if (read == LineResult::TooLong)
            return fail(QStringLiteral("Il file %1 ha una riga troppo lunga o illeggibile (riga %2): non è un "
                                       "calendario iCalendar.")
                            .arg(m_shown)
                            .arg(m_line));
        if (read == LineResult::End) {
            if (m_inCalendar)
                return fail(QStringLiteral("Il file %1 è incompleto: il calendario non si chiude (manca "
                                           "END:VCALENDAR).")
                                .arg(m_shown));
            if (!m_sawCalendar)
                return fail(QStringLiteral("Il file %1 è vuoto: non contiene un calendario iCalendar.").arg(m_shown));
            return Status::End;
        }
        // Outside a calendar only blank lines and BEGIN:VCALENDAR are allowed, so several
        // calendars may follow one another in one file.
        if (!m_inCalendar) {
            if (current.trimmed().isEmpty())
                continue;
            if (boundaryName(current, "BEGIN:") == "VCALENDAR") {
                m_inCalendar = true;
                m_sawCalendar = true;
                continue;
            }
            if (boundaryName(current, "BEGIN:") == "VCARD")
                return fail(
                    QStringLiteral("Il file %1 è una rubrica (vCard), non un calendario iCalendar.").arg(m_shown));
            if (m_sawCalendar)
                return fail(QStringLiteral("Il file %1 ha dati estranei dopo la fine del calendario (riga %2).")
                                .arg(m_shown)
                                .arg(m_line));
            return fail(QStringLiteral("Il file %1 non è un calendario iCalendar: manca BEGIN:VCALENDAR all'inizio.")
                            .arg(m_shown));
        }
        if (boundaryName(current, "END:") == "VCALENDAR") {
            m_inCalendar = false;
            continue;
        }
        const QByteArray name = boundaryName(current, "BEGIN:");
        if (name.isEmpty()) {
            // Inside a calendar but outside any component, an END of anything but VCALENDAR has no
            // matching BEGIN.
            if (boundaryName(current, "END:").size())
                return fail(QStringLiteral("Il file %1 non è un calendario valido: END senza BEGIN alla riga %2.")
                                .arg(m_shown)
                                .arg(m_line));
            continue; // a property of the calendar itself, or its continuation
        }
        if (name == "VCALENDAR")
            return fail(QStringLiteral("Il file %1 non è un calendario valido: un calendario dentro un altro alla "
                                       "riga %2.")
                            .arg(m_shown)
                            .arg(m_line));
        *line = m_line;
        // open is a stack of names: BEGIN:VEVENT, BEGIN:VALARM, END:VALARM, END:VEVENT takes it
        // from [VEVENT] to [VEVENT, VALARM], back to [VEVENT] and then empty, ending the
        // component.
        QList<QByteArray> open{name};
        // Lines are rejoined with CR LF whatever the file used, so folded continuation lines reach
        // libical intact.
        text->append(current).append("\r\n");
        while (!open.isEmpty()) {
            if (readLine(&current) != LineResult::Line)
                return fail(QStringLiteral("Il file %1 è incompleto: il componente %2 iniziato alla riga %3 non si "
                                           "chiude.")
                                .arg(m_shown, QString::fromLatin1(open.first()))
                                .arg(*line));
            if (const QByteArray begin = boundaryName(current, "BEGIN:"); !begin.isEmpty()) {
                open.append(begin);
            } else if (const QByteArray end = boundaryName(current, "END:"); !end.isEmpty()) {
                if (end != open.last())
                    return fail(QStringLiteral("Il file %1 non è un calendario valido: alla riga %2 END:%3 chiude "
                                               "%4.")
                                    .arg(m_shown)
                                    .arg(m_line)
                                    .arg(QString::fromUtf8(end), QString::fromLatin1(open.last())));
                open.removeLast();
            }
            text->append(current).append("\r\n");
            if (text->size() > kMaxComponentBytes)
                return fail(
                    QStringLiteral("Il file %1 ha un componente troppo grande alla riga %2.").arg(m_shown).arg(*line));
        }
        // The text goes to libical as a C string, where a NUL byte would end it early.
        if (text->contains('\0'))
            return fail(QStringLiteral("Il file %1 contiene un byte nullo (componente alla riga %2): non è un "
                                       "calendario iCalendar.")
                            .arg(m_shown)
                            .arg(*line));
        *text = utf8FromWindows1252(*text, &m_recoded);
        return Status::Component;
    }
}

} // namespace tivra
