#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace tivra {

// Reads an iCalendar stream one component at a time: the text of each
// component directly inside a VCALENDAR (VEVENT, VTODO, VTIMEZONE...), with
// its subcomponents, so that a file of any size is parsed in small pieces.
// Only the BEGIN and END lines are looked at here; libical reads the rest.
// Bytes that are not UTF-8 read as Windows-1252, the usual encoding of
// such files, and given back as UTF-8. Bytes that are UTF-8 come back
// unchanged and *recoded, when given, is false.
QByteArray utf8FromWindows1252(const QByteArray &bytes, bool *recoded = nullptr);

class ComponentReader {
public:
    explicit ComponentReader(QIODevice *device, const QString &shownName);

    enum class Status { Component, End, Error };

    // The next component's text, and the line it begins on; End after the
    // last calendar; Error, with errorText, when the stream is not a whole
    // iCalendar file.
    Status next(QByteArray *text, qint64 *line);
    QString errorText() const { return m_error; }

    // Whether the last component was not UTF-8 and was read as Windows-1252.
    bool recoded() const { return m_recoded; }

private:
    enum class LineResult { Line, End, TooLong };
    LineResult readLine(QByteArray *line);
    Status fail(const QString &text);

    QIODevice *m_device;
    QString m_shown;
    QString m_error;
    qint64 m_line = 0;
    bool m_inCalendar = false;
    bool m_sawCalendar = false;
    bool m_recoded = false;
};

} // namespace tivra
