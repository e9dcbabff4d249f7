/*
 * Tests the command-line side: argument parsing, the agenda text, the daily reminder notice over
 * D-Bus with its catch-up window and once-a-day state, and the built program run as a separate
 * process. Most tests make a Fixture, which holds a temporary data folder and state folder, a
 * fixed today of 19/06/2024, output captured in strings and a window opener that only records
 * days. Commands then run in-process through parseCommandLine and runCommand. Notification tests
 * register a FakeNotifications on the private bus started once in initTestCase and point the
 * fixture at it with useBus. Each service is destroyed at the end of its test, which frees the
 * service name for the next one.
 */
#include "cli/commandline.h"
#include "cli/commands.h"
#include "cli/reminderstate.h"
#include "data/datafolder.h"
#include "data/deadline.h"
#include "data/store.h"
#include "fakenotifications.h"
#include "privatebus.h"

#include "data/error.h"
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <chrono>
#include <memory>
#include <thread>

using namespace tivra;

// Lets Command and Answer values sit in QTest data columns.
Q_DECLARE_METATYPE(tivra::Command)
Q_DECLARE_METATYPE(FakeNotifications::Answer)

namespace {

// The fixed today of every Fixture; the dates in the data rows are measured from it.
const QDate kToday(2024, 6, 19);

// The line a reminders run prints when the day's notice has already been given.
const QString kAlreadyNoticed = QStringLiteral("L'avviso di oggi è già stato dato; tivra --agenda elenca le scadenze.");

// The rows of a fixture book: "note|dd/mm/yyyy|key".
const QStringList kAgendaBook = {
    "Bolletta luce|20/06/2024|20/06/2024", "Affitto|01/01/2020|21",
    "Compleanno Maria|19/06/1980|19/06",   "Rata & mutuo <auto>|26/06/2024|26/06/2024",
    "Scaduta ieri|18/06/2024|18/06/2024",  "Troppo tardi|27/06/2024|27/06/2024",
    "Dentista|21/06/2024|21/06/2024",      "riga\ndue|22/06/2024|22/06/2024",
};

// A data folder in a temporary place, with a state folder beside it, and a
// command environment pointing at both with a fixed today.
class Fixture {
public:
    // Member order matters here: m_out and m_err are declared before the streams that write into
    // them, and m_environment is filled in only after all of them exist.
    Fixture()
    {
        m_environment.dataFolder = m_dir.filePath(QStringLiteral("DurirOvaru"));
        m_environment.stateFolder = m_dir.filePath(QStringLiteral("state/tivra"));
        m_environment.today = [] { return kToday; };
        // By default the bus address has no socket behind it, so commands find no notification
        // service unless a test calls useBus.
        m_environment.sessionBus = [] {
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tivra-test-bus"),
                                                 QStringLiteral("no-bus"));
        };
        // Records the day instead of opening a window and always reports success, so tests can
        // check which day an action would open.
        m_environment.openWindow = [this](const QDate &day) {
            m_opened << day;
            return true;
        };
        // Long enough that a service answering at once never reaches it; openAction lowers it to
        // time an ignored notice.
        m_environment.actionWaitMs = 10000;
        m_environment.out = &m_outStream;
        m_environment.err = &m_errStream;
    }

    CommandEnvironment &environment() { return m_environment; }

    // Sends the commands' notifications to the bus at address.
    void useBus(const QString &address)
    {
        // Each call opens a connection named "client"; a later call with the same name gets the
        // connection already open.
        m_environment.sessionBus
            = [address] { return QDBusConnection::connectToBus(address, QStringLiteral("client")); };
    }
    // The book file the commands read, as databaseFile() places it in the data folder.
    QString bookPath() const { return databaseFile(m_environment.dataFolder); }
    QString out() const { return m_out; }
    QString err() const { return m_err; }
    QList<QDate> opened() const { return m_opened; }

    // Creates the book through Store so it has the program's own table, then adds rows in one
    // transaction through a separate connection. Each row is "note|dd/mm/yyyy|key": the date is
    // stored in ISO form and the key as written.
    void makeBook(const QStringList &rows)
    {
        QVERIFY(QDir().mkpath(m_environment.dataFolder));
        {
            // Scoped so the Store has closed the file before the second connection opens it.
            Store store;
            QVERIFY(!store.open(bookPath(), QStringLiteral("Appunti")).isError());
        }
        const QString name = QStringLiteral("fixture");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(bookPath());
            QVERIFY(db.open());
            QVERIFY(db.transaction());
            QSqlQuery query(db);
            QVERIFY(query.prepare(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES (?, ?, ?)")));
            for (const QString &row : rows) {
                const QStringList fields = row.split(QLatin1Char('|'));
                query.bindValue(0, fields.at(0));
                // The date field must parse, because parseDateText's result is dereferenced
                // without a check.
                query.bindValue(1, isoDate(*parseDateText(fields.at(1))));
                query.bindValue(2, fields.at(2));
                QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
            }
            QVERIFY(db.commit());
        }
        // Called only after the database and query above have gone out of scope; otherwise Qt
        // warns that the connection is still in use.
        QSqlDatabase::removeDatabase(name);
    }

    // Adds the program name in front, runs the command against this fixture and flushes both
    // streams so out() and err() see every line. Returns the command's exit code.
    int run(const QStringList &arguments)
    {
        const CommandLine line = parseCommandLine(QStringList{QStringLiteral("tivra")} + arguments);
        const int code = runCommand(line, m_environment);
        m_outStream.flush();
        m_errStream.flush();
        return code;
    }

private:
    QTemporaryDir m_dir;
    QString m_out, m_err;
    QTextStream m_outStream{&m_out};
    QTextStream m_errStream{&m_err};
    QList<QDate> m_opened;
    CommandEnvironment m_environment;
};

// Puts a newline after each line, as command output does. An empty list gives an empty string, not
// a lone newline.
QString lines(const QStringList &list)
{
    return list.isEmpty() ? QString() : list.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Returns a SHA-256 of the file's bytes, or an empty array when the file cannot be opened. Used to
// show that a command left a file untouched.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void parses_data();
    void parses();
    void agendaText_data();
    void agendaText();
    void unreadableBook_data();
    void unreadableBook();
    void missingBookCreatesNothing_data();
    void missingBookCreatesNothing();
    void calendarOptionsReachTheBook_data();
    void calendarOptionsReachTheBook();

    void catchUpStart_data();
    void catchUpStart();
    void stateFolderFollowsXdg_data();
    void stateFolderFollowsXdg();
    void notification_data();
    void notification();
    void oneNoticeADay();
    void runsStartedTogetherGiveOneNotice();
    void openAction_data();
    void openAction();
    void markupEscapedOnlyForMarkupServices_data();
    void markupEscapedOnlyForMarkupServices();
    void longListCut();
    void noServiceFallsBackToStdout_data();
    void noServiceFallsBackToStdout();

    void programNeedsNoDisplay_data();
    void programNeedsNoDisplay();
    void fullOutputIsAFailure();

private:
    // One dbus-daemon for the whole test case, killed together with the test object.
    std::unique_ptr<PrivateBus> m_bus;
};

void TestCli::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    // Every notification test needs this address, so a missing daemon is reported once here.
    QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
}

void TestCli::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("days");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("value");

    // An invalid QDate means the command line named no day.
    const QDate none;
    QTest::newRow("nothing opens the window") << QStringList{} << Command::Window << 7 << none << "";
    QTest::newRow("a day for the window")
        << QStringList{"--giorno", "29/02/2024"} << Command::Window << 7 << QDate(2024, 2, 29) << "";
    QTest::newRow("agenda, a week by default") << QStringList{"--agenda"} << Command::Agenda << 7 << none << "";
    QTest::newRow("agenda, days given") << QStringList{"--agenda", "--giorni", "0"} << Command::Agenda << 0 << none
                                        << "";
    QTest::newRow("agenda, days with =") << QStringList{"--giorni=366", "--agenda"} << Command::Agenda << 366 << none
                                         << "";
    QTest::newRow("reminders") << QStringList{"--avvisi", "--giorni", "3"} << Command::Reminders << 3 << none << "";
    QTest::newRow("help wins") << QStringList{"--agenda", "--help"} << Command::Help << 7 << none << "";
    QTest::newRow("version") << QStringList{"-v"} << Command::Version << 7 << none << "";
    QTest::newRow("export to stdout") << QStringList{"--esporta", "-"} << Command::Export << 7 << none << "-";
    QTest::newRow("import") << QStringList{"--importa", "a.ics"} << Command::Import << 7 << none << "a.ics";
    QTest::newRow("sync without URL") << QStringList{"--sincronizza"} << Command::Synchronize << 7 << none << "";
    QTest::newRow("sync with URL") << QStringList{"--sincronizza", "https://example.org/cal/"} << Command::Synchronize
                                   << 7 << none << "https://example.org/cal/";
    // Options that belong to Qt, such as -platform, are passed over by the parser rather than
    // rejected.
    QTest::newRow("Qt's own options are left to Qt")
        << QStringList{"-platform", "offscreen", "--style", "fusion", "-reverse"} << Command::Window << 7 << none << "";
    QTest::newRow("Qt's own options beside a command")
        << QStringList{"--agenda", "-platform", "xcb", "--giorni", "2"} << Command::Agenda << 2 << none << "";
    // Days must be written in digits only and lie from 0 to 366, so 367, -1, "7x" and " 7" are all
    // refused.
    QTest::newRow("days over 366") << QStringList{"--agenda", "--giorni", "367"} << Command::Invalid << 7 << none << "";
    QTest::newRow("negative days") << QStringList{"--agenda", "--giorni", "-1"} << Command::Invalid << 7 << none << "";
    QTest::newRow("days not a number") << QStringList{"--agenda", "--giorni", "7x"} << Command::Invalid << 7 << none
                                       << "";
    QTest::newRow("days with a blank") << QStringList{"--agenda", "--giorni", " 7"} << Command::Invalid << 7 << none
                                       << "";
    QTest::newRow("days without a value") << QStringList{"--agenda", "--giorni"} << Command::Invalid << 7 << none << "";
    // --giorni needs --agenda or --avvisi beside it; alone it is invalid, and so is giving it
    // twice.
    QTest::newRow("days alone") << QStringList{"--giorni", "3"} << Command::Invalid << 7 << none << "";
    QTest::newRow("days given twice") << QStringList{"--agenda", "--giorni", "3", "--giorni", "4"} << Command::Invalid
                                      << 7 << none << "";
    QTest::newRow("two commands") << QStringList{"--agenda", "--avvisi"} << Command::Invalid << 7 << none << "";
    QTest::newRow("a day with a command")
        << QStringList{"--agenda", "--giorno", "01/01/2024"} << Command::Invalid << 7 << none << "";
    QTest::newRow("not a real day") << QStringList{"--giorno", "31/04/2024"} << Command::Invalid << 7 << none << "";
    QTest::newRow("day written otherwise")
        << QStringList{"--giorno", "2024-04-01"} << Command::Invalid << 7 << none << "";
    QTest::newRow("unknown option") << QStringList{"--agende"} << Command::Invalid << 7 << none << "";
    QTest::newRow("stray argument") << QStringList{"--agenda", "oggi"} << Command::Invalid << 7 << none << "";
    QTest::newRow("two URLs") << QStringList{"--sincronizza", "a", "b"} << Command::Invalid << 7 << none << "";
}

void TestCli::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(Command, command);
    QFETCH(int, days);
    QFETCH(QDate, day);
    QFETCH(QString, value);
    const CommandLine line = parseCommandLine(QStringList{QStringLiteral("tivra")} + arguments);
    QCOMPARE(line.command, command);
    // For an invalid line only the error is checked, and it must point to tivra --help.
    if (command == Command::Invalid) {
        QVERIFY(line.error.contains(QLatin1String("tivra --help")));
        return;
    }
    QCOMPARE(line.days, days);
    QCOMPARE(line.day, day);
    // A line sets either a file or a URL, so their concatenation checks both at once.
    QCOMPARE(line.file + line.url, value);
}

void TestCli::agendaText_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("expected");

    // The window runs from 19/06 through 26/06. The yearly "19/06" key, the monthly "21" key and
    // full dates all appear. Entries on the same day keep their stored order, the newline in
    // "riga\ndue" prints as a space, and markup characters print as they are. 18/06 and 27/06 fall
    // outside the window.
    QTest::newRow("a week: every kind, by day then as stored")
        << QStringList{"--agenda"} << kToday
        << lines({"19/06/2024  Compleanno Maria", "20/06/2024  Bolletta luce", "21/06/2024  Affitto",
                  "21/06/2024  Dentista", "22/06/2024  riga due", "26/06/2024  Rata & mutuo <auto>"});
    QTest::newRow("today only") << QStringList{"--agenda", "--giorni", "0"} << kToday
                                << lines({"19/06/2024  Compleanno Maria"});
    // 31 days from 01/07 end on 01/08. Affitto's day 21 gives 21/07, and the one-off June dates
    // are past.
    QTest::newRow("monthly entry in a later month")
        << QStringList{"--agenda", "--giorni", "31"} << QDate(2024, 7, 1) << lines({"21/07/2024  Affitto"});
    // An empty window is named with both ends: today and today plus the days given, here 01/07 to
    // 03/07.
    QTest::newRow("nothing due") << QStringList{"--agenda", "--giorni", "2"} << QDate(2024, 7, 1)
                                 << lines({"Nessuna scadenza dal 01/07/2024 al 03/07/2024."});
    QTest::newRow("nothing due today") << QStringList{"--agenda", "--giorni", "0"} << QDate(2024, 7, 1)
                                       << lines({"Nessuna scadenza oggi, 01/07/2024."});
}

void TestCli::agendaText()
{
    QFETCH(QStringList, arguments);
    QFETCH(QDate, today);
    QFETCH(QString, expected);
    Fixture fixture;
    fixture.makeBook(kAgendaBook);
    // Overrides the fixture's today after makeBook, so every row reads the same book and only the
    // day moves.
    fixture.environment().today = [today] { return today; };
    QCOMPARE(fixture.run(arguments), 0);
    QCOMPARE(fixture.out(), expected);
    QCOMPARE(fixture.err(), QString());
}

void TestCli::unreadableBook_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("content"); // written as the book
    QTest::addColumn<QString>("sql"); // or a SQLite file made by this

    QTest::newRow("agenda, not a database") << "--agenda" << QByteArray("BEGIN:VCALENDAR\r\n", 17) << "";
    QTest::newRow("reminders, not a database") << "--avvisi" << QByteArray(4096, '\xff') << "";
    QTest::newRow("agenda, empty file") << "--agenda" << QByteArray() << "";
    QTest::newRow("agenda, a database without the table") << "--agenda" << QByteArray() << "CREATE TABLE altro (x)";
    // A table named Appunti whose date column is called "quando", so the file opens as a database
    // but cannot be read as a book.
    QTest::newRow("reminders, other fields")
        << "--avvisi" << QByteArray() << "CREATE TABLE Appunti (note TEXT, quando DATE, ricorre TEXT)";
}

void TestCli::unreadableBook()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, content);
    QFETCH(QString, sql);
    Fixture fixture;
    QVERIFY(QDir().mkpath(fixture.environment().dataFolder));
    if (sql.isEmpty()) {
        QFile file(fixture.bookPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(fixture.bookPath());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(sql));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }
    // Digest, modification time and file list are taken before the run, so any write is caught,
    // including a journal or temporary file next to the book.
    const QByteArray before = fileDigest(fixture.bookPath());
    const QDateTime modified = QFileInfo(fixture.bookPath()).lastModified();
    const QStringList filesBefore = QDir(fixture.environment().dataFolder).entryList(QDir::Files);

    QCOMPARE(fixture.run({command}), 1);
    QCOMPARE(fixture.out(), QString());
    QVERIFY2(fixture.err().contains(QLatin1String("archivio")), qPrintable(fixture.err()));
    QVERIFY(fixture.err().endsWith(QLatin1Char('\n')));
    QCOMPARE(fileDigest(fixture.bookPath()), before);
    QCOMPARE(QFileInfo(fixture.bookPath()).lastModified(), modified);
    QCOMPARE(QDir(fixture.environment().dataFolder).entryList(QDir::Files), filesBefore);
    // A failed read must not record a notice either, so the state folder is never created.
    QVERIFY(!QFileInfo::exists(fixture.environment().stateFolder));
}

void TestCli::missingBookCreatesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("agenda") << "--agenda" << lines({"Nessuna scadenza dal 19/06/2024 al 26/06/2024."});
    QTest::newRow("reminders") << "--avvisi" << QString();
}

void TestCli::missingBookCreatesNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    Fixture fixture;
    // A live service, so a reminders run that found something to say would show up in sent().
    FakeNotifications service(m_bus->address(), {QStringLiteral("actions"), QStringLiteral("body")},
                              FakeNotifications::Answer::Close);
    QVERIFY(service.isRegistered());
    fixture.useBus(m_bus->address());
    QCOMPARE(fixture.run({command}), 0);
    QCOMPARE(fixture.out(), expected);
    QCOMPARE(fixture.err(), QString());
    // Neither command creates the data folder or the state folder when there is no book.
    QVERIFY(!QFileInfo::exists(fixture.environment().dataFolder));
    QVERIFY(!QFileInfo::exists(fixture.environment().stateFolder));
    QVERIFY(service.sent().isEmpty());
}

void TestCli::calendarOptionsReachTheBook_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::newRow("export of a missing book: an empty calendar")
        << QStringList{"--esporta", "-"} << 0 << QStringLiteral("BEGIN:VCALENDAR");
    QTest::newRow("import into a missing book: refused") << QStringList{"--importa", "a.ics"} << 1 << QString();
    QTest::newRow("sync of a missing book: refused")
        << QStringList{"--sincronizza", "http://127.0.0.1:9/cal/"} << 1 << QString();
}

// The options hand the data folder's book to the calendar commands, and
// neither makes a book or a folder.
void TestCli::calendarOptionsReachTheBook()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    Fixture fixture;
    QCOMPARE(fixture.run(arguments), code);
    QVERIFY2(!fixture.err().contains(QStringLiteral("non è ancora disponibile")), qPrintable(fixture.err()));
    // Rows with an empty out expect a refusal, and the refusal must come with a message on stderr.
    if (out.isEmpty())
        QVERIFY(!fixture.err().isEmpty());
    else
        QVERIFY2(fixture.out().startsWith(out), qPrintable(fixture.out()));
    QVERIFY(!QFileInfo::exists(fixture.environment().dataFolder));
}

// catchUpStart(today, last) is expected to give the first day to include: the day after the last
// notice, never later than today and never more than 31 days before today.
void TestCli::catchUpStart_data()
{
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("first use: today") << QDate() << kToday;
    QTest::newRow("noticed yesterday: today") << kToday.addDays(-1) << kToday;
    QTest::newRow("gap of five days: the day after the last notice") << QDate(2024, 6, 14) << QDate(2024, 6, 15);
    // 32 days back (18/05/2024) gives 19/05/2024, exactly 31 days before today.
    QTest::newRow("31 days back is still caught up") << kToday.addDays(-32) << kToday.addDays(-31);
    QTest::newRow("longer gap: 31 days back at most") << QDate(2024, 1, 1) << kToday.addDays(-31);
    QTest::newRow("noticed today already: today again") << kToday << kToday;
    // A last notice later than today starts the window from today.
    QTest::newRow("last notice in the future: today") << QDate(2025, 1, 1) << kToday;
}

void TestCli::catchUpStart()
{
    QFETCH(QDate, last);
    QFETCH(QDate, expected);
    QCOMPARE(tivra::catchUpStart(kToday, last), expected);
}

void TestCli::stateFolderFollowsXdg_data()
{
    QTest::addColumn<QByteArray>("value"); // a null value unsets the variable
    QTest::addColumn<QString>("expected"); // under the home folder when relative
    QTest::newRow("absolute") << QByteArray("/tmp/tivra-state-test") << "/tmp/tivra-state-test/tivra";
    QTest::newRow("unset: the default") << QByteArray() << "~/.local/state/tivra";
    QTest::newRow("empty: the default") << QByteArray("") << "~/.local/state/tivra";
    QTest::newRow("relative is ignored") << QByteArray("stato") << "~/.local/state/tivra";
    QTest::newRow("dot-relative is ignored") << QByteArray("./stato") << "~/.local/state/tivra";
}

void TestCli::stateFolderFollowsXdg()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // The variable is saved here and restored before the comparison, so a failing QCOMPARE, which
    // returns at once, still leaves the environment as it was.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (value.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", value);
    const QString folder = defaultStateFolder();
    if (wasSet)
        qputenv("XDG_STATE_HOME", saved);
    else
        qunsetenv("XDG_STATE_HOME");
    // Expected paths write "~" for the home folder, which keeps the data rows independent of the
    // machine.
    QCOMPARE(folder, QString(expected).replace(QLatin1Char('~'), QDir::homePath()));
}

// Each row sets the last notice, a book, and the summary and body lines the single notification
// must carry. An empty body means no notification at all.
void TestCli::notification_data()
{
    QTest::addColumn<QDate>("lastNotice");
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("body");

    const QStringList gapBook = {"prima del salto|13/06/2024|13/06/2024",
                                 "nel salto|16/06/2024|16/06/2024",
                                 "mensile|01/01/2024|17",
                                 "oggi|19/06/2024|19/06/2024",
                                 "fra una settimana|26/06/2024|26/06/2024",
                                 "troppo in là|27/06/2024|27/06/2024"};
    // With no last notice the window is today plus seven days, so 19/06 and 26/06 are in. The
    // monthly day 17 next falls on 17/07, outside the window.
    QTest::newRow("first use: today through a week")
        << QDate() << gapBook << "Tivra: 2 scadenze"
        << QStringList{"19/06/2024  oggi", "26/06/2024  fra una settimana"};
    // With the last notice on 14/06 the window starts on 15/06. 13/06 is left out, while 16/06,
    // the monthly 17/06, 19/06 and 26/06 are in.
    QTest::newRow("catch-up across a gap") << QDate(2024, 6, 14) << gapBook << "Tivra: 4 scadenze"
                                           << QStringList{"16/06/2024  nel salto", "17/06/2024  mensile",
                                                          "19/06/2024  oggi", "26/06/2024  fra una settimana"};
    // A last notice in March is capped, so the window starts 31 days back on 19/05 and leaves
    // 18/05 out.
    QTest::newRow("catch-up capped at 31 days")
        << QDate(2024, 3, 1)
        << QStringList{"32 giorni fa|18/05/2024|18/05/2024", "31 giorni fa|19/05/2024|19/05/2024",
                       "oggi|19/06/2024|19/06/2024"}
        << "Tivra: 2 scadenze" << QStringList{"19/05/2024  31 giorni fa", "19/06/2024  oggi"};
    QTest::newRow("one entry") << kToday.addDays(-1) << QStringList{"sola|20/06/2024|20/06/2024"} << "Tivra: 1 scadenza"
                               << QStringList{"20/06/2024  sola"};
    // The window is 11/06 to 26/06. Neither 05/06 nor 01/08 falls in it, so nothing is sent and
    // the last notice stays 10/06.
    QTest::newRow("nothing due: no notification")
        << QDate(2024, 6, 10) << QStringList{"passata|05/06/2024|05/06/2024", "lontana|01/08/2024|01/08/2024"} << ""
        << QStringList{};
}

void TestCli::notification()
{
    QFETCH(QDate, lastNotice);
    QFETCH(QStringList, book);
    QFETCH(QString, summary);
    QFETCH(QStringList, body);
    Fixture fixture;
    fixture.makeBook(book);
    QString error;
    // Without a valid date no state is written, which stands for first use.
    if (lastNotice.isValid())
        QVERIFY(setLastNotice(fixture.environment().stateFolder, lastNotice, &error));
    FakeNotifications service(m_bus->address(), {QStringLiteral("actions"), QStringLiteral("body")},
                              FakeNotifications::Answer::Close);
    QVERIFY(service.isRegistered());
    fixture.useBus(m_bus->address());

    QCOMPARE(fixture.run({QStringLiteral("--avvisi")}), 0);
    QCOMPARE(fixture.out(), QString());
    QCOMPARE(fixture.err(), QString());
    QVERIFY(fixture.opened().isEmpty());
    const QList<FakeNotifications::Sent> sent = service.sent();
    if (body.isEmpty()) {
        QVERIFY(sent.isEmpty());
        QCOMPARE(tivra::lastNotice(fixture.environment().stateFolder), lastNotice);
        return;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().appName, QStringLiteral("Tivra"));
    QCOMPARE(sent.first().summary, summary);
    QCOMPARE(sent.first().body, body.join(QLatin1Char('\n')));
    // Actions travel as key and label pairs, so the list has an even length, the key "apri" sits
    // at an even index and its label "Apri" follows it.
    QVERIFY(sent.first().actions.size() % 2 == 0);
    const qsizetype open = sent.first().actions.indexOf(QStringLiteral("apri"));
    QVERIFY(open >= 0 && open % 2 == 0);
    QCOMPARE(sent.first().actions.at(open + 1), QStringLiteral("Apri"));
    // A notice that was sent moves the last notice to today.
    QCOMPARE(tivra::lastNotice(fixture.environment().stateFolder), kToday);

    // Run again the same day: no second notice, only a line that says why.
    QCOMPARE(fixture.run({QStringLiteral("--avvisi")}), 0);
    QCOMPARE(service.sent().size(), 1);
    QCOMPARE(fixture.out(), lines({kAlreadyNoticed}));
}

// The login entry and the morning timer on one day, then the next morning.
void TestCli::oneNoticeADay()
{
    Fixture fixture;
    fixture.makeBook({"oggi|19/06/2024|19/06/2024", "domani|20/06/2024|20/06/2024", "mensile|01/01/2024|21"});
    FakeNotifications service(m_bus->address(), {QStringLiteral("body")}, FakeNotifications::Answer::Close);
    QVERIFY(service.isRegistered());
    fixture.useBus(m_bus->address());
    // With one day ahead, the first window is 19/06 to 20/06, so the monthly day 21 is not in the
    // first notice.
    const QStringList days = {QStringLiteral("--avvisi"), QStringLiteral("--giorni"), QStringLiteral("1")};

    QCOMPARE(fixture.run(days), 0);
    // The second run on the same day sends nothing more.
    QCOMPARE(fixture.run(days), 0);
    QCOMPARE(service.sent().size(), 1);
    QCOMPARE(service.sent().first().body, QStringLiteral("19/06/2024  oggi\n20/06/2024  domani"));

    // The next morning the window starts the day after the last notice, 20/06, and ends on 21/06,
    // so the monthly day 21 now appears.
    fixture.environment().today = [] { return kToday.addDays(1); };
    QCOMPARE(fixture.run(days), 0);
    QCOMPARE(service.sent().size(), 2);
    QCOMPARE(service.sent().last().body, QStringLiteral("20/06/2024  domani\n21/06/2024  mensile"));
    QCOMPARE(lastNotice(fixture.environment().stateFolder), kToday.addDays(1));
}

// Two runs started together: the one that waits for the other's notice gives none.
void TestCli::runsStartedTogetherGiveOneNotice()
{
    Fixture fixture;
    fixture.makeBook({"oggi|19/06/2024|19/06/2024"});
    FakeNotifications service(m_bus->address(), {QStringLiteral("body")}, FakeNotifications::Answer::Close);
    QVERIFY(service.isRegistered());
    fixture.useBus(m_bus->address());
    const QString folder = fixture.environment().stateFolder;

    // The other run holds the lock, gives its notice and lets go.
    NoticeLock other(folder);
    // The lock is taken before the run starts, so the run has to wait for it.
    QVERIFY(other.isLocked());
    // Stands for the other run: after half a second it records today's notice and then lets go of
    // the lock, while the command in this thread is still waiting.
    std::thread otherRun([&other, &folder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        QString error;
        setLastNotice(folder, kToday, &error);
        other.unlock();
    });
    // Runs while the other thread holds the lock. Once the lock is released, the run must find
    // today's notice already recorded and send nothing.
    const int code = fixture.run({QStringLiteral("--avvisi")});
    otherRun.join();
    QCOMPARE(code, 0);
    QVERIFY(service.sent().isEmpty());
    QCOMPARE(fixture.out(), lines({kAlreadyNoticed}));
}

void TestCli::openAction_data()
{
    QTest::addColumn<FakeNotifications::Answer>("answer");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Apri chosen") << FakeNotifications::Answer::Invoke << QStringList{"actions"} << true;
    QTest::newRow("notification clicked") << FakeNotifications::Answer::InvokeDefault << QStringList{"actions"} << true;
    QTest::newRow("closed without a choice") << FakeNotifications::Answer::Close << QStringList{"actions"} << false;
    // The service never answers, so the run gives up after actionWaitMs.
    QTest::newRow("left alone: waits no longer than its limit")
        << FakeNotifications::Answer::Ignore << QStringList{"actions"} << false;
    // Without the "actions" capability there is no answer to wait for.
    QTest::newRow("a service without actions is not waited for")
        << FakeNotifications::Answer::Ignore << QStringList{"body"} << false;
}

void TestCli::openAction()
{
    QFETCH(FakeNotifications::Answer, answer);
    QFETCH(QStringList, capabilities);
    QFETCH(bool, opens);
    Fixture fixture;
    fixture.makeBook({"dopodomani|21/06/2024|21/06/2024", "fra tre giorni|22/06/2024|22/06/2024"});
    QString error;
    // The last notice is yesterday, so both entries, 21/06 and 22/06, fall in the window.
    QVERIFY(setLastNotice(fixture.environment().stateFolder, kToday.addDays(-1), &error));
    FakeNotifications service(m_bus->address(), capabilities, answer);
    QVERIFY(service.isRegistered());
    fixture.useBus(m_bus->address());
    // Lowered from 10000 so the ignored rows finish well within the 5000 ms bound below.
    fixture.environment().actionWaitMs = 1500;

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(fixture.run({QStringLiteral("--avvisi")}), 0);
    QVERIFY(elapsed.elapsed() < 5000);
    QCOMPARE(service.sent().size(), 1);
    // A chosen action is expected to open 21/06, the earlier of the two entries.
    QCOMPARE(fixture.opened(), opens ? QList<QDate>{QDate(2024, 6, 21)} : QList<QDate>{});
}

// The same note is escaped for a service that lists "body-markup" and sent as written to one that
// does not.
void TestCli::markupEscapedOnlyForMarkupServices_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain text service") << QStringList{"body"} << "19/06/2024  Rata & mutuo <b>auto</b>";
    QTest::newRow("markup service") << QStringList{"body", "body-markup"}
                                    << "19/06/2024  Rata &amp; mutuo &lt;b&gt;auto&lt;/b&gt;";
}

void TestCli::markupEscapedOnlyForMarkupServices()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    Fixture fixture;
    fixture.makeBook({"Rata & mutuo <b>auto</b>|19/06/2024|19/06/2024"});
    FakeNotifications service(m_bus->address(), capabilities, FakeNotifications::Answer::Close);
    QVERIFY(service.isRegistered());
    fixture.useBus(m_bus->address());
    QCOMPARE(fixture.run({QStringLiteral("--avvisi")}), 0);
    QCOMPARE(service.sent().size(), 1);
    QCOMPARE(service.sent().first().body, body);
}

void TestCli::longListCut()
{
    Fixture fixture;
    QStringList book;
    // 25 entries on today's date, more than fit in one notification body.
    for (int i = 1; i <= 25; ++i)
        book << QStringLiteral("voce %1|19/06/2024|19/06/2024").arg(i);
    fixture.makeBook(book);
    FakeNotifications service(m_bus->address(), {QStringLiteral("body")}, FakeNotifications::Answer::Close);
    QVERIFY(service.isRegistered());
    fixture.useBus(m_bus->address());
    QCOMPARE(fixture.run({QStringLiteral("--avvisi")}), 0);
    QCOMPARE(service.sent().size(), 1);
    QCOMPARE(service.sent().first().summary, QStringLiteral("Tivra: 25 scadenze"));
    const QStringList body = service.sent().first().body.split(QLatin1Char('\n'));
    // 20 entry lines, up to "voce 20", then one last line that counts the 5 left out.
    QCOMPARE(body.size(), kMaxNotificationLines + 1);
    QCOMPARE(body.first(), QStringLiteral("19/06/2024  voce 1"));
    QCOMPARE(body.at(kMaxNotificationLines - 1), QStringLiteral("19/06/2024  voce 20"));
    QCOMPARE(body.last(), QStringLiteral("… e altre 5 (tivra --agenda)"));
}

void TestCli::noServiceFallsBackToStdout_data()
{
    QTest::addColumn<bool>("privateBus"); // a bus without a notification service, or no bus at all
    QTest::newRow("bus without a notification service") << true;
    QTest::newRow("no session bus") << false;
}

void TestCli::noServiceFallsBackToStdout()
{
    QFETCH(bool, privateBus);
    Fixture fixture;
    fixture.makeBook(kAgendaBook);
    QString error;
    // The last notice is 17/06, so with one day ahead the window is 18/06 to 20/06.
    QVERIFY(setLastNotice(fixture.environment().stateFolder, QDate(2024, 6, 17), &error));
    // Without useBus, the fixture's bus address leads nowhere, which covers the second case.
    if (privateBus)
        fixture.useBus(m_bus->address());
    // With no service to show them, the lines go to stdout, and the last notice is not moved.
    QCOMPARE(fixture.run({QStringLiteral("--avvisi"), QStringLiteral("--giorni"), QStringLiteral("1")}), 0);
    QCOMPARE(fixture.out(),
             lines({"18/06/2024  Scaduta ieri", "19/06/2024  Compleanno Maria", "20/06/2024  Bolletta luce"}));
    QCOMPARE(fixture.err(), QString());
    // Nobody saw them: the next run lists them again.
    QCOMPARE(lastNotice(fixture.environment().stateFolder), QDate(2024, 6, 17));
}

void TestCli::programNeedsNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart");
    // Without a book the agenda prints its empty window and reminders print nothing.
    QTest::newRow("agenda on a missing book") << QStringList{"--agenda"} << 0 << "Nessuna scadenza dal ";
    QTest::newRow("reminders on a missing book") << QStringList{"--avvisi"} << 0 << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Utilizzo: ";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Tivra 1.00\n";
    // --giorni alone is refused with exit code 1 and a message on stderr.
    QTest::newRow("a wrong option") << QStringList{"--giorni", "8"} << 1 << "";
}

// The program itself, started with no display and a platform that would need
// one: the commands run all the same, and leave no folder behind.
void TestCli::programNeedsNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both display variables are removed and the xcb platform is forced, so any attempt to start a
    // GUI would fail. A clean exit shows the commands never need a display.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // HOME and the XDG folders point into an empty temporary folder, which must still be empty
    // afterwards.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    // Points the program at the private bus, so it never reaches the user's own session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TIVRA_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    if (outStart.isEmpty())
        QCOMPARE(out, QString());
    else
        QVERIFY2(out.startsWith(outStart), qPrintable(out));
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // stderr is empty exactly when the exit code is 0.
    QCOMPARE(err.isEmpty(), exitCode == 0);
    // Hidden entries are listed too, so a dot folder made by the program would also be caught.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// Lines that could not be written are a failure, said on stderr.
void TestCli::fullOutputIsAFailure()
{
    // Writes to /dev/full fail with a no-space error, and the device exists only on some systems.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    program.setProcessEnvironment(environment);
    // Every write to standard output fails, while stderr can still be read from the process.
    program.setStandardOutputFile(QStringLiteral("/dev/full"));
    program.start(QStringLiteral(TIVRA_PROGRAM), {QStringLiteral("--agenda")});
    QVERIFY(program.waitForFinished(20000));
    // The agenda itself has nothing to fail on, so exit code 1 can come only from the failed
    // writes.
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("standard output")));
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
