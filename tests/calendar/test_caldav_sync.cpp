#include "calendar/caldavclient.h"
#include "calendar/eventmapping.h"
#include "calendar/netrc.h"
#include "calendar/synchronizer.h"
#include "cli/synccommand.h"
#include "data/filters.h"
#include "data/store.h"
#include "data/synclinks.h"
#include "data/uidtable.h"
#include "radicale.h"

#include "data/error.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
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

    void cutAnswerIsNoAnswer_data();
    void cutAnswerIsNoAnswer();
    void addressMustBeACalendar_data();
    void addressMustBeACalendar();
    void missingBookIsMade();
    void rowNumberReusedAfterADeletion_data();
    void rowNumberReusedAfterADeletion();
    void uidAlreadyOnTheServer_data();
    void uidAlreadyOnTheServer();
    void editInTheBookDuringTheSync();
    void editsKeepWhatOthersAdded_data();
    void editsKeepWhatOthersAdded();
    void linkedEventTurnedIntoAFormTheBookCannotHold();
    void cutTextListed();
    void twoBooksAndAPhoneConverge_data();
    void twoBooksAndAPhoneConverge();
    void cutAnswersAndKillsConverge_data();
    void cutAnswersAndKillsConverge();

private:
    QString bookPath() const { return m_folder.filePath(QStringLiteral("libro.db")); }
    void makeBook(const QStringList &lines);
    QStringList bookLines();
    QStringList serverLines();
    QString pathOf(const QString &summary);
    void editOnServer(const QString &summary, const QString &newSummary);
    void writeNetrc(const QByteArray &text, QFile::Permissions permissions);
    SyncRun sync(const SyncOptions &options = {}, int timeout = 30000);
    SyncRun syncBook(const QString &path, const QString &url, const SyncOptions &options = {}, int timeout = 30000);
    QStringList serverEntries();
    void putOnServer(const QString &name, const QByteArray &text, int status = 201);
    void bookChange(const QString &action, const QString &note, const QString &newNote);
    void serverChange(const QString &action, const QString &summary, const QString &newSummary);

    // Both servers, and a book on one of them.
    void useServer(const QString &name);
    QStringList linesOf(const QString &path);
    QString home(const QString &name);

    Radicale m_server;
    Radicale m_xandikos;
    Radicale *m_current = &m_server;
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
    const QString other = m_xandikos.startXandikos();
    QVERIFY2(other.isEmpty(), qPrintable(other));
}

void TestCaldavSync::init()
{
    m_current = &m_server;
    writeNetrc(QByteArray("machine 127.0.0.1 login ") + Radicale::kUser + " password " + Radicale::kPassword + "\n",
               QFile::ReadOwner | QFile::WriteOwner);
    m_url = m_current->makeCalendar(QStringLiteral("scadenze%1").arg(++m_calendars));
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

void TestCaldavSync::useServer(const QString &name)
{
    m_current = name == QLatin1String("xandikos") ? &m_xandikos : &m_server;
    m_url = m_current->makeCalendar(QStringLiteral("scadenze%1").arg(++m_calendars));
}

QString TestCaldavSync::home(const QString &name)
{
    const Radicale &server = name == QLatin1String("xandikos") ? m_xandikos : m_server;
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(server.home());
}

QStringList TestCaldavSync::bookLines()
{
    return linesOf(bookPath());
}

QStringList TestCaldavSync::linesOf(const QString &path)
{
    Store store;
    if (store.open(path, QStringLiteral("Appunti"), Store::OpenMode::ReadOnly).isError())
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
    for (const QByteArray &object : m_current->objects(m_url))
        lines += eventLines(object);
    lines.sort();
    return lines;
}

QString TestCaldavSync::pathOf(const QString &summary)
{
    const auto objects = m_current->objects(m_url);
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
    QByteArray text = m_current->request("GET", path).body;
    text.replace(("SUMMARY:" + summary).toUtf8(), ("SUMMARY:" + newSummary).toUtf8());
    const int status = m_current->request("PUT", path, text, {{"Content-Type", "text/calendar"}}).status;
    QVERIFY2(status == 201 || status == 204, qPrintable(QString::number(status)));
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
        QCOMPARE(m_current->request("DELETE", pathOf(summary)).status, 200);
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
    return syncBook(bookPath(), m_url, given, timeout);
}

SyncRun TestCaldavSync::syncBook(const QString &path, const QString &url, const SyncOptions &given, int timeout)
{
    SyncRun run;
    Store store;
    if (const Error error = store.open(path, QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly);
        error.isError()) {
        run.error = error.text();
        return run;
    }
    CalDavClient client{QUrl(url)};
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
    const auto objects = m_current->objects(m_url);
    // A sync with nothing to do leaves the book's file alone: the window
    // syncs after each write to it and would otherwise never stop.
    const QDateTime written = QFileInfo(bookPath()).fileTime(QFileDevice::FileModificationTime);
    QTest::qWait(20);

    const SyncRun second = sync();
    QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
    QCOMPARE(second.summary.sent + second.summary.received + second.summary.removedHere + second.summary.removedThere,
             0);
    QCOMPARE(m_current->objects(m_url), objects);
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
    const auto objects = m_current->objects(m_url);
    const SyncRun again = sync();
    QVERIFY(again.error.isEmpty());
    QCOMPARE(again.summary.sent + again.summary.received + again.summary.removedHere + again.summary.removedThere, 0);
    QCOMPARE(m_current->objects(m_url), objects);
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
        QCOMPARE(m_current->request("PUT", m_url + name, text, {{"Content-Type", "text/calendar"}}).status, 201);
    const auto before = m_current->objects(m_url);

    for (int round = 0; round < 2; ++round) {
        const SyncRun run = sync();
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.summary.leftOnServer, 3);
        QCOMPARE(run.notices.filter(QStringLiteral("lasciato sul server")).size(), 3);
        QCOMPARE(bookLines(), kStartBook);
    }
    const auto after = m_current->objects(m_url);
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
    const auto objects = m_current->objects(m_url);
    const QString otherUrl = m_current->makeCalendar(QStringLiteral("copia%1").arg(m_calendars));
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
    QVERIFY(m_current->objects(m_url).isEmpty());
}

void TestCaldavSync::oneSyncAtATime()
{
    QLockFile other(syncLockPath(bookPath()));
    QVERIFY(other.tryLock(0));
    const SyncRun refused = sync();
    QVERIFY(refused.summary.busy);
    QVERIFY2(refused.error.contains(QLatin1String("in corso")), qPrintable(refused.error));
    QVERIFY(m_current->objects(m_url).isEmpty());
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

QStringList TestCaldavSync::serverEntries()
{
    QStringList notes;
    for (const QString &line : serverLines())
        notes << line.section(QLatin1Char('|'), 0, 0);
    notes.sort();
    return notes;
}

void TestCaldavSync::putOnServer(const QString &name, const QByteArray &text, int status)
{
    QCOMPARE(m_current->request("PUT", m_url + name, text, {{"Content-Type", "text/calendar"}}).status, status);
}

void TestCaldavSync::cutAnswerIsNoAnswer_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<bool>("chunked");
    QTest::newRow("an event read again after a 412") << QByteArray("GET") << false;
    QTest::newRow("an event in chunks") << QByteArray("GET") << true;
    QTest::newRow("the listing") << QByteArray("PROPFIND") << false;
    QTest::newRow("a multiget") << QByteArray("REPORT") << false;
}

// An answer whose body stops short of its length: the start of the text is
// not taken for the whole.
void TestCaldavSync::cutAnswerIsNoAnswer()
{
    QFETCH(QByteArray, verb);
    QFETCH(bool, chunked);
    const QByteArray event = eventText(QStringLiteral("u-1"), QStringLiteral("Bollo auto"), QStringLiteral("20250314"));
    const QByteArray body = verb == "GET"
        ? event
        : "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\"><response><href>/c/u-1.ics</href><propstat><prop>"
          "<getetag>\"1\"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>";
    const QByteArray status = verb == "GET" ? "200 OK" : "207 Multi-Status";
    QTcpServer cutting;
    QVERIFY(cutting.listen(QHostAddress::LocalHost, 0));
    connect(&cutting, &QTcpServer::newConnection, &cutting, [&] {
        QTcpSocket *socket = cutting.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, body, status, chunked] {
            socket->readAll();
            const QByteArray part = body.left(body.size() * 2 / 3);
            if (chunked)
                socket->write("HTTP/1.1 " + status + "\r\nTransfer-Encoding: chunked\r\nETag: \"1\"\r\n\r\n"
                              + QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
            else
                socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
                              + "\r\nETag: \"1\"\r\n\r\n" + part);
            socket->flush();
            socket->disconnectFromHost();
        });
    });
    CalDavClient client{QUrl(QStringLiteral("http://127.0.0.1:%1/c/").arg(cutting.serverPort()))};
    client.setTimeout(5000);
    if (verb == "GET") {
        const DavReply reply = client.get(QStringLiteral("/c/u-1.ics"));
        QVERIFY(reply.failed());
        QVERIFY(!reply.fatal);
        QVERIFY2(reply.error.contains(QStringLiteral("si è interrotta")), qPrintable(reply.error));
        QVERIFY(reply.body.isEmpty());
    } else {
        QList<DavResource> resources;
        const QString error
            = verb == "PROPFIND" ? client.list(&resources) : client.fetch({QStringLiteral("/c/u-1.ics")}, &resources);
        QVERIFY2(error.contains(QStringLiteral("si è interrotta")), qPrintable(error));
    }
}

void TestCaldavSync::addressMustBeACalendar_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    QTest::newRow("Radicale: the user's home") << "radicale"
                                               << "home"
                                               << "Calendari trovati";
    QTest::newRow("Xandikos: the principal") << "xandikos"
                                             << "/user/"
                                             << "Calendari trovati";
    QTest::newRow("Xandikos: the calendar home") << "xandikos"
                                                 << "home"
                                                 << "Calendari trovati";
    QTest::newRow("Xandikos: an address book") << "xandikos"
                                               << "/user/contacts/addressbook/"
                                               << "è una rubrica";
}

void TestCaldavSync::addressMustBeACalendar()
{
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, message);

    useServer(server);
    const QString address = path == QLatin1String("home")
        ? home(server)
        : QStringLiteral("http://127.0.0.1:%1%2").arg(m_current->port()).arg(path);
    // What the address holds, by name.
    const auto names = [&] {
        static const QRegularExpression href(QStringLiteral("<(?:\\w+:)?href>([^<]*)</(?:\\w+:)?href>"));
        QStringList found;
        const QByteArray listing = m_current->request("PROPFIND", address, {}, {{"Depth", "1"}}).body;
        for (auto match = href.globalMatch(QString::fromUtf8(listing)); match.hasNext();)
            found << match.next().captured(1);
        found.sort();
        return found;
    };
    const QStringList before = names();
    QVERIFY(!before.isEmpty());
    for (int run = 0; run < 2; ++run) {
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        QCOMPARE(syncCommand(bookPath(), address, out, err), 1);
        QVERIFY2(errText.contains(message), qPrintable(errText));
        if (message == QLatin1String("Calendari trovati"))
            QVERIFY2(errText.contains(m_url), qPrintable(errText));
    }
    QCOMPARE(bookLines(), kStartBook);
    QCOMPARE(names(), before);
    // Nothing remembered: the next run without an address has none.
    Store store;
    QVERIFY(!store.open(bookPath(), QStringLiteral("Appunti"), Store::OpenMode::ReadOnly).isError());
    SyncLinks links(store);
    QString remembered;
    QVERIFY(!links.url(&remembered).isError());
    QCOMPARE(remembered, QString());
}

void TestCaldavSync::missingBookIsMade()
{
    putOnServer(QStringLiteral("telefono.ics"),
                eventText(QStringLiteral("tel-1"), QStringLiteral("Dal telefono"), QStringLiteral("20251010")));
    const QString path = m_folder.filePath(QStringLiteral("nuova/cartella/libro.db"));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    QCOMPARE(syncCommand(path, home(QStringLiteral("radicale")), out, err), 1);
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(syncCommand(path, m_url, out, err), 0);
    QCOMPARE(linesOf(path), QStringList{QStringLiteral("Dal telefono|2025-10-10|10/10/2025")});
}

void TestCaldavSync::rowNumberReusedAfterADeletion_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("Radicale") << "radicale";
    QTest::newRow("Xandikos") << "xandikos";
}

void TestCaldavSync::rowNumberReusedAfterADeletion()
{
    QFETCH(QString, server);
    useServer(server);
    QVERIFY(sync().error.isEmpty());
    putOnServer(QStringLiteral("telefono.ics"),
                eventText(QStringLiteral("tel-1"), QStringLiteral("Dal telefono"), QStringLiteral("20251010")));
    QVERIFY(sync().error.isEmpty());
    QVERIFY(bookLines().contains(QStringLiteral("Dal telefono|2025-10-10|10/10/2025")));

    // The received entry is the last row: a new entry takes its row number.
    bookChange(QStringLiteral("delete"), QStringLiteral("Dal telefono"), {});
    bookChange(QStringLiteral("add"), {}, QStringLiteral("Revisione caldaia"));
    const SyncRun run = sync();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.summary.removedThere, 1);
    QVERIFY(!m_current->objects(m_url).contains(QUrl(m_url).path() + QStringLiteral("telefono.ics")));
    const QStringList expected = kStartServer + QStringList{QStringLiteral("Revisione caldaia|20251010|")};
    QCOMPARE(serverLines(), expected);
    const SyncRun again = sync();
    QCOMPARE(again.summary.sent + again.summary.received + again.summary.removedHere + again.summary.removedThere, 0);
    QCOMPARE(serverLines(), expected);
}

void TestCaldavSync::uidAlreadyOnTheServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("Radicale: 409") << "radicale";
    QTest::newRow("Xandikos: no-uid-conflict") << "xandikos";
}

void TestCaldavSync::uidAlreadyOnTheServer()
{
    QFETCH(QString, server);
    useServer(server);
    // While the sync runs, another client stores the book's entry under
    // another name and the UID the book would give it.
    Deadline bollo;
    bollo.rowid = 2;
    bollo.note = QStringLiteral("Bollo auto");
    bollo.data = QStringLiteral("2025-03-14");
    bollo.ricorre = QStringLiteral("14/03/2025");
    SyncOptions options;
    options.beforeApply = [&] {
        putOnServer(QStringLiteral("altro-nome.ics"),
                    eventText(UidTable::derivedUid(bollo.rowid, bollo), QStringLiteral("Bollo auto"),
                              QStringLiteral("20250314")));
    };
    const SyncRun run = sync(options);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(bookLines(), kStartBook);
    QCOMPARE(serverLines(), kStartServer);
    const SyncRun again = sync();
    QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
    QCOMPARE(again.summary.sent + again.summary.received, 0);
    QCOMPARE(serverLines(), kStartServer);
}

void TestCaldavSync::editInTheBookDuringTheSync()
{
    QVERIFY(sync().error.isEmpty());
    editOnServer(QStringLiteral("Bollo auto"), QStringLiteral("Bollo rinviato"));
    SyncOptions options;
    options.beforeApply
        = [&] { bookChange(QStringLiteral("edit"), QStringLiteral("Bollo auto"), QStringLiteral("Bollo pagato")); };
    const SyncRun run = sync(options);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.summary.postponed, 1);
    QVERIFY2(bookLines().contains(QStringLiteral("Bollo pagato|2025-03-14|14/03/2025")),
             qPrintable(bookLines().join(QLatin1Char('\n'))));

    // The next run sees an edit on both sides and keeps both.
    const SyncRun next = sync();
    QCOMPARE(next.summary.conflicts, 1);
    QVERIFY(bookLines().contains(QStringLiteral("Bollo pagato|2025-03-14|14/03/2025")));
    QVERIFY(bookLines().contains(QStringLiteral("Bollo rinviato|2025-03-14|14/03/2025")));
}

void TestCaldavSync::editsKeepWhatOthersAdded_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QList<QByteArrayList>>("changed"); // lines before and after

    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefono//IT\r\n";
    const QByteArray zone = "BEGIN:VTIMEZONE\r\nTZID:Europe/Rome\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                            "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const QByteArray timed = head + zone
        + "BEGIN:VEVENT\r\nUID:tel-2\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Rome:20251010T100000\r\n"
          "DTEND;TZID=Europe/Rome:20251010T110000\r\nSUMMARY:Dentista\r\nDESCRIPTION:Portare le lastre\r\n"
          "LOCATION:Via Roma 3\r\nCATEGORIES:salute\r\nX-TELEFONO-COLORE:rosso\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
          "DESCRIPTION:Dentista\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const QByteArray days = head
        + "BEGIN:VEVENT\r\nUID:tel-3\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;VALUE=DATE:20251010\r\n"
          "DTEND;VALUE=DATE:20251013\r\nSUMMARY:Dentista\r\nDESCRIPTION:Tre giorni\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const QByteArray todo = head
        + "BEGIN:VTODO\r\nUID:tel-4\r\nDTSTAMP:20250101T000000Z\r\nDUE;VALUE=DATE:20251010\r\nSUMMARY:Dentista\r\n"
          "PRIORITY:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    for (const char *server : {"radicale", "xandikos"}) {
        QTest::addRow("%s: timed event with alarm, note edited", server)
            << server << timed << "note" << QList<QByteArrayList>{{"SUMMARY:Dentista", "SUMMARY:Dentista nuovo"}};
        QTest::addRow("%s: timed event, date edited", server)
            << server << timed << "date"
            << QList<QByteArrayList>{
                   {"DTSTART;TZID=Europe/Rome:20251010T100000", "DTSTART;TZID=Europe/Rome:20251011T100000"},
                   {"DTEND;TZID=Europe/Rome:20251010T110000", "DTEND;TZID=Europe/Rome:20251011T110000"}};
        QTest::addRow("%s: three-day event, note edited", server)
            << server << days << "note" << QList<QByteArrayList>{{"SUMMARY:Dentista", "SUMMARY:Dentista nuovo"}};
        QTest::addRow("%s: to-do, date edited", server)
            << server << todo << "date"
            << QList<QByteArrayList>{{"DUE;VALUE=DATE:20251010", "DUE;VALUE=DATE:20251011"}};
    }
}

void TestCaldavSync::editsKeepWhatOthersAdded()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, event);
    QFETCH(QString, edit);
    QFETCH(QList<QByteArrayList>, changed);

    useServer(server);
    putOnServer(QStringLiteral("telefono.ics"), event);
    QVERIFY(sync().error.isEmpty());
    const QString path = QUrl(m_url).path() + QStringLiteral("telefono.ics");
    const QByteArray before = m_current->request("GET", path).body;

    Store store;
    QVERIFY(!store.open(bookPath(), QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly).isError());
    PagePosition position;
    QList<Deadline> rows;
    QVERIFY(!store.fetch(wholeTable(), SortOrder::Natural, &position, 100, &rows).isError());
    Deadline row = rows.last();
    QCOMPARE(row.note, QStringLiteral("Dentista"));
    if (edit == QLatin1String("note"))
        QVERIFY(!store.setNote(&row, QStringLiteral("Dentista nuovo")).isError());
    else
        QVERIFY(!store.setDate(&row, QStringLiteral("11/10/2025")).isError());
    const SyncRun run = sync();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.summary.sent, 1);

    QByteArray expected = before;
    for (const QByteArrayList &pair : changed) {
        QVERIFY2(expected.contains(pair.at(0) + "\r\n"), before.constData());
        expected.replace(pair.at(0) + "\r\n", pair.at(1) + "\r\n");
    }
    QCOMPARE(m_current->request("GET", path).body, expected);
}

void TestCaldavSync::linkedEventTurnedIntoAFormTheBookCannotHold()
{
    const QString other = m_folder.filePath(QStringLiteral("altro.db"));
    QFile::remove(other);
    QVERIFY(!Store().open(other, QStringLiteral("Appunti")).isError());
    QVERIFY(sync().error.isEmpty());
    QVERIFY(syncBook(other, m_url).error.isEmpty());
    QCOMPARE(linesOf(other), kStartBook);

    // The phone makes the monthly entry weekly, with an exception.
    const QString path = pathOf(QStringLiteral("Affitto"));
    QByteArray text = m_current->request("GET", path).body;
    text.replace("RRULE:FREQ=MONTHLY;BYMONTHDAY=5", "RRULE:FREQ=WEEKLY\r\nEXDATE;VALUE=DATE:20250312");
    QCOMPARE(m_current->request("PUT", path, text, {{"Content-Type", "text/calendar"}}).status, 201);
    const QByteArray stored = m_current->request("GET", path).body;

    const QStringList left{kStartBook.at(1), kStartBook.at(2)};
    for (const QString &book : {bookPath(), other}) {
        const SyncRun run = syncBook(book, m_url);
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.notices
                     .filter(QStringLiteral("cambiata altrove in una forma che l'archivio non può tenere: "
                                            "resta sul server"))
                     .size(),
                 1);
        QCOMPARE(linesOf(book), left);
    }
    for (const QString &book : {bookPath(), other}) {
        const SyncRun again = syncBook(book, m_url);
        QCOMPARE(again.summary.sent + again.summary.received + again.summary.removedHere + again.summary.removedThere,
                 0);
        QCOMPARE(linesOf(book), left);
    }
    QCOMPARE(m_current->request("GET", path).body, stored);
}

void TestCaldavSync::cutTextListed()
{
    const QString longSummary = QStringLiteral("Riunione condominiale per il rifacimento della facciata nord "
                                               "con preventivi");
    putOnServer(QStringLiteral("lunga.ics"),
                eventText(QStringLiteral("tel-5"), longSummary, QStringLiteral("20251010")));
    const SyncRun run = sync();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.notices.filter(QStringLiteral("accorciata")).size(), 1);
    const QString cut = cutToLength(longSummary, kMaxNoteLength);
    QVERIFY(bookLines().contains(cut + QStringLiteral("|2025-10-10|10/10/2025")));

    // A date edit in the book sends the date, not the cut.
    Store store;
    QVERIFY(!store.open(bookPath(), QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly).isError());
    PagePosition position;
    QList<Deadline> rows;
    QVERIFY(!store.fetch(wholeTable(), SortOrder::Natural, &position, 100, &rows).isError());
    for (Deadline row : rows) {
        if (row.note == cut)
            QVERIFY(!store.setDate(&row, QStringLiteral("12/10/2025")).isError());
    }
    QVERIFY(sync().error.isEmpty());
    QVERIFY2(serverLines().contains(longSummary + QStringLiteral("|20251012|")),
             qPrintable(serverLines().join(QLatin1Char('\n'))));
}

void TestCaldavSync::twoBooksAndAPhoneConverge_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("Radicale") << "radicale";
    QTest::newRow("Xandikos") << "xandikos";
}

void TestCaldavSync::twoBooksAndAPhoneConverge()
{
    QFETCH(QString, server);
    useServer(server);
    const QString other = m_folder.filePath(QStringLiteral("altro.db"));
    QFile::remove(other);
    QVERIFY(!Store().open(other, QStringLiteral("Appunti")).isError());
    QVERIFY(sync().error.isEmpty());
    QVERIFY(syncBook(other, m_url).error.isEmpty());

    const auto change = [&](const QString &book, const QString &action, const QString &note, const QString &newNote) {
        const QString kept = m_folder.filePath(QStringLiteral("libro.db"));
        if (book == kept) {
            bookChange(action, note, newNote);
            return;
        }
        QVERIFY(QFile::rename(kept, kept + QStringLiteral(".da-parte")));
        QVERIFY(QFile::rename(book, kept));
        bookChange(action, note, newNote);
        QVERIFY(QFile::rename(kept, book));
        QVERIFY(QFile::rename(kept + QStringLiteral(".da-parte"), kept));
    };
    // Adds, edits and deletes on the three, one entry edited on two of
    // them, and the phone makes a yearly entry weekly.
    change(bookPath(), QStringLiteral("edit"), QStringLiteral("Bollo auto"), QStringLiteral("Bollo pagato"));
    change(other, QStringLiteral("edit"), QStringLiteral("Bollo auto"), QStringLiteral("Bollo rinviato"));
    change(other, QStringLiteral("add"), {}, QStringLiteral("Tagliando"));
    change(bookPath(), QStringLiteral("delete"), QStringLiteral("Affitto"), {});
    putOnServer(QStringLiteral("telefono.ics"),
                eventText(QStringLiteral("tel-7"), QStringLiteral("Dal telefono"), QStringLiteral("20251012")));
    const QString birthday = pathOf(QStringLiteral("Compleanno Anna"));
    QByteArray text = m_current->request("GET", birthday).body;
    text.replace("RRULE:FREQ=YEARLY;BYMONTHDAY=21;BYMONTH=6", "RRULE:FREQ=WEEKLY");
    QVERIFY(m_current->request("PUT", birthday, text, {{"Content-Type", "text/calendar"}}).status < 300);

    for (int round = 0; round < 2; ++round) {
        for (const QString &book : {bookPath(), other}) {
            const SyncRun run = syncBook(book, m_url);
            QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        }
    }
    const QStringList expected{
        QStringLiteral("Bollo pagato|2025-03-14|14/03/2025"), QStringLiteral("Bollo rinviato|2025-03-14|14/03/2025"),
        QStringLiteral("Dal telefono|2025-10-12|12/10/2025"), QStringLiteral("Tagliando|2025-10-10|10/10/2025")};
    QCOMPARE(bookLines(), expected);
    QCOMPARE(linesOf(other), expected);
    QCOMPARE(
        serverEntries(),
        (QStringList{QStringLiteral("Bollo pagato"), QStringLiteral("Bollo rinviato"),
                     QStringLiteral("Compleanno Anna"), QStringLiteral("Dal telefono"), QStringLiteral("Tagliando")}));
}

void TestCaldavSync::cutAnswersAndKillsConverge_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("seed");
    QTest::newRow("Radicale") << "radicale" << 7;
    QTest::newRow("Xandikos") << "xandikos" << 11;
}

void TestCaldavSync::cutAnswersAndKillsConverge()
{
    QFETCH(QString, server);
    QFETCH(int, seed);
    useServer(server);

    const QString calm = m_folder.filePath(QStringLiteral("calmo"));
    QFile::remove(calm);
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.start(QStringLiteral(PYTHON),
                {QStringLiteral(CUT_PROXY), QString::number(m_current->port()), QString::number(seed),
                 QStringLiteral("0.15"), calm});
    QVERIFY(proxy.waitForReadyRead(10000));
    const int proxyPort = proxy.readLine().trimmed().toInt();
    QVERIFY(proxyPort > 0);
    const QString direct = m_url;
    const QString through = QStringLiteral("http://127.0.0.1:%1%2").arg(proxyPort).arg(QUrl(m_url).path());

    // The book changes only its own entries (L), the server only its own
    // (S), so that the end state is known: no entry changes on both sides.
    QStringList expected{QStringLiteral("Affitto"), QStringLiteral("Bollo auto"), QStringLiteral("Compleanno Anna")};
    QStringList ownBook = expected, ownServer;
    int made = 0, killed = 0, failed = 0;
    QStringList log;
    QRandomGenerator random{quint32(seed)};
    for (int round = 0; round < 8; ++round) {
        for (int change = 0; change < 3; ++change) {
            const int what = int(random.bounded(3));
            if (what == 0 || ownBook.isEmpty()) {
                const QString note = QStringLiteral("L%1").arg(++made);
                bookChange(QStringLiteral("add"), {}, note);
                log << QStringLiteral("add %1").arg(note);
                ownBook << note;
                expected << note;
            } else if (what == 1) {
                const QString note = ownBook.takeAt(int(random.bounded(ownBook.size())));
                const QString edited = QStringLiteral("L%1").arg(++made);
                bookChange(QStringLiteral("edit"), note, edited);
                log << QStringLiteral("edit %1 %2").arg(note, edited);
                ownBook << edited;
                expected.replace(expected.indexOf(note), edited);
            } else {
                // The last row goes, so the next add takes its row number.
                const QString note = ownBook.takeLast();
                bookChange(QStringLiteral("delete"), note, {});
                log << QStringLiteral("delete %1").arg(note);
                expected.removeOne(note);
            }
        }
        m_url = direct;
        for (int change = 0; change < 2; ++change) {
            const QStringList onServer = serverEntries();
            QStringList mine;
            for (const QString &note : std::as_const(ownServer)) {
                if (onServer.contains(note))
                    mine << note;
            }
            const int what = int(random.bounded(3));
            if (what == 0 || mine.isEmpty()) {
                const QString note = QStringLiteral("S%1").arg(++made);
                putOnServer(QStringLiteral("s%1.ics").arg(made),
                            eventText(QStringLiteral("s-%1").arg(made), note, QStringLiteral("20251010")));
                ownServer << note;
                expected << note;
            } else if (what == 1) {
                const QString &note = mine.at(int(random.bounded(mine.size())));
                const QString edited = QStringLiteral("S%1").arg(++made);
                editOnServer(note, edited);
                ownServer.replace(ownServer.indexOf(note), edited);
                expected.replace(expected.indexOf(note), edited);
            } else {
                const QString &note = mine.at(int(random.bounded(mine.size())));
                QVERIFY(m_current->request("DELETE", pathOf(note)).status < 300);
                ownServer.removeOne(note);
                expected.removeOne(note);
            }
        }
        m_url = through;
        if (round % 3 == 2) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.setStandardOutputFile(QProcess::nullDevice());
            child.start(QStringLiteral(SYNC_CHILD),
                        {bookPath(), through, QString::number(1 + random.bounded(3)), QStringLiteral("after")});
            QVERIFY(child.waitForFinished(30000));
            killed += child.exitStatus() == QProcess::CrashExit ? 1 : 0;
            log << QStringLiteral("round %1: killed").arg(round);
        } else {
            const SyncRun cut = sync({}, 3000);
            failed += cut.error.isEmpty() ? 0 : 1;
            log << QStringLiteral("round %1: %2 %3").arg(round).arg(cut.error, cut.notices.join(QLatin1Char(';')));
        }
    }
    QVERIFY2(failed > 0, "the proxy cut no answer");

    // Two clean runs through the same address and the two sides agree.
    QFile calmFile(calm);
    QVERIFY(calmFile.open(QIODevice::WriteOnly));
    calmFile.close();
    for (int run = 0; run < 2; ++run) {
        const SyncRun clean = sync();
        QVERIFY2(clean.error.isEmpty(), qPrintable(clean.error));
        log << QStringLiteral("clean: %1").arg(clean.notices.join(QLatin1Char(';')));
    }
    expected.sort();
    QStringList notes;
    for (const QString &line : bookLines())
        notes << line.section(QLatin1Char('|'), 0, 0);
    notes.sort();
    m_url = direct;
    QVERIFY2(notes == expected,
             qPrintable(notes.join(QLatin1Char(' ')) + QStringLiteral(" / ") + expected.join(QLatin1Char(' '))
                        + QLatin1Char('\n') + log.join(QLatin1Char('\n'))));
    QCOMPARE(serverEntries(), expected);
    proxy.kill();
    proxy.waitForFinished();
    qInfo("killed %d times, %d runs cut short", killed, failed);
}

QTEST_GUILESS_MAIN(TestCaldavSync)
#include "test_caldav_sync.moc"
