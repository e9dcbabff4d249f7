#include "calendar/caldavclient.h"
#include "calendar/netrc.h"
#include "calendar/synccommand.h"
#include "calendar/synchronizer.h"
#include "data/filters.h"
#include "data/store.h"
#include "radicale.h"

#include "data/error.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace tivra;

namespace {

const QStringList kStartBook{QStringLiteral("Affitto|2025-03-05|05"),
                             QStringLiteral("Bollo auto|2025-03-14|14/03/2025"),
                             QStringLiteral("Compleanno Anna|2025-06-21|21/06")};
const QStringList kStartServer{QStringLiteral("Affitto|20250305|FREQ=MONTHLY;BYMONTHDAY=5"),
                               QStringLiteral("Bollo auto|20250314|"),
                               QStringLiteral("Compleanno Anna|20250621|FREQ=YEARLY;BYMONTHDAY=21;BYMONTH=6")};

QByteArray eventText(const QString &uid, const QString &summary, const QString &start, const QString &extra = {})
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Altro programma//IT\r\n"
                          "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:%2\r\n"
                          "SUMMARY:%3\r\n%4END:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(uid, start, summary, extra)
        .toUtf8();
}

struct SyncRun {
    QString error;
    SyncSummary summary;
    QStringList notices;
};

} // namespace

class TestCaldavSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstUploadAndQuietSecondRun();
    void oneSideChanges_data();
    void oneSideChanges();
    void changesOnBothSides_data();
    void changesOnBothSides();
    void eventsTheBookCannotHoldStayOnTheServer();
    void changeOnTheServerDuringTheWrite_data();
    void changeOnTheServerDuringTheWrite();
    void killedInTheMiddle_data();
    void killedInTheMiddle();
    void exportedUidsAreTiedNotDoubled();
    void refusals_data();
    void refusals();
    void oneSyncAtATime();
    void urlIsRemembered();
    void serverFailures_data();
    void serverFailures();
    void badCertificateRefused();
    void netrcEntries_data();
    void netrcEntries();

private:
    QString bookPath() const { return m_folder.filePath(QStringLiteral("libro.db")); }
    void makeBook(const QStringList &lines);
    QStringList bookLines();
    QStringList serverLines();
    QString pathOf(const QString &summary);
    void editOnServer(const QString &summary, const QString &newSummary);
    void writeNetrc(const QByteArray &text, QFile::Permissions permissions);
    SyncRun sync(const SyncOptions &options = {}, int timeout = 30000);
    void bookChange(const QString &action, const QString &note, const QString &newNote);
    void serverChange(const QString &action, const QString &summary, const QString &newSummary);

    Radicale m_server;
    QTemporaryDir m_home;
    QTemporaryDir m_folder;
    QString m_url;
    int m_calendars = 0;
};

void TestCaldavSync::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    const QString started = m_server.start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void TestCaldavSync::init()
{
    writeNetrc(QByteArray("machine 127.0.0.1 login ") + Radicale::kUser + " password " + Radicale::kPassword + "\n",
               QFile::ReadOwner | QFile::WriteOwner);
    m_url = m_server.makeCalendar(QStringLiteral("scadenze%1").arg(++m_calendars));
    makeBook(kStartBook);
}

void TestCaldavSync::cleanup()
{
    QFile::remove(bookPath());
}

void TestCaldavSync::writeNetrc(const QByteArray &text, QFile::Permissions permissions)
{
    QFile netrc(m_home.filePath(QStringLiteral(".netrc")));
    QVERIFY(netrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
    netrc.write(text);
    netrc.close();
    QVERIFY(netrc.setPermissions(permissions));
}

void TestCaldavSync::makeBook(const QStringList &lines)
{
    QFile::remove(bookPath());
    Store store;
    QVERIFY(!store.open(bookPath(), QStringLiteral("Appunti")).isError());
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        QVERIFY(!store.add(fields.at(0), shownDate(fields.at(1)), fields.at(2)).isError());
    }
}

QStringList TestCaldavSync::bookLines()
{
    Store store;
    if (store.open(bookPath(), QStringLiteral("Appunti"), Store::OpenMode::ReadOnly).isError())
        return {QStringLiteral("unreadable")};
    PagePosition position;
    QList<Deadline> rows;
    store.fetch(wholeTable(), SortOrder::Natural, &position, 1000, &rows);
    QStringList lines;
    for (const Deadline &row : rows)
        lines << row.note + QLatin1Char('|') + row.data + QLatin1Char('|') + row.ricorre;
    lines.sort();
    return lines;
}

QStringList TestCaldavSync::serverLines()
{
    QStringList lines;
    for (const QByteArray &object : m_server.objects(m_url))
        lines += eventLines(object);
    lines.sort();
    return lines;
}

QString TestCaldavSync::pathOf(const QString &summary)
{
    const auto objects = m_server.objects(m_url);
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it.value().contains(("SUMMARY:" + summary + "\r\n").toUtf8()))
            return it.key();
    }
    return {};
}

void TestCaldavSync::editOnServer(const QString &summary, const QString &newSummary)
{
    const QString path = pathOf(summary);
    QVERIFY(!path.isEmpty());
    QByteArray text = m_server.request("GET", path).body;
    text.replace(("SUMMARY:" + summary).toUtf8(), ("SUMMARY:" + newSummary).toUtf8());
    QCOMPARE(m_server.request("PUT", path, text, {{"Content-Type", "text/calendar"}}).status, 201);
}

void TestCaldavSync::bookChange(const QString &action, const QString &note, const QString &newNote)
{
    Store store;
    QVERIFY(!store.open(bookPath(), QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly).isError());
    // The row as the window would have read it.
    Deadline row;
    PagePosition position;
    QList<Deadline> rows;
    QVERIFY(!store.fetch(wholeTable(), SortOrder::Natural, &position, 100000, &rows).isError());
    for (const Deadline &read : rows) {
        if (read.note == note)
            row = read;
    }
    if (action == QLatin1String("edit"))
        QVERIFY(!store.setNote(&row, newNote).isError());
    else if (action == QLatin1String("delete"))
        QVERIFY(!store.remove(row).isError());
    else if (action == QLatin1String("add"))
        QVERIFY(!store.add(newNote, QStringLiteral("10/10/2025"), QStringLiteral("10/10/2025")).isError());
}

void TestCaldavSync::serverChange(const QString &action, const QString &summary, const QString &newSummary)
{
    if (action == QLatin1String("edit"))
        editOnServer(summary, newSummary);
    else if (action == QLatin1String("delete"))
        QCOMPARE(m_server.request("DELETE", pathOf(summary)).status, 200);
    else if (action == QLatin1String("add"))
        QCOMPARE(m_server
                     .request("PUT", m_url + QStringLiteral("altro.ics"),
                              eventText(QStringLiteral("altro-1"), newSummary, QStringLiteral("20251010")),
                              {{"Content-Type", "text/calendar"}})
                     .status,
                 201);
}

SyncRun TestCaldavSync::sync(const SyncOptions &given, int timeout)
{
    SyncRun run;
    Store store;
    if (const Error error = store.open(bookPath(), QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly);
        error.isError()) {
        run.error = error.text();
        return run;
    }
    CalDavClient client{QUrl(m_url)};
    client.setTimeout(timeout);
    SyncOptions options = given;
    options.notice = [&run](const QString &text) { run.notices << text; };
    Synchronizer synchronizer(store, client, options);
    run.error = synchronizer.run(&run.summary);
    return run;
}

void TestCaldavSync::firstUploadAndQuietSecondRun()
{
    const SyncRun first = sync();
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    QCOMPARE(first.summary.sent, 3);
    QCOMPARE(serverLines(), kStartServer);
    const auto objects = m_server.objects(m_url);
    // A sync with nothing to do leaves the book's file alone: the window
    // syncs after each write to it and would otherwise never stop.
    const QDateTime written = QFileInfo(bookPath()).fileTime(QFileDevice::FileModificationTime);
    QTest::qWait(20);

    const SyncRun second = sync();
    QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
    QCOMPARE(second.summary.sent + second.summary.received + second.summary.removedHere + second.summary.removedThere,
             0);
    QCOMPARE(m_server.objects(m_url), objects);
    QCOMPARE(bookLines(), kStartBook);
    QCOMPARE(QFileInfo(bookPath()).fileTime(QFileDevice::FileModificationTime), written);
}

void TestCaldavSync::oneSideChanges_data()
{
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QStringList>("server");

    const QStringList editedBook{kStartBook.at(0), QStringLiteral("Bollo moto|2025-03-14|14/03/2025"),
                                 kStartBook.at(2)};
    const QStringList editedServer{kStartServer.at(0), QStringLiteral("Bollo moto|20250314|"), kStartServer.at(2)};
    const QStringList deletedBook{kStartBook.at(0), kStartBook.at(2)};
    const QStringList deletedServer{kStartServer.at(0), kStartServer.at(2)};
    const QStringList addedBook = kStartBook + QStringList{QStringLiteral("Revisione caldaia|2025-10-10|10/10/2025")};
    const QStringList addedServer = kStartServer + QStringList{QStringLiteral("Revisione caldaia|20251010|")};

    QTest::newRow("edited on the server") << "server"
                                          << "edit" << editedBook << editedServer;
    QTest::newRow("deleted on the server") << "server"
                                           << "delete" << deletedBook << deletedServer;
    QTest::newRow("added on the server") << "server"
                                         << "add" << addedBook << addedServer;
    QTest::newRow("edited in the book") << "book"
                                        << "edit" << editedBook << editedServer;
    QTest::newRow("deleted in the book") << "book"
                                         << "delete" << deletedBook << deletedServer;
    QTest::newRow("added in the book") << "book"
                                       << "add" << addedBook << addedServer;
}

void TestCaldavSync::oneSideChanges()
{
    QFETCH(QString, side);
    QFETCH(QString, action);
    QFETCH(QStringList, book);
    QFETCH(QStringList, server);

    QVERIFY(sync().error.isEmpty());
    const QString newNote
        = action == QLatin1String("add") ? QStringLiteral("Revisione caldaia") : QStringLiteral("Bollo moto");
    if (side == QLatin1String("book"))
        bookChange(action, QStringLiteral("Bollo auto"), newNote);
    else
        serverChange(action, QStringLiteral("Bollo auto"), newNote);
    const SyncRun run = sync();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(bookLines(), book);
    QCOMPARE(serverLines(), server);

    // Nothing is left to do, on either side.
    const auto objects = m_server.objects(m_url);
    const SyncRun again = sync();
    QVERIFY(again.error.isEmpty());
    QCOMPARE(again.summary.sent + again.summary.received + again.summary.removedHere + again.summary.removedThere, 0);
    QCOMPARE(m_server.objects(m_url), objects);
    QCOMPARE(bookLines(), book);
}

void TestCaldavSync::changesOnBothSides_data()
{
    QTest::addColumn<QString>("bookAction");
    QTest::addColumn<QString>("bookNote");
    QTest::addColumn<QString>("serverAction");
    QTest::addColumn<QString>("serverNote");
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<int>("conflicts");

    const auto book = [](const QStringList &notes) {
        QStringList lines{kStartBook.at(0), kStartBook.at(2)};
        for (const QString &note : notes)
            lines << note + QStringLiteral("|2025-03-14|14/03/2025");
        lines.sort();
        return lines;
    };
    const auto server = [](const QStringList &notes) {
        QStringList lines{kStartServer.at(0), kStartServer.at(2)};
        for (const QString &note : notes)
            lines << note + QStringLiteral("|20250314|");
        lines.sort();
        return lines;
    };
    const QString here = QStringLiteral("Bollo pagato"), there = QStringLiteral("Bollo rinviato");
    QTest::newRow("edited differently on both: both kept")
        << "edit" << here << "edit" << there << book({here, there}) << server({here, there}) << 1;
    QTest::newRow("edited alike on both: one kept")
        << "edit" << here << "edit" << here << book({here}) << server({here}) << 0;
    QTest::newRow("deleted in the book, edited on the server: the edit kept")
        << "delete" << QString() << "edit" << there << book({there}) << server({there}) << 0;
    QTest::newRow("edited in the book, deleted on the server: the edit kept")
        << "edit" << here << "delete" << QString() << book({here}) << server({here}) << 0;
    QTest::newRow("deleted on both") << "delete" << QString() << "delete" << QString() << book({}) << server({}) << 0;
}

void TestCaldavSync::changesOnBothSides()
{
    QFETCH(QString, bookAction);
    QFETCH(QString, bookNote);
    QFETCH(QString, serverAction);
    QFETCH(QString, serverNote);
    QFETCH(QStringList, book);
    QFETCH(QStringList, server);
    QFETCH(int, conflicts);

    QVERIFY(sync().error.isEmpty());
    bookChange(bookAction, QStringLiteral("Bollo auto"), bookNote);
    serverChange(serverAction, QStringLiteral("Bollo auto"), serverNote);
    const SyncRun run = sync();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.summary.conflicts, conflicts);
    QCOMPARE(bookLines(), book);
    QCOMPARE(serverLines(), server);

    const SyncRun again = sync();
    QVERIFY(again.error.isEmpty());
    QCOMPARE(again.summary.sent + again.summary.received + again.summary.removedHere + again.summary.removedThere, 0);
    QCOMPARE(bookLines(), book);
    QCOMPARE(serverLines(), server);
}

void TestCaldavSync::eventsTheBookCannotHoldStayOnTheServer()
{
    const QList<std::pair<QString, QByteArray>> foreign{
        {QStringLiteral("settimanale.ics"),
         eventText(QStringLiteral("w-1"), QStringLiteral("Palestra"), QStringLiteral("20250303"),
                   QStringLiteral("RRULE:FREQ=WEEKLY\r\n"))},
        {QStringLiteral("contato.ics"),
         eventText(QStringLiteral("c-1"), QStringLiteral("Rate"), QStringLiteral("20250301"),
                   QStringLiteral("RRULE:FREQ=MONTHLY;COUNT=10\r\n"))},
        {QStringLiteral("eccezione.ics"),
         QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Altro programma//IT\r\n"
                    "BEGIN:VEVENT\r\nUID:x-1\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:20250310\r\n"
                    "SUMMARY:Corso\r\nRRULE:FREQ=MONTHLY\r\nEND:VEVENT\r\n"
                    "BEGIN:VEVENT\r\nUID:x-1\r\nDTSTAMP:20250101T000000Z\r\nRECURRENCE-ID;VALUE=DATE:20250410\r\n"
                    "DTSTART;VALUE=DATE:20250411\r\nSUMMARY:Corso spostato\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")},
    };
    for (const auto &[name, text] : foreign)
        QCOMPARE(m_server.request("PUT", m_url + name, text, {{"Content-Type", "text/calendar"}}).status, 201);
    const auto before = m_server.objects(m_url);

    for (int round = 0; round < 2; ++round) {
        const SyncRun run = sync();
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.summary.leftOnServer, 3);
        QCOMPARE(run.notices.filter(QStringLiteral("lasciato sul server")).size(), 3);
        QCOMPARE(bookLines(), kStartBook);
    }
    const auto after = m_server.objects(m_url);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
    QCOMPARE(after.size(), before.size() + 3);
}

void TestCaldavSync::changeOnTheServerDuringTheWrite_data()
{
    QTest::addColumn<QString>("bookAction");
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QStringList>("server");

    QTest::newRow("edit answered by 412: both versions kept")
        << "edit"
        << QStringList{kStartBook.at(0), QStringLiteral("Bollo pagato|2025-03-14|14/03/2025"),
                       QStringLiteral("Bollo rinviato|2025-03-14|14/03/2025"), kStartBook.at(2)}
        << QStringList{kStartServer.at(0), QStringLiteral("Bollo pagato|20250314|"),
                       QStringLiteral("Bollo rinviato|20250314|"), kStartServer.at(2)};
    QTest::newRow("deletion answered by 412: the server's edit kept")
        << "delete"
        << QStringList{kStartBook.at(0), QStringLiteral("Bollo rinviato|2025-03-14|14/03/2025"), kStartBook.at(2)}
        << QStringList{kStartServer.at(0), QStringLiteral("Bollo rinviato|20250314|"), kStartServer.at(2)};
}

void TestCaldavSync::changeOnTheServerDuringTheWrite()
{
    QFETCH(QString, bookAction);
    QFETCH(QStringList, book);
    QFETCH(QStringList, server);

    QVERIFY(sync().error.isEmpty());
    bookChange(bookAction, QStringLiteral("Bollo auto"), QStringLiteral("Bollo pagato"));
    const QString path = pathOf(QStringLiteral("Bollo auto"));
    bool edited = false;
    SyncOptions options;
    options.beforeWrite = [&](const QString &href) {
        if (!edited && href == path) {
            edited = true;
            editOnServer(QStringLiteral("Bollo auto"), QStringLiteral("Bollo rinviato"));
        }
    };
    const SyncRun run = sync(options);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY(edited);
    QCOMPARE(bookLines(), book);
    QCOMPARE(serverLines(), server);
}

void TestCaldavSync::killedInTheMiddle_data()
{
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<int>("write");
    QTest::addColumn<QString>("when");

    // The first run sends three new events; the later one sends an edit, a
    // deletion and a new event and receives an edit and a new event.
    for (int write = 1; write <= 3; ++write) {
        for (const char *when : {"before", "after"}) {
            QTest::addRow("first run, %s write %d", when, write) << true << write << QString::fromLatin1(when);
            QTest::addRow("later run, %s write %d", when, write) << false << write << QString::fromLatin1(when);
        }
    }
}

void TestCaldavSync::killedInTheMiddle()
{
    QFETCH(bool, firstRun);
    QFETCH(int, write);
    QFETCH(QString, when);

    QStringList book = kStartBook, server = kStartServer;
    if (!firstRun) {
        QVERIFY(sync().error.isEmpty());
        bookChange(QStringLiteral("edit"), QStringLiteral("Bollo auto"), QStringLiteral("Bollo moto"));
        bookChange(QStringLiteral("delete"), QStringLiteral("Affitto"), {});
        bookChange(QStringLiteral("add"), {}, QStringLiteral("Revisione caldaia"));
        serverChange(QStringLiteral("edit"), QStringLiteral("Compleanno Anna"), QStringLiteral("Compleanno Ada"));
        serverChange(QStringLiteral("add"), {}, QStringLiteral("Tagliando"));
        book = QStringList{QStringLiteral("Bollo moto|2025-03-14|14/03/2025"),
                           QStringLiteral("Compleanno Ada|2025-06-21|21/06"),
                           QStringLiteral("Revisione caldaia|2025-10-10|10/10/2025"),
                           QStringLiteral("Tagliando|2025-10-10|10/10/2025")};
        server = QStringList{QStringLiteral("Bollo moto|20250314|"),
                             QStringLiteral("Compleanno Ada|20250621|FREQ=YEARLY;BYMONTHDAY=21;BYMONTH=6"),
                             QStringLiteral("Revisione caldaia|20251010|"), QStringLiteral("Tagliando|20251010|")};
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral(SYNC_CHILD), {bookPath(), m_url, QString::number(write), when});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const SyncRun run = sync();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(bookLines(), book);
    QCOMPARE(serverLines(), server);
    const SyncRun again = sync();
    QCOMPARE(again.summary.sent + again.summary.received + again.summary.removedHere + again.summary.removedThere, 0);
    QCOMPARE(bookLines(), book);
    QCOMPARE(serverLines(), server);
}

void TestCaldavSync::exportedUidsAreTiedNotDoubled()
{
    // Another program already holds the book's entries, under the UIDs an
    // export gave them.
    QVERIFY(sync().error.isEmpty());
    const auto objects = m_server.objects(m_url);
    const QString otherUrl = m_server.makeCalendar(QStringLiteral("copia%1").arg(m_calendars));
    int copy = 0;
    for (const QByteArray &text : objects)
        QCOMPARE(m_server
                     .request("PUT", otherUrl + QStringLiteral("copia-%1.ics").arg(++copy), text,
                              {{"Content-Type", "text/calendar"}})
                     .status,
                 201);
    m_url = otherUrl;
    const SyncRun run = sync();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.summary.sent + run.summary.received, 0);
    QCOMPARE(bookLines(), kStartBook);
    QCOMPARE(serverLines(), kStartServer);
}

void TestCaldavSync::refusals_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("netrc");
    QTest::addColumn<bool>("privateNetrc");
    QTest::addColumn<QString>("message");

    const QByteArray good
        = QByteArray("machine 127.0.0.1 login ") + Radicale::kUser + " password " + Radicale::kPassword + "\n";
    QTest::newRow("wrong password") << QString() << QByteArray("machine 127.0.0.1 login utente password altra\n")
                                    << true << "ha rifiutato nome utente e password";
    QTest::newRow(".netrc readable by others") << QString() << good << false << "accessibile ad altri utenti";
    QTest::newRow("no login for the host")
        << QString() << QByteArray("machine altro.example login a password b\n") << true << "non ne ha per «127.0.0.1»";
    QTest::newRow("server down") << "down" << good << true << "non risponde";
    QTest::newRow("plain http to another host")
        << "http://example.com/utente/scadenze/" << good << true << "non è cifrato";
    QTest::newRow("password in the address")
        << "http://utente:segreta-di-prova@127.0.0.1:1/utente/scadenze/" << good << true << "contiene una password";
    QTest::newRow("not a calendar") << "missing" << good << true << "non esiste sul server";
}

void TestCaldavSync::refusals()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, netrc);
    QFETCH(bool, privateNetrc);
    QFETCH(QString, message);

    writeNetrc(netrc,
               privateNetrc ? QFile::ReadOwner | QFile::WriteOwner
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (url == QLatin1String("down")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/utente/scadenze/").arg(probe.serverPort());
    } else if (url == QLatin1String("missing")) {
        url = m_url + QStringLiteral("nessuno/");
    } else if (url.isEmpty()) {
        url = m_url;
    }
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    QCOMPARE(syncCommand(bookPath(), url, out, err), 1);
    QVERIFY2(errText.contains(message), qPrintable(errText));
    QVERIFY2(!errText.contains(QLatin1String(Radicale::kPassword)), qPrintable(errText));
    QCOMPARE(bookLines(), kStartBook);
    QVERIFY(m_server.objects(m_url).isEmpty());
}

void TestCaldavSync::oneSyncAtATime()
{
    QLockFile other(syncLockPath(bookPath()));
    QVERIFY(other.tryLock(0));
    const SyncRun refused = sync();
    QVERIFY(refused.summary.busy);
    QVERIFY2(refused.error.contains(QLatin1String("in corso")), qPrintable(refused.error));
    QVERIFY(m_server.objects(m_url).isEmpty());
    other.unlock();
    QVERIFY(sync().error.isEmpty());
    QCOMPARE(serverLines(), kStartServer);
}

void TestCaldavSync::urlIsRemembered()
{
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    QCOMPARE(syncCommand(bookPath(), QString(), out, err), 1);
    QVERIFY2(errText.contains(QLatin1String("Nessun calendario")), qPrintable(errText));

    QCOMPARE(syncCommand(bookPath(), m_url, out, err), 0);
    serverChange(QStringLiteral("add"), {}, QStringLiteral("Tagliando"));
    QCOMPARE(syncCommand(bookPath(), QString(), out, err), 0);
    QVERIFY2(outText.contains(QLatin1String("Ricevute dal server: 1")), qPrintable(outText));
    QVERIFY(bookLines().contains(QLatin1String("Tagliando|2025-10-10|10/10/2025")));
}

void TestCaldavSync::serverFailures_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");

    QTest::newRow("503 answer") << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")
                                << "ha risposto con un errore (503";
    QTest::newRow("no answer") << QByteArray() << "non ha risposto in tempo";
    QTest::newRow("redirect to plain http on another host")
        << QByteArray("HTTP/1.1 301 Moved Permanently\r\nLocation: http://example.com/utente/scadenze/\r\n"
                      "Content-Length: 0\r\n\r\n")
        << "rimanda a un altro indirizzo, rifiutato";
}

void TestCaldavSync::serverFailures()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);

    QVERIFY(sync().error.isEmpty());
    bookChange(QStringLiteral("edit"), QStringLiteral("Bollo auto"), QStringLiteral("Bollo moto"));
    QTcpServer failing;
    QVERIFY(failing.listen(QHostAddress::LocalHost, 0));
    connect(&failing, &QTcpServer::newConnection, &failing, [&failing, answer] {
        QTcpSocket *socket = failing.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
            socket->readAll();
            if (!answer.isEmpty())
                socket->write(answer);
        });
    });
    const QString good = m_url;
    m_url = QStringLiteral("http://127.0.0.1:%1/utente/scadenze/").arg(failing.serverPort());
    const SyncRun run = sync({}, 500);
    QVERIFY2(run.error.contains(message), qPrintable(run.error));

    // Nothing was lost: the edit waits in the book for the real server.
    m_url = good;
    const QStringList edited{kStartBook.at(0), QStringLiteral("Bollo moto|2025-03-14|14/03/2025"), kStartBook.at(2)};
    QCOMPARE(bookLines(), edited);
    QVERIFY(sync().error.isEmpty());
    QVERIFY(serverLines().contains(QLatin1String("Bollo moto|20250314|")));
}

void TestCaldavSync::badCertificateRefused()
{
    Radicale tls;
    const QString started = tls.start(true);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    QCOMPARE(syncCommand(bookPath(), tls.makeCalendar(QStringLiteral("scadenze")), out, err), 1);
    QVERIFY2(errText.contains(QLatin1String("certificato autofirmato")), qPrintable(errText));
    QCOMPARE(bookLines(), kStartBook);
}

void TestCaldavSync::netrcEntries_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");

    const QByteArray file("machine uno.example login anna password prima\n"
                          "machine due.example\n  login \"bruno b\"\n  password \"con spazio \\\" e virgolette\"\n"
                          "default login ospite password libera\n");
    QTest::newRow("its machine") << file << "uno.example" << true << "anna"
                                 << "prima";
    QTest::newRow("quoted words over several lines") << file << "due.example" << true << "bruno b"
                                                     << "con spazio \" e virgolette";
    QTest::newRow("host names ignore case") << file << "UNO.example" << true << "anna"
                                            << "prima";
    QTest::newRow("default for any other host") << file << "tre.example" << true << "ospite"
                                                << "libera";
    QTest::newRow("no default, no entry") << QByteArray("machine uno.example login anna password prima\n")
                                          << "tre.example" << false << QString() << QString();
}

void TestCaldavSync::netrcEntries()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, host);
    QFETCH(bool, found);
    QFETCH(QString, login);
    QFETCH(QString, password);

    writeNetrc(text, QFile::ReadOwner | QFile::WriteOwner);
    Credentials credentials;
    bool present = false;
    QCOMPARE(netrcCredentials(m_home.filePath(QStringLiteral(".netrc")), host, &credentials, &present), QString());
    QCOMPARE(present, found);
    QCOMPARE(credentials.login, login);
    QCOMPARE(credentials.password, password);
}

QTEST_GUILESS_MAIN(TestCaldavSync)
#include "test_caldav_sync.moc"
