/*
 * Tests the window's background sync against a Radicale server started once for the whole run.
 * initTestCase points HOME at a temporary folder, so the .netrc that writeNetrc puts there is the
 * one used for the login, and each case writes it with a right or a wrong password. Each case
 * first binds the book to a fresh calendar with syncCommand, then lets SyncScheduler or
 * BackgroundSync carry changes both ways, and reads the server back with Radicale::objects. The
 * silent-server case uses a bare QTcpServer that accepts connections and never answers.
 */
#include "app/syncscheduler.h"
#include "calendar/backgroundsync.h"
#include "calendar/radicale.h"
#include "cli/synccommand.h"
#include "data/store.h"
#include "data/synclinks.h"
#include "window/harness.h"

#include "data/error.h"
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpServer>
#include <QTextStream>

namespace {

// Gives the text of column 0 of the grid, row by row in the order shown.
QStringList listed(const Harness &harness)
{
    QStringList notes;
    auto *grid = harness.control<QTableView>(Controls::Grid);
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        notes << grid->model()->index(row, 0).data().toString();
    return notes;
}

// Builds one all-day event as iCalendar text with CRLF line ends; start is yyyymmdd, e.g.
// 20010619, filling %2, while uid and summary fill %1 and %3.
QByteArray eventText(const QString &uid, const QString &summary, const QString &start)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Altro programma//IT\r\n"
                          "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20010101T000000Z\r\nDTSTART;VALUE=DATE:%2\r\n"
                          "SUMMARY:%3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(uid, start, summary)
        .toUtf8();
}

} // namespace

// The window with a calendar remembered: what another program puts on the
// server shows up in the list, what is written in the book reaches the
// server, and a failing server is told once.
class TestSyncWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheServerAndTellsAFailureOnce();
    void aChangeDuringASyncIsSyncedRightAfter();
    void closingCancelsASyncThatWaits();

private:
    void writeNetrc(const QByteArray &password);

    // One server for all cases; each case makes a calendar of its own name so their objects don't
    // mix.
    Radicale m_server;
    QTemporaryDir m_home;
};

void TestSyncWindow::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before any sync runs, so the login is read from the temporary home and not the user's.
    qputenv("HOME", m_home.path().toUtf8());
    const QString started = m_server.start();
    // start gives an empty string on success and otherwise the reason it failed.
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void TestSyncWindow::writeNetrc(const QByteArray &password)
{
    QFile netrc(m_home.filePath(QStringLiteral(".netrc")));
    QVERIFY(netrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One netrc entry: the machine, then the login and password the server expects.
    netrc.write(QByteArray("machine 127.0.0.1 login ") + Radicale::kUser + " password " + password + "\n");
    netrc.close();
    QVERIFY(netrc.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

void TestSyncWindow::followsTheServerAndTellsAFailureOnce()
{
    writeNetrc(Radicale::kPassword);
    Harness harness;
    harness.add(QStringLiteral("Bollo auto"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    const QString url = m_server.makeCalendar(QStringLiteral("finestra"));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    // Binds the book to the new calendar and sends Bollo auto; 0 means the sync succeeded.
    QCOMPARE(tivra::syncCommand(harness.bookPath(), url, out, err), 0);

    // 201 means the server created the object, as another client would.
    QCOMPARE(
        m_server
            .request("PUT", url + QStringLiteral("telefono.ics"),
                     eventText(QStringLiteral("tel-1"), QStringLiteral("Dal telefono"), QStringLiteral("20010619")),
                     {{"Content-Type", "text/calendar"}})
            .status,
        201);
    tivra::MainWindow *window = harness.open();
    QVERIFY(harness.loaded);
    // Before the scheduler runs, only the book's own row is listed; the server event is not yet
    // pulled.
    QCOMPARE(listed(harness), QStringList{QStringLiteral("Bollo auto")});
    // Parented to the window, so it goes with it; the error callback records into harness.errors
    // so the test can count messages.
    auto *scheduler = new tivra::SyncScheduler(
        window, harness.bookPath(), [&harness](QWidget *, const QString &text) { harness.errors << text; }, 100);
    scheduler->start();
    // Two rows: Bollo auto from the book and Dal telefono pulled from the server.
    QTRY_COMPARE_WITH_TIMEOUT(listed(harness).size(), 2, 10000);
    QVERIFY(listed(harness).contains(QStringLiteral("Dal telefono")));

    // Written in the book by another program: sent a moment later.
    harness.add(QStringLiteral("Revisione caldaia"), QStringLiteral("20/06/2001"), QStringLiteral("20/06/2001"));
    // Joins every object stored in the calendar, so a SUMMARY can be searched across all of them.
    const auto onServer = [&] {
        QByteArray all;
        for (const QByteArray &object : m_server.objects(url))
            all += object;
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(onServer().contains("SUMMARY:Revisione caldaia"), 10000);

    // The server now refuses the login: told once, however many syncs fail.
    writeNetrc("sbagliata");
    // The change prompts a sync that now fails the login.
    harness.add(QStringLiteral("Tagliando"), QStringLiteral("21/06/2001"), QStringLiteral("21/06/2001"));
    QTRY_COMPARE_WITH_TIMEOUT(harness.errors.size(), 1, 10000);
    harness.add(QStringLiteral("Assicurazione"), QStringLiteral("22/06/2001"), QStringLiteral("22/06/2001"));
    // Leaves time for more failed syncs, which must not add a second message.
    QTest::qWait(1500);
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.first().contains(QLatin1String("rifiutato nome utente e password")),
             qPrintable(harness.errors.first()));
    // The refused sync sent nothing, so Tagliando is absent from the server.
    QVERIFY(!onServer().contains("SUMMARY:Tagliando"));
}

// The background sync asked again while it runs, as the window asks after
// each change: another sync follows at once, without waiting for the timer.
void TestSyncWindow::aChangeDuringASyncIsSyncedRightAfter()
{
    writeNetrc(Radicale::kPassword);
    Harness harness;
    harness.add(QStringLiteral("Bollo auto"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    const QString url = m_server.makeCalendar(QStringLiteral("di-nuovo"));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    QCOMPARE(tivra::syncCommand(harness.bookPath(), url, out, err), 0);

    tivra::BackgroundSync sync(harness.bookPath());
    QSignalSpy finished(&sync, &tivra::BackgroundSync::finished);
    sync.start();
    // Still running right after start, so the second start below arrives while the first sync is
    // under way.
    QVERIFY(sync.isRunning());
    harness.add(QStringLiteral("Durante"), QStringLiteral("20/06/2001"), QStringLiteral("20/06/2001"));
    sync.start();
    // Two finished signals show the second start brought a run of its own once the first ended.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    QVERIFY(!sync.isRunning());
    QByteArray all;
    for (const QByteArray &object : m_server.objects(url))
        all += object;
    QVERIFY(all.contains("SUMMARY:Durante"));
    // A further wait shows no third run follows.
    QTest::qWait(300);
    QCOMPARE(finished.size(), 2);
}

// A server that takes the request and never answers: closing the window
// ends the sync at once, and the next start completes it.
void TestSyncWindow::closingCancelsASyncThatWaits()
{
    writeNetrc(Radicale::kPassword);
    Harness harness;
    harness.add(QStringLiteral("Bollo auto"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    // Each connection is counted and its input drained, but no reply is ever written.
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection()) {
            ++connections;
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        }
    });
    {
        // The block closes the store before the sync opens the book; links remembers the silent
        // server's address in one transaction.
        tivra::Store store;
        QVERIFY(!store.open(harness.bookPath(), QStringLiteral("Appunti")).isError());
        tivra::SyncLinks links(store);
        QVERIFY(!store.begin().isError());
        // Port 0 in listen gave a free port, which serverPort now reports.
        QVERIFY(!links.remember(QStringLiteral("http://127.0.0.1:%1/utente/muto/").arg(silent.serverPort())).isError());
        QVERIFY(!store.commit().isError());
    }
    auto *sync = new tivra::BackgroundSync(harness.bookPath());
    sync->start();
    // Waits until the sync has actually sent its request and is waiting for the answer.
    QTRY_VERIFY_WITH_TIMEOUT(connections > 0, 5000);
    QElapsedTimer closing;
    closing.start();
    // Deleting the sync must cancel it; the check below requires this to take under 2 seconds.
    delete sync;
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));

    // Nothing lost, and the next sync is not kept out by the first.
    const QString url = m_server.makeCalendar(QStringLiteral("dopo"));
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    // Bollo auto reaching the new calendar shows the cancelled sync lost no row and left the book
    // usable.
    QCOMPARE(tivra::syncCommand(harness.bookPath(), url, out, err), 0);
    QByteArray all;
    for (const QByteArray &object : m_server.objects(url))
        all += object;
    QVERIFY(all.contains("SUMMARY:Bollo auto"));
}

QTEST_MAIN(TestSyncWindow)
#include "test_sync_window.moc"
