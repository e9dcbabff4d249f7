#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace tivra {

// Reads an iCalendar stream one component at a time: the text of each
// component directly inside a VCALENDAR (VEVENT, VTODO, VTIMEZONE...), with
// its subcomponents, so that a file of any size is parsed in small pieces.
// Only the BEGIN and END lines are looked at here; libical reads the rest.
class ComponentReader {
public:
    explicit ComponentReader(QIODevice *device, const QString &shownName);

    enum class Status { Component, End, Error };

    // The next component's text, and the line it begins on; End after the
    // last calendar; Error, with errorText, when the stream is not a whole
    // iCalendar file.
    Status next(QByteArray *text, qint64 *line);
    QString errorText() const { return m_error; }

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
};

} // namespace tivra
