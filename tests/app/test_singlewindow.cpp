/*
 * Tests that one window serves each book: windowServiceName derives a bus name from a data folder,
 * and claimWindow registers a window under that name on a given D-Bus connection. A private
 * dbus-daemon, kept in m_bus for the whole run, is the bus of every case, so names never meet
 * those of a desktop session. Each case opens its own named connection and disconnects it at the
 * end, which releases the names it holds. The hand-over case runs the real program as a second
 * process on the same book and checks what the first window shows afterwards.
 */
#include "app/singlewindow.h"
#include "harness.h"
#include "privatebus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tivra;

class TestSingleWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void namePerBook();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void otherBookIsNotHandedOver();
    void noBusOpensAlone();

private:
    // Held by unique_ptr so the daemon starts in initTestCase and stops when the test object is
    // destroyed.
    std::unique_ptr<PrivateBus> m_bus;
};

void TestSingleWindow::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    // An empty address means the daemon never came up, and every later case would be meaningless.
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
}

void TestSingleWindow::namePerBook()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a/DurirOvaru"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b/DurirOvaru"))));
    // A symbolic link to folder a, used to check that a link gives the same name as its target.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("a/DurirOvaru")), dir.filePath(QStringLiteral("link"))));
    const QString name = windowServiceName(dir.filePath(QStringLiteral("a/DurirOvaru")));
    // A dot, a trailing slash, a detour through .. and the link must all give the same name as the
    // plain path, while a different folder gives a different one.
    QCOMPARE(windowServiceName(dir.filePath(QStringLiteral("a/./DurirOvaru/"))), name);
    QCOMPARE(windowServiceName(dir.filePath(QStringLiteral("b/../a/DurirOvaru"))), name);
    QCOMPARE(windowServiceName(dir.filePath(QStringLiteral("link"))), name);
    QVERIFY(windowServiceName(dir.filePath(QStringLiteral("b/DurirOvaru"))) != name);
    // A book not made yet has a name too, and the same once made.
    const QString later = windowServiceName(dir.filePath(QStringLiteral("c/DurirOvaru")));
    // The folder is made only after its name was taken; the name must not change once it exists.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("c/DurirOvaru"))));
    QCOMPARE(windowServiceName(dir.filePath(QStringLiteral("c/DurirOvaru"))), later);

    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("names"));
    // The name must be one the bus accepts, so it is registered and released again on a real
    // connection.
    QVERIFY(bus.interface()->registerService(name).isValid());
    QVERIFY(bus.interface()->unregisterService(name).isValid());
    QDBusConnection::disconnectFromBus(QStringLiteral("names"));
}

void TestSingleWindow::secondStartHandsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("upcomingFirst"); // the running window shows "Prossimi"
    QTest::addColumn<QDate>("shownDay");
    QTest::addColumn<QString>("caption");
    // The harness window shows 19/06/2001 before the hand-over, so passing the next day must move
    // it.
    QTest::newRow("with a day: the window picks it")
        << QStringList{"--giorno", "20/06/2001"} << false << QDate(2001, 6, 20) << "Scadenze del 20/06/2001";
    // A day outside June 2001 gives a caption with ( Mensile ) appended.
    QTest::newRow("with a day of another month") << QStringList{"--giorno", "05/03/2002"} << false << QDate(2002, 3, 5)
                                                 << "Scadenze del 05/03/2002  ( Mensile )";
    QTest::newRow("with a day, from the upcoming view")
        << QStringList{"--giorno", "20/06/2001"} << true << QDate(2001, 6, 20) << "Scadenze del 20/06/2001";
    // Without --giorno the running window stays on 19/06/2001.
    QTest::newRow("without a day: the window keeps its day")
        << QStringList{} << false << QDate(2001, 6, 19) << "Scadenze del 19/06/2001";
}

// The running window is this test's; the second start is the real program,
// on the same book reached through a link, and on the test's private bus.
void TestSingleWindow::secondStartHandsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, upcomingFirst);
    QFETCH(QDate, shownDay);
    QFETCH(QString, caption);
    Harness harness;
    // Each add takes the note, the date and the key as stored; the third entry has the key 05.
    harness.add(QStringLiteral("oggi"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.add(QStringLiteral("domani"), QStringLiteral("20/06/2001"), QStringLiteral("20/06/2001"));
    harness.add(QStringLiteral("il cinque"), QStringLiteral("05/01/2001"), QStringLiteral("05"));
    MainWindow *window = harness.open();
    QVERIFY(harness.loaded);
    if (upcomingFirst)
        harness.click(Controls::Upcoming);
    // The folder holding the book is what claimWindow and windowServiceName work on.
    const QString folder = QFileInfo(harness.bookPath()).absolutePath();
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("first"));
    // The empty QDate passed last means no day to show for this first claim.
    QCOMPARE(claimWindow(bus, folder, window, {}), WindowClaim::Claimed);

    QTemporaryDir home;
    // The second start reaches the same book through a link under its own data home, so the name
    // must match by folder and not by spelling.
    QVERIFY(QFile::link(folder, home.filePath(QStringLiteral("DurirOvaru"))));
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The second process gets a data home holding only the link, the private bus as its session
    // bus, and the offscreen platform, so it needs no display.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    // TIVRA_PROGRAM is the path of the program under test, given as a macro.
    second.start(QStringLiteral(TIVRA_PROGRAM), arguments);
    QVERIFY(second.waitForStarted());
    // The window answers from this test's event loop while the program waits.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    // The second start must end normally with code 0 after the hand-over.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The call from the second start changed the day and the caption of this window.
    QCOMPARE(window->state().selectedDate, shownDay);
    QCOMPARE(harness.caption(), caption);
    // The window stays shown and no error message was raised during the hand-over.
    QVERIFY(window->isVisible());
    QVERIFY(harness.errors.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
}

// The two harnesses keep their books in different temporary folders, so each claim gets its own
// name and both windows are Claimed.
void TestSingleWindow::otherBookIsNotHandedOver()
{
    Harness first, other;
    QDBusConnection busA = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("a"));
    QDBusConnection busB = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("b"));
    QCOMPARE(claimWindow(busA, QFileInfo(first.bookPath()).absolutePath(), first.open(), {}), WindowClaim::Claimed);
    QCOMPARE(claimWindow(busB, QFileInfo(other.bookPath()).absolutePath(), other.open(), {}), WindowClaim::Claimed);
    QDBusConnection::disconnectFromBus(QStringLiteral("a"));
    QDBusConnection::disconnectFromBus(QStringLiteral("b"));
}

void TestSingleWindow::noBusOpensAlone()
{
    Harness harness;
    // A socket path that does not exist, so the connection never reaches a bus.
    QDBusConnection none
        = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tivra-bus"), QStringLiteral("none"));
    // With no bus claimWindow answers NoBus, even when a day is passed.
    QCOMPARE(claimWindow(none, QFileInfo(harness.bookPath()).absolutePath(), harness.open(), QDate(2001, 6, 20)),
             WindowClaim::NoBus);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

QTEST_MAIN(TestSingleWindow)
#include "test_singlewindow.moc"
