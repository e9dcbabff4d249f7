/*
 * Runs a temporary CalDAV server for tests, Radicale or with startXandikos Xandikos, out of a
 * temporary folder, and speaks to it with plain HTTP requests. start writes a users file and a
 * config for a free local port, optionally with a self-signed certificate from openssl, then
 * launches the server and waits until the port accepts connections; the string it returns is empty
 * on success and otherwise says why. request, makeCalendar and objects need a started server and
 * each waits on a local event loop for its reply. The destructor stops the process if it still
 * runs.
 */
#include "radicale.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// Asks the server to stop, waits up to 5 seconds, then kills it and waits again.
Radicale::~Radicale()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString Radicale::start(bool tls)
{
    if (!m_folder.isValid())
        return QStringLiteral("no temporary folder");
    // Remembered so makeCalendar gives https URLs and skips its MKCALENDAR.
    m_tls = tls;
    QString tlsConfig;
    if (tls) {
        const QString certificate = m_folder.filePath(QStringLiteral("cert.pem"));
        const QString key = m_folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1")});
        if (!openssl.waitForFinished() || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            return QStringLiteral("openssl could not make a certificate");
        tlsConfig = QStringLiteral("ssl = True\ncertificate = %1\nkey = %2\n").arg(certificate, key);
    }
    {
        // Listening on port 0 gets a free port; the probe closes at the end of the block so the
        // server can bind that port.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QStringLiteral("no free port");
        m_port = probe.serverPort();
    }
    QFile users(m_folder.filePath(QStringLiteral("users")));
    if (!users.open(QIODevice::WriteOnly))
        return users.errorString();
    // The password is written plain, matching htpasswd_encryption = plain in the config.
    users.write(QByteArray(kUser) + ':' + kPassword + '\n');
    users.close();
    QFile config(m_folder.filePath(QStringLiteral("config")));
    if (!config.open(QIODevice::WriteOnly))
        return config.errorString();
    // delay = 0 removes Radicale's pause after a failed login, and owner_only lets each user reach
    // only their own collections.
    config.write((QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n") + tlsConfig
                  + QStringLiteral("[auth]\ntype = htpasswd\nhtpasswd_filename = %2\nhtpasswd_encryption = plain\n"
                                   "delay = 0\n"
                                   "[storage]\nfilesystem_folder = %3\n"
                                   "[rights]\ntype = owner_only\n[web]\ntype = none\n[logging]\nlevel = warning\n"))
                     .arg(m_port)
                     .arg(users.fileName(), m_folder.filePath(QStringLiteral("storage")))
                     .toUtf8());
    config.close();
    // The server's error output goes to the test's own, so its failures show in the log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(PYTHON),
                    {QStringLiteral("-m"), QStringLiteral("radicale"), QStringLiteral("--config"), config.fileName()});
    return waitForPort();
}

QString Radicale::startXandikos()
{
    if (!m_folder.isValid())
        return QStringLiteral("no temporary folder");
    m_xandikos = true;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QStringLiteral("no free port");
        m_port = probe.serverPort();
    }
    // Xandikos output is discarded.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("xandikos"),
                    {QStringLiteral("--defaults"), QStringLiteral("-d"), m_folder.filePath(QStringLiteral("storage")),
                     QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port)});
    return waitForPort();
}

QString Radicale::home() const
{
    // The collection under which makeCalendar creates calendars.
    return m_xandikos ? QStringLiteral("/user/calendars/") : QStringLiteral("/%1/").arg(QLatin1String(kUser));
}

// Tries to connect up to 200 times, each a 100 ms connect wait plus a 50 ms pause, so about 30
// seconds at most; it stops at once if the process has ended.
QString Radicale::waitForPort()
{
    if (!m_process.waitForStarted())
        return m_process.errorString();
    for (int i = 0; i < 200; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (socket.waitForConnected(100))
            return {};
        if (m_process.state() == QProcess::NotRunning)
            return QStringLiteral("the server stopped");
        QThread::msleep(50);
    }
    return QStringLiteral("the server did not answer");
}

Radicale::Answer Radicale::request(const QByteArray &verb, const QString &path, const QByteArray &body,
                                   const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QNetworkAccessManager manager;
    QUrl url(path);
    if (url.isRelative())
        url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)).resolved(url);
    QNetworkRequest request(url);
    // Basic authentication with the known user on every request, whatever the server.
    request.setRawHeader("Authorization", "Basic " + (QByteArray(kUser) + ':' + kPassword).toBase64());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks until this reply finishes, while still handling other events.
    loop.exec();
    Answer answer;
    // A reply that never got an HTTP response has no status attribute, so the status reads as 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.etag = reply->rawHeader("ETag");
    // The reply is deleted before the manager at the end of this function.
    delete reply;
    return answer;
}

QString Radicale::makeCalendar(const QString &name)
{
    const QString path = home() + name + QLatin1Char('/');
    if (!m_tls)
        request("MKCALENDAR", path);
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path);
}

QMap<QString, QByteArray> Radicale::objects(const QString &calendarUrl)
{
    // Depth 1 lists the calendar's direct members.
    const Answer listing = request("PROPFIND", calendarUrl, {}, {{"Depth", "1"}});
    QMap<QString, QByteArray> result;
    // Matches href elements with or without a namespace prefix, taking only paths that end in
    // .ics.
    static const QRegularExpression href(QStringLiteral("<(?:\\w+:)?href>([^<]*\\.ics)</(?:\\w+:)?href>"));
    for (auto match = href.globalMatch(QString::fromUtf8(listing.body)); match.hasNext();) {
        const QString path = match.next().captured(1);
        // Keys are the paths as the listing gives them; each is fetched with its own GET.
        result.insert(path, request("GET", path).body);
    }
    return result;
}

// Reduces iCalendar text to one summary|start|rule line per VEVENT, in the order they appear.
QStringList eventLines(const QByteArray &ics)
{
    QString text = QString::fromUtf8(ics);
    // Unfolds continued lines, those starting with a space, before any line is read.
    text.replace(QStringLiteral("\r\n "), QString()).replace(QStringLiteral("\n "), QString());
    QStringList result;
    // The text before the first BEGIN:VEVENT holds no event and is dropped.
    for (const QString &block : text.split(QStringLiteral("BEGIN:VEVENT")).mid(1)) {
        QString summary, start, rule;
        for (const QString &line : block.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            // The value is everything after the first colon, so DTSTART;VALUE=DATE:20010619 gives
            // 20010619.
            const QString value = trimmed.section(QLatin1Char(':'), 1);
            if (trimmed.startsWith(QLatin1String("SUMMARY")))
                summary = value;
            else if (trimmed.startsWith(QLatin1String("DTSTART")))
                start = value;
            else if (trimmed.startsWith(QLatin1String("RRULE")))
                rule = value;
        }
        // A missing property leaves its field empty, e.g. an event without RRULE gives Bollo
        // auto|20010619| with nothing after the last bar.
        result << summary + QLatin1Char('|') + start + QLatin1Char('|') + rule;
    }
    return result;
}
