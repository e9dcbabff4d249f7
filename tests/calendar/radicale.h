#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Radicale (or Xandikos) CalDAV server of the test's own on 127.0.0.1, with
// one user and a storage folder that goes away with it, plus the plain HTTP
// another calendar program would send it.
class Radicale {
public:
    static constexpr char kUser[] = "utente";
    static constexpr char kPassword[] = "segreta-di-prova";

    Radicale() = default;
    ~Radicale();

    // Starts the server, over TLS with a self-signed certificate when asked;
    // an empty text, or what went wrong.
    QString start(bool tls = false);
    // Starts a Xandikos in its place: another server, with no login.
    QString startXandikos();
    // The user's home, where the calendars are made.
    QString home() const;
    int port() const { return m_port; }
    // The address of calendar name, made when asked.
    QString makeCalendar(const QString &name);

    struct Answer {
        int status = 0;
        QByteArray body;
        QByteArray etag;
    };
    Answer request(const QByteArray &verb, const QString &path, const QByteArray &body = {},
                   const QList<std::pair<QByteArray, QByteArray>> &headers = {});

    // The iCalendar text of every object of a calendar, by path.
    QMap<QString, QByteArray> objects(const QString &calendarUrl);

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString waitForPort();

    int m_port = 0;
    bool m_tls = false;
    bool m_xandikos = false;
};

// "SUMMARY|DTSTART|RRULE" of each event in a calendar object, for comparing.
QStringList eventLines(const QByteArray &ics);
