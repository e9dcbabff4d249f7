/*
 * Tests the command-line calendar export and import against a SQLite book. Each test builds a
 * fresh book with the Book helper, writes rows through Store or raw SQL, and runs exportCommand or
 * importCommand with a Run that captures the exit code, stdout and stderr. It then checks the
 * book's rows, the summary counts parsed from stdout, the reasons listed on stderr, and the UIDs
 * read back from the exported file with libical. initTestCase must run first. It sets the time
 * zone and has a Python script write the case files into m_cases, which later tests open by name.
 * A second script expands an exported calendar on its own, to compare with the day view.
 */
#include "cli/exportcommand.h"
#include "cli/importcommand.h"
#include "data/deadline.h"
#include "data/filters.h"
#include "data/store.h"

#include <libical/ical.h>

#include "data/error.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <ctime>

using namespace tivra;

namespace {

// A book in a temporary folder. Rows can be written through raw SQL too, as
// another program would.
class Book {
public:
    // With create false only the path is set, so a test can use a book file that does not exist
    // yet. Otherwise a Store is opened once on the path with the table "Appunti", so the book is
    // in place before any step. A failure aborts the whole run with qFatal, since no test can go
    // on without its fixture.
    explicit Book(bool create = true)
    {
        m_path = m_dir.filePath(QStringLiteral("tivra.db"));
        if (!create)
            return;
        // The Store is local, so it is closed when the constructor returns and no connection stays
        // open across test steps.
        Store store;
        if (const Error error = store.open(m_path, QStringLiteral("Appunti")); error.isError())
            qFatal("cannot create the fixture: %s", qPrintable(error.text()));
    }

    QString path() const { return m_path; }
    // Files a test writes sit in the book's temporary folder, so they are removed along with it.
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // The key comes from keyFor, so the row is stored as the program itself stores it. In this
    // file's rows a Once key is the full date ("14/03/2025"), a Monthly key is the day ("31") and
    // an Annual key is day and month ("29/02").
    void add(const QString &note, const QString &date, Recurrence recurrence) const
    {
        addWithKey(note, date, keyFor(recurrence, date));
    }

    // Takes the key as given, so tests can store keys that disagree with the date. Each call opens
    // its own Store, so calls can be mixed freely with sql() and rows().
    void addWithKey(const QString &note, const QString &date, const QString &key) const
    {
        Store store;
        Error error = store.open(m_path, QStringLiteral("Appunti"));
        // The add runs only if the open succeeded, so the reported error is from whichever step
        // failed first.
        if (!error.isError())
            error = store.add(note, date, key);
        QVERIFY2(!error.isError(), qPrintable(error.text()));
    }

    // Writes through a plain QSQLITE connection and bypasses Store, as another program writing to
    // the same file would.
    void sql(const QString &statement) const
    {
        // One fixed connection name serves every call. This works because the connection is
        // removed at the end of each call.
        const QString name = QStringLiteral("fixture");
        {
            // The inner braces destroy db and query before removeDatabase. Qt does not release a
            // named connection while objects still use it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
        // Removing the connection here lets the next sql() call add it again under the same name.
        QSqlDatabase::removeDatabase(name);
    }

    // Every row as "note|data|ricorre", in natural order.
    QStringList rows() const
    {
        // Opened read-only so that reading never changes the book. On failure the error text comes
        // back as the only row, so a failed comparison shows the reason rather than an empty list.
        Store store;
        if (const Error error = store.open(m_path, QStringLiteral("Appunti"), Store::OpenMode::ReadOnly);
            error.isError())
            return {error.text()};
        QStringList result;
        PagePosition position;
        QList<Deadline> page;
        // Fetches pages of at most 500 rows, advancing position, until a page comes back empty.
        // For example, six rows take one fetch of six and then one fetch of none.
        do {
            // Cleared before each fetch, so the loop condition sees only this fetch's rows.
            page.clear();
            store.fetch(wholeTable(), SortOrder::Natural, &position, 500, &page);
            for (const Deadline &row : page)
                result << row.note + QLatin1Char('|') + row.data + QLatin1Char('|') + row.ricorre;
        } while (!page.isEmpty());
        return result;
    }

    // SHA-256 of the book's bytes. Tests compare it before and after a refused import or export to
    // show the file was not touched. It is empty if the file cannot be opened.
    QByteArray fileHash() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

private:
    // Removes the folder and everything in it when the Book is destroyed, including copies and
    // exported files.
    QTemporaryDir m_dir;
    QString m_path;
};

// The code starts at -1, so a command that never set it cannot pass for the 0 or 1 the tests
// expect. out and err collect everything the command printed to stdout and stderr.
struct Run {
    int code = -1;
    QString out, err;
};

// The streams write into the Run's strings, so the test sees exactly what the export printed. With
// "-" as the file, the calendar itself appears in out.
Run exportBook(const QString &book, const QString &file)
{
    Run run;
    QTextStream out(&run.out), err(&run.err);
    run.code = exportCommand(book, file, out, err);
    return run;
}

// Same capture for an import. The summary lines go to out, where counted() reads them, and the
// per-component reasons go to err.
Run importFile(const QString &book, const QString &file)
{
    Run run;
    QTextStream out(&run.out), err(&run.err);
    run.code = importCommand(book, file, out, err);
    return run;
}

// The number after a label of the import summary.
int counted(const Run &run, const QString &label)
{
    // The label is escaped so it matches literally, followed by ": " and digits. For "Già
    // presenti: 6" in out this returns 6. When the label is absent it returns -1, so a missing
    // summary line never equals an expected 0.
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(": (\\d+)"));
    const auto match = pattern.match(run.out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// SUMMARY -> UID of every VEVENT of a calendar file, read by libical.
QMap<QString, QString> uidsBySummary(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty map, which differs from any expected non-empty map.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The whole file is parsed by libical rather than by the code under test, so the UIDs are
    // checked by an independent reader.
    icalcomponent *calendar = icalparser_parse_string(file.readAll().constData());
    QMap<QString, QString> uids;
    // QMap::insert replaces an existing key, so events sharing a SUMMARY collapse to the last one
    // read. In roundTrip the two "bollo auto" twins therefore count as one key.
    for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
        uids.insert(QString::fromUtf8(icalcomponent_get_summary(event)),
                    QString::fromUtf8(icalcomponent_get_uid(event)));
    // The summary and UID strings were already copied into QStrings, so freeing the parsed tree
    // here leaves the map intact.
    icalcomponent_free(calendar);
    return uids;
}

// Runs the PYTHON interpreter on a script under SCRIPTS_DIR. ok is true only if the process
// finishes within 60 seconds with a normal exit and code 0. On failure its stderr is printed as a
// warning. Stdout is returned either way, so callers must check ok before trusting it.
QString runPython(const QString &script, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(QStringLiteral(PYTHON), QStringList{QStringLiteral(SCRIPTS_DIR "/") + script} + arguments);
    *ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!*ok)
        qWarning("%s failed: %s", qPrintable(script), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// QTest runs the private slots in declaration order, runs initTestCase once before all the others,
// and runs each slot once per row its _data slot adds. m_cases lives for the whole run, so the
// case files written in initTestCase stay available to every later slot.
class TestCalendarFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void uidsFollowTheRow();
    void occurrencesMatchTheDayView();
    void importCases_data();
    void importCases();
    void looseFiles_data();
    void looseFiles();
    void peerComponents_data();
    void peerComponents();
    void peerFiles_data();
    void peerFiles();
    void refusedFiles_data();
    void refusedFiles();
    void farYearsRoundTrip();
    void emptyNotesRoundTrip();
    void editedEntryKeepsItsUid();
    void olderBookDropsStaleLinks();
    void exportWithoutBookOrTarget();

private:
    // Holds the .ics files written by writecases.py. importCases opens them as the row name plus
    // ".ics".
    QTemporaryDir m_cases;
};

void TestCalendarFiles::initTestCase()
{
    // A UTC time lands on the date it has in Italy.
    qputenv("TZ", "Europe/Rome");
    // tzset makes the C library read the new TZ value. Without it, local-time conversions in the
    // process would keep the zone the process started with.
    tzset();
    bool ok = false;
    // Writes the case files into m_cases. Only the ok flag matters here; the script's output is
    // not used.
    runPython(QStringLiteral("writecases.py"), {m_cases.path()}, &ok);
    QVERIFY2(ok, "writecases.py needs /usr/bin/python3 with python3-icalendar (scripts/setup.sh installs it)");
}

void TestCalendarFiles::roundTrip()
{
    Book book;
    // The notes cover the ICS text escapes (comma, semicolon, backslash), a character beyond the
    // basic plane, 50 accented letters, and quotes. The dates cover a month-end monthly entry and
    // a leap-day annual entry.
    book.add(QStringLiteral("bollo auto"), QStringLiteral("14/03/2025"), Recurrence::Once);
    book.add(QStringLiteral("affitto, spese; \\ condominio"), QStringLiteral("31/01/2025"), Recurrence::Monthly);
    book.add(QStringLiteral("compleanno di Niccolò \U0001F382"), QStringLiteral("29/02/2024"), Recurrence::Annual);
    book.add(QString(50, QChar(0x00E8)), QStringLiteral("01/01/2000"), Recurrence::Once);
    book.add(QStringLiteral("«virgolette» e \"doppie\""), QStringLiteral("05/11/1999"), Recurrence::Annual);
    // An exact twin. The import count of 6 shows that equal content is not merged on the way out
    // or in.
    book.add(QStringLiteral("bollo auto"), QStringLiteral("14/03/2025"), Recurrence::Once); // a twin

    const QString ics = book.file(QStringLiteral("libro.ics"));
    const Run exported = exportBook(book.path(), ics);
    QCOMPARE(exported.code, 0);
    QCOMPARE(exported.err, QString());

    Book copy;
    const Run imported = importFile(copy.path(), ics);
    QCOMPARE(imported.code, 0);
    // All six rows are new to the empty copy. The rows comparison then also checks that their
    // order is kept.
    QCOMPARE(counted(imported, QStringLiteral("Scadenze importate")), 6);
    QCOMPARE(copy.rows(), book.rows());

    // The copy gives its entries the same UIDs, and neither book takes the
    // file in again.
    const QString again = copy.file(QStringLiteral("copia.ics"));
    QCOMPARE(exportBook(copy.path(), again).code, 0);
    // The copy's own export gives each summary the UID the original file had, so imported entries
    // keep the file's UIDs.
    QCOMPARE(uidsBySummary(again), uidsBySummary(ics));
    // Both the copy and the original take the file again. All 6 entries count as already present,
    // none is imported, and the rows stay as they were.
    for (const Book *target : {&copy, &book}) {
        const QStringList before = target->rows();
        const Run twice = importFile(target->path(), ics);
        QCOMPARE(twice.code, 0);
        QCOMPARE(counted(twice, QStringLiteral("Scadenze importate")), 0);
        QCOMPARE(counted(twice, QStringLiteral("Già presenti")), 6);
        QCOMPARE(target->rows(), before);
    }
}

void TestCalendarFiles::uidsFollowTheRow()
{
    Book book;
    book.add(QStringLiteral("uno"), QStringLiteral("01/02/2025"), Recurrence::Once);
    book.add(QStringLiteral("due"), QStringLiteral("02/02/2025"), Recurrence::Monthly);
    book.add(QStringLiteral("tre"), QStringLiteral("03/02/2025"), Recurrence::Annual);
    const QString first = book.file(QStringLiteral("1.ics")), second = book.file(QStringLiteral("2.ics")),
                  third = book.file(QStringLiteral("3.ics"));
    QCOMPARE(exportBook(book.path(), first).code, 0);
    QCOMPARE(exportBook(book.path(), second).code, 0);
    const auto uids = uidsBySummary(first);
    QCOMPARE(uids.size(), 3);
    // Two exports of an unchanged book give identical UIDs, so a UID is stable across exports.
    QCOMPARE(uidsBySummary(second), uids);
    // Three distinct UIDs for three rows: no two entries share one.
    QCOMPARE(QSet<QString>(uids.begin(), uids.end()).size(), 3);

    // Another program replaces the last row with the same content: SQLite
    // gives it the same rowid, and the same content keeps the same UID. A
    // different content under that rowid is a different entry.
    book.sql(QStringLiteral("DELETE FROM Appunti WHERE note='tre'"));
    // Raw rows store the date as ISO "2025-02-03" with the Annual key "03/02", the same form add()
    // produces for "03/02/2025" Annual.
    book.sql(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('tre', '2025-02-03', '03/02')"));
    QCOMPARE(exportBook(book.path(), third).code, 0);
    QCOMPARE(uidsBySummary(third), uids);
    book.sql(QStringLiteral("DELETE FROM Appunti WHERE note='tre'"));
    // Same rowid and date but a different note, so the entry must get a new UID.
    book.sql(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('quattro', '2025-02-03', '03/02')"));
    QCOMPARE(exportBook(book.path(), third).code, 0);
    const auto replaced = uidsBySummary(third);
    QCOMPARE(replaced.value(QStringLiteral("uno")), uids.value(QStringLiteral("uno")));
    QCOMPARE(replaced.value(QStringLiteral("due")), uids.value(QStringLiteral("due")));
    // The new row still gets a UID, and it is not the one the replaced row had under the same
    // rowid.
    QVERIFY(!replaced.value(QStringLiteral("quattro")).isEmpty());
    QVERIFY(replaced.value(QStringLiteral("quattro")) != uids.value(QStringLiteral("tre")));

    // An imported entry keeps the file's UID, and loses it to nobody when its
    // row is replaced.
    Book other;
    // The file came from book, so each entry imported into other carries book's UID for its
    // summary.
    QCOMPARE(importFile(other.path(), first).code, 0);
    other.sql(QStringLiteral("DELETE FROM Appunti WHERE note='tre'"));
    other.sql(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('cinque', '2025-02-03', '03/02')"));
    // second is overwritten here. From now on it holds other's export, not book's.
    QCOMPARE(exportBook(other.path(), second).code, 0);
    const auto otherUids = uidsBySummary(second);
    // The imported "uno" is untouched, so it still carries the file's UID.
    QCOMPARE(otherUids.value(QStringLiteral("uno")), uids.value(QStringLiteral("uno")));
    // "cinque" took the rowid of the imported "tre" but not its UID.
    QVERIFY(otherUids.value(QStringLiteral("cinque")) != uids.value(QStringLiteral("tre")));

    // Deleted and imported again, an entry comes back under its old UID.
    other.sql(QStringLiteral("DELETE FROM Appunti WHERE note='uno'"));
    // "uno" was deleted and "tre" was replaced by "cinque", so only "due" still links to the file.
    const Run back = importFile(other.path(), first);
    QCOMPARE(counted(back, QStringLiteral("Scadenze importate")), 2); // uno, and tre whose row was replaced
    QCOMPARE(counted(back, QStringLiteral("Già presenti")), 1);
    QCOMPARE(exportBook(other.path(), second).code, 0);
    const auto backUids = uidsBySummary(second);
    // Both entries that came back carry the UIDs from the file rather than newly made ones.
    QCOMPARE(backUids.value(QStringLiteral("uno")), uids.value(QStringLiteral("uno")));
    QCOMPARE(backUids.value(QStringLiteral("tre")), uids.value(QStringLiteral("tre")));
    // No UID appears twice among the book's entries, although "cinque" and the returned "tre" are
    // both present.
    QCOMPARE(QSet<QString>(backUids.begin(), backUids.end()).size(), backUids.size());
}

// For every day of nine years, the exported calendar as an independent
// expander reads it has exactly the entries the day view lists on that day,
// counted from each entry's stored date.
void TestCalendarFiles::occurrencesMatchTheDayView()
{
    Book book;
    // Numbers each entry e1, e2 and so on, so every expanded line names a unique entry.
    int made = 0;
    const auto note = [&made] { return QStringLiteral("e%1").arg(++made); };
    // The starts cover month ends, 28 and 29 February, the day after a leap day, a start inside
    // the window and one before it (2020). Each gets all three recurrences, so 21 rows.
    const QList<QDate> starts = {QDate(2023, 1, 31), QDate(2023, 2, 28),  QDate(2024, 2, 29), QDate(2024, 3, 1),
                                 QDate(2025, 4, 30), QDate(2026, 12, 31), QDate(2020, 6, 15)};
    for (const QDate &start : starts) {
        for (const Recurrence recurrence : {Recurrence::Once, Recurrence::Monthly, Recurrence::Annual})
            book.add(note(), dateText(start), recurrence);
    }
    // Keys whose stored date disagrees, as another program may leave them.
    for (const QString &key : {QStringLiteral("31"), QStringLiteral("30"), QStringLiteral("29"), QStringLiteral("01")})
        book.addWithKey(note(), QStringLiteral("10/02/2025"), key);
    // An Annual key "29/02" falls only in the window's leap years, 2024 and 2028.
    for (const QString &key : {QStringLiteral("29/02"), QStringLiteral("31/12"), QStringLiteral("01/03")})
        book.addWithKey(note(), QStringLiteral("15/06/2025"), key);
    // A Once key for 2027 stored with a 2024 date. The key decides the day it shows on. With these
    // rows the book holds 29 entries.
    book.addWithKey(note(), QStringLiteral("01/01/2024"), QStringLiteral("20/05/2027"));

    const QString ics = book.file(QStringLiteral("libro.ics"));
    QCOMPARE(exportBook(book.path(), ics).code, 0);
    const QDate first(2023, 1, 1), last(2031, 12, 31);
    bool ok = false;
    // The window runs from 2023-01-01 to 2031-12-31 inclusive. Each output line must read note,
    // tab, ISO date to match the dayView strings built below; otherwise every entry would show as
    // missing.
    const QString expanded = runPython(QStringLiteral("expand.py"), {ics, isoDate(first), isoDate(last)}, &ok);
    QVERIFY2(ok, "expand.py needs /usr/bin/python3 with python3-recurring-ical-events (scripts/setup.sh installs it)");
    QSet<QString> calendar;
    for (const QString &line : expanded.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        calendar.insert(line);

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti"), Store::OpenMode::ReadOnly).isError());
    QSet<QString> dayView;
    // Runs the day view's own query for each of the 3287 days. One fetch of up to 1000 rows holds
    // all 29 entries.
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const QString text = dateText(day);
        PagePosition position;
        QList<Deadline> rows;
        QVERIFY(
            !store.fetch(dayFilter(text, monthlyKey(text), annualKey(text)), SortOrder::Natural, &position, 1000, &rows)
                 .isError());
        for (const Deadline &row : rows) {
            // The key alone matches from before the entry exists. An occurrence counts only from
            // the stored date on: the "31" key stored on 2025-02-10 counts from 31 March 2025, not
            // from 31 January 2023.
            if (fromIsoDate(row.data) <= day)
                dayView.insert(row.note + QLatin1Char('\t') + isoDate(day));
        }
    }
    // Guards against an empty pass. If both sets were nearly empty, the differences below would be
    // empty too.
    QVERIFY2(dayView.size() > 500, qPrintable(QString::number(dayView.size())));
    QStringList missing = (dayView - calendar).values(), extra = (calendar - dayView).values();
    missing.sort();
    extra.sort();
    // Only the first ten sorted differences are compared, so a failure message stays short while
    // any difference still fails.
    QCOMPARE(missing.mid(0, 10), QStringList());
    QCOMPARE(extra.mid(0, 10), QStringList());
}

void TestCalendarFiles::importCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("present");

    // skipped, cut and present default to 0, so most rows give only the expected entries, in the
    // note|date|key form rows() returns.
    const auto row = [](const char *name, const QStringList &entries, int skipped = 0, int cut = 0, int present = 0) {
        QTest::newRow(name) << QString::fromLatin1(name) << entries << skipped << cut << present;
    };
    row("all-day", {"bollo auto|2025-03-14|14/03/2025"});
    row("timed-floating", {"dentista|2025-03-14|14/03/2025"});
    row("timed-tzid-known", {"chiamata New York|2025-03-15|15/03/2025"});
    row("timed-tzid-vtimezone", {"chiamata lontana|2025-03-15|15/03/2025"});
    row("timed-utc-late", {"volo|2025-03-15|15/03/2025"});
    row("todo-due-date", {"dichiarazione|2025-06-30|30/06/2025"});
    row("todo-due-time", {"consegna|2025-06-30|30/06/2025"});
    row("monthly-by-31", {"affitto|2025-01-31|31"});
    row("monthly-plain", {"rata|2025-01-15|15"});
    row("monthly-interval-1", {"rata|2025-01-15|15"});
    row("yearly-29-02", {"bisestile|2024-02-29|29/02"});
    row("yearly-plain", {"compleanno|1990-07-04|04/07"});
    row("yearly-by-day-only", {"ogni mese il 5|2025-01-05|05"});
    // The expected note is what is left after shortening, and the cut counter rises by one.
    row("summary-too-long", {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx fine|2025-03-14|14/03/2025"}, 0, 1);
    // The expected note keeps only the 49 letters. Nothing of the character at the cut is kept.
    row("summary-emoji-at-the-cut", {QString(49, QLatin1Char('y')) + "|2025-03-14|14/03/2025"}, 0, 1);
    row("summary-escaped", {"bollo, auto; casa \\ box seconda riga|2025-03-14|14/03/2025"});
    row("same-uid-twice", {"primo|2025-03-14|14/03/2025"});
    row("without-uid", {"senza uid|2025-03-14|14/03/2025"});
    // A file with three components gives two entries and two skipped.
    row("mixed", {"uno|2025-03-14|14/03/2025", "tre|2025-03-15|15/03"}, 2);
    // Each of these files holds components that yield no entry, so one skipped component and an
    // empty book.
    for (const char *skipped :
         {"todo-without-due", "weekly", "daily", "monthly-every-2", "monthly-count", "yearly-until",
          "monthly-second-tuesday", "monthly-last-day", "monthly-two-days", "yearly-30-02", "with-exdate", "with-rdate",
          "moved-occurrence", "journal", "cancelled", "without-summary", "without-dtstart"})
        row(skipped, {}, 1);
}

void TestCalendarFiles::importCases()
{
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(int, skipped);
    QFETCH(int, cut);
    QFETCH(int, present);

    Book book;
    // The case file has the same name as the data row, as written by writecases.py.
    const QString file = m_cases.filePath(name + QStringLiteral(".ics"));
    const Run run = importFile(book.path(), file);
    QCOMPARE(run.code, 0);
    QCOMPARE(book.rows(), entries);
    QCOMPARE(counted(run, QStringLiteral("Scadenze importate")), entries.size());
    QCOMPARE(counted(run, QStringLiteral("Componenti scartati")), skipped);
    QCOMPARE(counted(run, QStringLiteral("Testi accorciati")), cut);
    QCOMPARE(counted(run, QStringLiteral("Già presenti")), present);
    // Each skipped component and cut summary is listed with its line.
    QCOMPARE(run.err.count(QStringLiteral("scartato, ")), skipped);
    QCOMPARE(run.err.count(QStringLiteral("testo accorciato")), cut);

    // A second import adds nothing, including files whose UID repeats or is absent, so such
    // entries are still recognized as present.
    const Run again = importFile(book.path(), file);
    QCOMPARE(again.code, 0);
    QCOMPARE(counted(again, QStringLiteral("Scadenze importate")), 0);
    QCOMPARE(book.rows(), entries);
}

// Files as other programs write them, byte for byte: what is not read here
// is left out, what is read and broken skips its component.
void TestCalendarFiles::looseFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("skipped");

    // A minimal event with UID "a". Rows derive their variants from it by replacing text in a
    // copy.
    const QByteArray event = "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20250314\r\nSUMMARY:uno\r\nEND:VEVENT\r\n";
    // Wraps a body in a VCALENDAR with VERSION, using CRLF line ends as the standard form.
    const auto calendar
        = [](const QByteArray &body) { return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n"; };
    const QStringList one = {QStringLiteral("uno|2025-03-14|14/03/2025")};

    QTest::newRow("lower-case names and bare line feeds")
        << QByteArray("begin:vcalendar\nversion:2.0\nbegin:vevent\nuid:a\ndtstart;value=date:20250314\nsummary:uno\n"
                      "end:vevent\nend:vcalendar\n")
        << one << 0;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + calendar(event) << one << 0;
    // A line that starts with a space or tab continues the previous one, so "u", "n" and "o" join
    // to the summary "uno".
    QTest::newRow("summary folded over three lines")
        << calendar("BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20250314\r\nSUMMARY:u\r\n n\r\n\to\r\nEND:VEVENT\r\n")
        << one << 0;
    QTest::newRow("property of unknown name left out")
        << calendar(QByteArray(event).replace("SUMMARY", "FOO-BAR:baz\r\nSUMMARY")) << one << 0;
    QTest::newRow("alarm inside the event")
        << calendar(QByteArray(event).replace("END:VEVENT",
                                              "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n"
                                              "END:VALARM\r\nEND:VEVENT"))
        << one << 0;
    // The second event's DTSTART has seven digits. That event is skipped while event "a" is still
    // imported.
    QTest::newRow("unreadable DTSTART skipped")
        << calendar(event + QByteArray(event).replace("UID:a", "UID:b").replace(";VALUE=DATE:20250314", ":2025031"))
        << one << 1;
    // A monthly rule with an unknown part is skipped. Importing its start as a single date instead
    // would give a wrong entry.
    QTest::newRow("unreadable RRULE skipped, not imported once-only") << calendar(
        event + QByteArray(event).replace("UID:a", "UID:b").replace("SUMMARY", "RRULE:FREQ=MONTHLY;FOO=1\r\nSUMMARY"))
                                                                      << one << 1;
    // An unknown top-level component counts as skipped, while the event after it is still read.
    QTest::newRow("component of another program skipped")
        << calendar("BEGIN:X-MIO\r\nX-A:1\r\nEND:X-MIO\r\n" + event) << one << 1;
    // Two VCALENDAR blocks in a row. Both events are imported, since their UIDs "a" and "b" differ
    // and their notes and dates match.
    QTest::newRow("two calendars in one file")
        << calendar(event) + calendar(QByteArray(event).replace("UID:a", "UID:b")) << one + one << 0;
}

void TestCalendarFiles::looseFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    QFETCH(int, skipped);

    Book book;
    const QString path = book.file(QStringLiteral("file.ics"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const Run run = importFile(book.path(), path);
    // On failure the command's stderr becomes the failure message.
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(book.rows(), entries);
    QCOMPARE(counted(run, QStringLiteral("Componenti scartati")), skipped);
}

// Components as other calendar programs write them: what the book holds is
// taken on the day it falls on here, the rest skipped with a reason that
// names the fault.
void TestCalendarFiles::peerComponents_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("listed"); // a part of what is listed on stderr

    // Adds a DTSTAMP to each component, as other programs write them.
    const auto event = [](const QByteArray &uid, const QByteArray &lines) {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T120000Z\r\n" + lines + "END:VEVENT\r\n";
    };
    const QByteArray plain = "DTSTART;VALUE=DATE:20250314\r\nSUMMARY:uno\r\n";
    const QStringList one = {QStringLiteral("uno|2025-03-14|14/03/2025")};

    // The override and its series share UID "s". Both components are counted, so skipped is 2.
    QTest::newRow("series with a moved occurrence is skipped whole")
        << event("s", "DTSTART;VALUE=DATE:20250314\r\nRRULE:FREQ=MONTHLY\r\nSUMMARY:rata\r\n")
            + event("s", "RECURRENCE-ID;VALUE=DATE:20250414\r\nDTSTART;VALUE=DATE:20250416\r\nSUMMARY:rata\r\n")
        << QStringList() << 2 << "RECURRENCE-ID";
    QTest::newRow("series with a cancelled occurrence is skipped whole")
        << event("s",
                 "RECURRENCE-ID;VALUE=DATE:20250414\r\nDTSTART;VALUE=DATE:20250414\r\nSTATUS:CANCELLED\r\n"
                 "SUMMARY:rata\r\n")
            + event("s", "DTSTART;VALUE=DATE:20250314\r\nRRULE:FREQ=MONTHLY\r\nSUMMARY:rata\r\n")
        << QStringList() << 2 << "ripetizioni spostate o annullate";
    // Both versions share UID "v". SEQUENCE 2 beats 0 wherever it stands, and the losing version
    // is listed on stderr rather than counted as skipped.
    QTest::newRow("higher SEQUENCE wins over the first version")
        << event("v", "SEQUENCE:0\r\n" + plain)
            + event("v", "SEQUENCE:2\r\nDTSTART;VALUE=DATE:20250315\r\nSUMMARY:spostato\r\n")
        << QStringList{QStringLiteral("spostato|2025-03-15|15/03/2025")} << 0 << "superato dalla versione alla riga";
    // The first version's LAST-MODIFIED, 1 March, is later than the second's, 1 February, so the
    // first version wins even though the other comes after it.
    QTest::newRow("same SEQUENCE: the later LAST-MODIFIED wins")
        << event("v", "LAST-MODIFIED:20250301T100000Z\r\n" + plain)
            + event("v", "LAST-MODIFIED:20250201T100000Z\r\nDTSTART;VALUE=DATE:20250315\r\nSUMMARY:vecchio\r\n")
        << one << 0 << "superato";
    // 23:30 UTC on 15 January is 00:30 on 16 January in Rome, one hour ahead in winter. So both
    // the date and the monthly key become 16.
    QTest::newRow("UTC start late in the evening counts on the next day here, key too")
        << event("u", "DTSTART:20250115T233000Z\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15\r\nSUMMARY:rata\r\n")
        << QStringList{QStringLiteral("rata|2025-01-16|16")} << 0 << "";
    // 20:00 on 14 March in that zone is already after midnight in Rome, so the entry falls on 15
    // March.
    QTest::newRow("Windows zone name without VTIMEZONE")
        << event("w", "DTSTART;TZID=Eastern Standard Time:20250314T200000\r\nSUMMARY:uno\r\n")
        << QStringList{QStringLiteral("uno|2025-03-15|15/03/2025")} << 0 << "";
    // At offset -11:00, 23:30 on 14 March is 10:30 UTC on 15 March, which is 15 March in Rome. The
    // zone is defined after the event, so zones must be known before events are placed on a day.
    QTest::newRow("VTIMEZONE after the event that names it")
        << event("z", "DTSTART;TZID=Lontano:20250314T233000\r\nSUMMARY:uno\r\n")
            + "BEGIN:VTIMEZONE\r\nTZID:Lontano\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
              "TZOFFSETFROM:-1100\r\nTZOFFSETTO:-1100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        << QStringList{QStringLiteral("uno|2025-03-15|15/03/2025")} << 0 << "";
    // A VTIMEZONE with no TZID is left out without counting as skipped, and the event is still
    // imported.
    QTest::newRow("VTIMEZONE without TZID left out")
        << "BEGIN:VTIMEZONE\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\n"
           "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
            + event("a", plain)
        << one << 0 << "";
    QTest::newRow("unknown zone named in the reason")
        << event("z", "DTSTART;TZID=Nessun/Luogo:20250314T100000\r\nSUMMARY:uno\r\n") << QStringList() << 1
        << "DTSTART: fuso orario «Nessun/Luogo» sconosciuto";
    QTest::newRow("completed to-do") << QByteArray(
        "BEGIN:VTODO\r\nUID:t\r\nDUE;VALUE=DATE:20250314\r\nSTATUS:COMPLETED\r\nSUMMARY:fatto\r\n"
        "END:VTODO\r\n") << QStringList()
                                     << 1 << "attività completata";
    QTest::newRow("cancelled to-do") << QByteArray(
        "BEGIN:VTODO\r\nUID:t\r\nDUE;VALUE=DATE:20250314\r\nSTATUS:CANCELLED\r\nSUMMARY:no\r\n"
        "END:VTODO\r\n") << QStringList()
                                     << 1 << "attività annullata";
    // Only a to-do that is still open becomes an entry, dated by its DUE.
    QTest::newRow("to-do still to do") << QByteArray("BEGIN:VTODO\r\nUID:t\r\nDUE;VALUE=DATE:20250314\r\n"
                                                     "STATUS:NEEDS-ACTION\r\nSUMMARY:uno\r\nEND:VTODO\r\n")
                                       << one << 0 << "";
    // 2024 is a leap year, but February has only 29 days, so the 30th is refused with the date
    // named.
    QTest::newRow("a day that does not exist")
        << event("d", "DTSTART:20240230\r\nSUMMARY:uno\r\n") << QStringList() << 1 << "DTSTART: 30/02/2024 non esiste";
    // The second DTSTART comes from plain, so the event has two.
    QTest::newRow("two DTSTART") << event("d", "DTSTART;VALUE=DATE:20250314\r\n" + plain) << QStringList() << 1
                                 << "DTSTART presente più volte";
    QTest::newRow("empty DTSTART") << event("d", "DTSTART:\r\nSUMMARY:uno\r\n") << QStringList() << 1
                                   << "DTSTART senza valore";
    QTest::newRow("year 3001 all-day") << event("f", "DTSTART;VALUE=DATE:30010504\r\nSUMMARY:uno\r\n")
                                       << QStringList{QStringLiteral("uno|3001-05-04|04/05/3001")} << 0 << "";
    QTest::newRow("empty SUMMARY is an empty note") << event("e", "DTSTART;VALUE=DATE:20250314\r\nSUMMARY:\r\n")
                                                    << QStringList{QStringLiteral("|2025-03-14|14/03/2025")} << 0 << "";
    // The bytes are not valid UTF-8. They are read as Windows-1252, giving "caffè € 5", and stderr
    // names the encoding used.
    QTest::newRow("Windows-1252 text read and listed")
        << event("c", "DTSTART;VALUE=DATE:20250314\r\nSUMMARY:caff\xe8 \x80 5\r\n")
        << QStringList{QStringLiteral("caffè € 5|2025-03-14|14/03/2025")} << 0 << "Windows-1252";
}

void TestCalendarFiles::peerComponents()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, entries);
    QFETCH(int, skipped);
    QFETCH(QString, listed);

    Book book;
    const QString path = book.file(QStringLiteral("file.ics"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Every body is wrapped in the same calendar header with PRODID and the closing line.
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//IT\r\n" + body + "END:VCALENDAR\r\n");
    file.close();
    const Run run = importFile(book.path(), path);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(book.rows(), entries);
    QCOMPARE(counted(run, QStringLiteral("Componenti scartati")), skipped);
    // Several rows list an empty string, which every text contains, so they demand no particular
    // message.
    QVERIFY2(run.err.contains(listed), qPrintable(run.err));

    const Run again = importFile(book.path(), path);
    QCOMPARE(counted(again, QStringLiteral("Scadenze importate")), 0);
    // A second import adds nothing, including the entries picked from among superseded versions.
    QCOMPARE(book.rows(), entries);
}

// Whole files shaped as Google, Outlook, Apple and Thunderbird write them.
void TestCalendarFiles::peerFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("superseded");

    // The files come from the peers folder under SCRIPTS_DIR. superseded is checked against the
    // "Versioni superate" count.
    QTest::newRow("google") << "google.ics"
                            << QStringList{"Riunione di team|2025-03-17|17/03/2025",
                                           "Compleanno di Anna|1985-05-12|12/05", "Bolletta luce|2025-01-27|27"}
                            << 2 << 0;
    QTest::newRow("outlook") << "outlook.ics"
                             << QStringList{"Revisione bilancio|2025-04-01|01/04/2025",
                                            "Chiamata con Tokyo|2025-04-02|02/04/2025"}
                             << 1 << 1;
    QTest::newRow("apple") << "apple.ics"
                           << QStringList{"Visita medica|2025-06-10|10/06/2025", "Anniversario|2010-09-18|18/09"} << 1
                           << 0;
    QTest::newRow("thunderbird") << "thunderbird.ics"
                                 << QStringList{"Rinnovo assicurazione|2025-11-30|30/11/2025",
                                                "Pagare il condominio|2025-02-05|05"}
                                 << 2 << 0;
}

void TestCalendarFiles::peerFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(int, skipped);
    QFETCH(int, superseded);

    Book book;
    const Run run = importFile(book.path(), QStringLiteral(SCRIPTS_DIR "/peers/") + name);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(book.rows(), entries);
    QCOMPARE(counted(run, QStringLiteral("Componenti scartati")), skipped);
    QCOMPARE(counted(run, QStringLiteral("Versioni superate")), superseded);
    QCOMPARE(run.err.count(QStringLiteral("scartato, ")), skipped);
}

void TestCalendarFiles::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // 4096 bytes from a fixed-seed linear congruential generator, taking the top byte of each
    // state, so the content is the same on every run.
    QByteArray random(4096, '\0');
    quint32 state = 20250314;
    for (char &byte : random) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    const QByteArray event = "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;VALUE=DATE:20250314\r\nSUMMARY:uno\r\nEND:VEVENT\r\n";
    // 200 whole events with UIDs x0 to x199, so the broken variants below have many valid events
    // before the fault.
    QByteArray many = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 200; ++i)
        many += QByteArray(event).replace("UID:x", "UID:x" + QByteArray::number(i));
    many += "END:VCALENDAR\r\n";

    QTest::newRow("random bytes") << random << "non è un calendario";
    QTest::newRow("vCard") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mario Rossi\r\nEND:VCARD\r\n") << "vCard";
    QTest::newRow("empty file") << QByteArray() << "vuoto";
    // Cutting at 70% of the bytes ends the file partway through. The file is still refused as a
    // whole, and none of the complete events before the cut is imported.
    QTest::newRow("truncated after many whole events") << many.left(many.size() * 7 / 10) << "incompleto";
    // "END:VCALENDAR\r\n" is 15 bytes, so chopped(15) removes exactly the closing line.
    QTest::newRow("calendar never closed") << many.chopped(15) << "incompleto";
    // The END names a VEVENT while the open component is a VTODO.
    QTest::newRow("END that closes another component")
        << QByteArray("BEGIN:VCALENDAR\r\n" + event + "BEGIN:VTODO\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n") << "chiude";
    QTest::newRow("text after the calendar") << many + "garbage\r\n"
                                             << "estranei";
    // The length 11 is given so the literal keeps its zero byte: "SUMMARY:u" (9), the zero byte,
    // then "o". Every event gets it.
    QTest::newRow("a zero byte") << QByteArray(many).replace("SUMMARY:uno", QByteArray("SUMMARY:u\0o", 11))
                                 << "byte nullo";
}

void TestCalendarFiles::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    Book book;
    // The book holds a row, so an unchanged hash shows that existing content survived the refusal.
    book.add(QStringLiteral("già presente"), QStringLiteral("01/01/2025"), Recurrence::Once);
    const QByteArray before = book.fileHash();
    const QString path = book.file(QStringLiteral("file.ics"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const Run run = importFile(book.path(), path);
    // A refused file exits with 1 and prints nothing on stdout. Its reason and the "none imported"
    // line go to stderr.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Nessuna scadenza importata")), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(book.fileHash(), before);
    // No SQLite rollback journal is left beside the book, so no write was left half done.
    QVERIFY(!QFile::exists(book.path() + QStringLiteral("-journal")));
}

// Entries of the years the day view shows, from 1 to 9999, go out and come
// back as they were.
void TestCalendarFiles::farYearsRoundTrip()
{
    Book book;
    book.add(QStringLiteral("lontano"), QStringLiteral("04/05/3001"), Recurrence::Once);
    book.add(QStringLiteral("ultimo giorno"), QStringLiteral("31/12/9999"), Recurrence::Once);
    // Year 1 and year 9999 are the ends of the range the day view shows.
    book.add(QStringLiteral("primo anno"), QStringLiteral("01/01/0001"), Recurrence::Once);
    // 4000 is divisible by 400, so 29 February exists in that year.
    book.add(QStringLiteral("bisestile"), QStringLiteral("29/02/4000"), Recurrence::Annual);
    book.add(QStringLiteral("mensile"), QStringLiteral("15/06/5000"), Recurrence::Monthly);
    const QString ics = book.file(QStringLiteral("lontano.ics"));
    const Run exported = exportBook(book.path(), ics);
    QCOMPARE(exported.code, 0);
    QFile file(ics);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // No run of eight zeros appears anywhere, so no date was written as zeros.
    QVERIFY2(!text.contains("00000000"), text.constData());
    // The last day is written as an all-day value, followed directly by SUMMARY.
    QVERIFY(text.contains("DTSTART;VALUE=DATE:99991231\r\nSUMMARY"));

    Book copy;
    const Run imported = importFile(copy.path(), ics);
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    QCOMPARE(copy.rows(), book.rows());
}

// An empty note goes out as an empty SUMMARY and comes back empty.
void TestCalendarFiles::emptyNotesRoundTrip()
{
    Book book;
    book.add(QStringLiteral("x"), QStringLiteral("14/03/2025"), Recurrence::Monthly);
    // The note is emptied through SQL because the book is filled through add() first.
    book.sql(QStringLiteral("UPDATE Appunti SET note=''"));
    const QString ics = book.file(QStringLiteral("vuote.ics"));
    QCOMPARE(exportBook(book.path(), ics).code, 0);
    Book copy;
    const Run imported = importFile(copy.path(), ics);
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    QCOMPARE(counted(imported, QStringLiteral("Scadenze importate")), 1);
    QCOMPARE(copy.rows(), book.rows());
}

// An imported entry edited in the book keeps its UID: the file imported
// again adds nothing and leaves the edit; a new row that reuses the rowid of
// a deleted one does not take the UID over.
void TestCalendarFiles::editedEntryKeepsItsUid()
{
    Book book;
    // This case file's event has UID "m", as checked after the export below.
    const QString file = m_cases.filePath(QStringLiteral("monthly-plain.ics"));
    QCOMPARE(importFile(book.path(), file).code, 0);
    {
        Store store;
        QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
        PagePosition position;
        QList<Deadline> rows;
        QVERIFY(!store.fetch(wholeTable(), SortOrder::Natural, &position, 10, &rows).isError());
        QCOMPARE(rows.size(), 1);
        // The edits go through Store. The monthly key follows the new date, becoming "20" as the
        // expected row shows.
        QVERIFY(!store.setNote(&rows[0], QStringLiteral("rata del mutuo")).isError());
        QVERIFY(!store.setDate(&rows[0], QStringLiteral("20/01/2025")).isError());
    }
    const QStringList edited = {QStringLiteral("rata del mutuo|2025-01-20|20")};
    QCOMPARE(book.rows(), edited);
    const Run again = importFile(book.path(), file);
    QCOMPARE(counted(again, QStringLiteral("Scadenze importate")), 0);
    // The edited row still holds the file's UID, so it counts as present and the edit is not
    // overwritten.
    QCOMPARE(counted(again, QStringLiteral("Già presenti")), 1);
    QCOMPARE(book.rows(), edited);
    const QString ics = book.file(QStringLiteral("uscita.ics"));
    QCOMPARE(exportBook(book.path(), ics).code, 0);
    QCOMPARE(uidsBySummary(ics).value(QStringLiteral("rata del mutuo")), QStringLiteral("m"));

    book.sql(QStringLiteral("DELETE FROM Appunti"));
    // The new row reuses rowid 1 explicitly, the rowid of the deleted imported entry.
    book.sql(
        QStringLiteral("INSERT INTO Appunti (rowid, note, data, ricorre) VALUES (1, 'altro', '2025-01-15', '15')"));
    QCOMPARE(exportBook(book.path(), ics).code, 0);
    // The reused rowid does not inherit UID "m".
    QVERIFY(uidsBySummary(ics).value(QStringLiteral("altro")) != QStringLiteral("m"));
    // With the link to "m" gone, the same file imports its entry again.
    QCOMPARE(counted(importFile(book.path(), file), QStringLiteral("Scadenze importate")), 1);
}

// A book written before UIDs followed their rows: a record that no longer
// held, its row changed by another program, does not come back to life.
void TestCalendarFiles::olderBookDropsStaleLinks()
{
    Book book;
    book.add(QStringLiteral("cambiata altrove"), QStringLiteral("14/03/2025"), Recurrence::Once);
    // Drops the trigger and sets user_version to 1, so the book looks like one written before UIDs
    // followed their rows.
    book.sql(QStringLiteral("DROP TRIGGER TivraUid_unlink"));
    book.sql(QStringLiteral("PRAGMA user_version = 1"));
    // A TivraUid record for rowid 1 whose values do not match that row's current note.
    book.sql(QStringLiteral("INSERT INTO TivraUid VALUES (1, 'vecchio', 'prima', '2025-03-14', '14/03/2025')"));
    // Opening the book for import is what handles the old record.
    QCOMPARE(importFile(book.path(), m_cases.filePath(QStringLiteral("all-day.ics"))).code, 0);
    const QString ics = book.file(QStringLiteral("uscita.ics"));
    QCOMPARE(exportBook(book.path(), ics).code, 0);
    const auto uids = uidsBySummary(ics);
    // The changed row gets a UID in the book's own "tivra-1-" form, not the stale "vecchio".
    QVERIFY(uids.value(QStringLiteral("cambiata altrove")).startsWith(QStringLiteral("tivra-1-")));
    // The imported all-day entry keeps the file's UID "a".
    QCOMPARE(uids.value(QStringLiteral("bollo auto")), QStringLiteral("a"));
}

void TestCalendarFiles::exportWithoutBookOrTarget()
{
    // A missing book is an empty calendar, and stays missing.
    Book missing(false);
    // "-" sends the calendar to out. A book that does not exist exports as a calendar with no
    // events and exit code 0.
    const Run empty = exportBook(missing.path(), QStringLiteral("-"));
    QCOMPARE(empty.code, 0);
    QVERIFY(empty.out.startsWith(QStringLiteral("BEGIN:VCALENDAR\r\n")));
    QVERIFY(empty.out.endsWith(QStringLiteral("END:VCALENDAR\r\n")));
    QVERIFY(!empty.out.contains(QStringLiteral("VEVENT")));
    // Exporting did not create the book file.
    QVERIFY(!QFile::exists(missing.path()));

    // Importing into it makes the book, as the window would.
    const Run into = importFile(missing.path(), m_cases.filePath(QStringLiteral("all-day.ics")));
    QVERIFY2(into.code == 0, qPrintable(into.err));
    QCOMPARE(missing.rows(), QStringList{QStringLiteral("bollo auto|2025-03-14|14/03/2025")});

    // Keys the day view shows on no day are not written, and are listed.
    Book book;
    // "3x" and "30/02" match no day the day view shows, and a NULL key matches none either. Each
    // is named on stderr and left out of the file.
    book.addWithKey(QStringLiteral("chiave rotta"), QStringLiteral("14/03/2025"), QStringLiteral("3x"));
    book.addWithKey(QStringLiteral("mai"), QStringLiteral("14/03/2025"), QStringLiteral("30/02"));
    book.add(QStringLiteral("buona"), QStringLiteral("14/03/2025"), Recurrence::Once);
    book.sql(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('nulla', '2025-03-14', NULL)"));
    const Run listed = exportBook(book.path(), QStringLiteral("-"));
    QCOMPARE(listed.code, 0);
    // Only the entry with a valid key is written as an event.
    QCOMPARE(listed.out.count(QStringLiteral("BEGIN:VEVENT")), 1);
    QVERIFY(listed.out.contains(QStringLiteral("SUMMARY:buona")));
    for (const QString &name : {QStringLiteral("«chiave rotta»"), QStringLiteral("«mai»"), QStringLiteral("«nulla»")})
        QVERIFY2(listed.err.contains(name + QStringLiteral(" non esportata")), qPrintable(listed.err));

    // The book itself as the target, by any name: refused, the book intact.
    const QByteArray before = book.fileHash();
    const QString sameBook = book.file(QStringLiteral("stesso.db"));
    // A symbolic link gives the same book file under another name.
    QVERIFY(QFile::link(book.path(), sameBook));
    // Both the book's own path and the link are refused with exit code 1, and the book's bytes are
    // unchanged each time.
    for (const QString &name : {book.path(), sameBook}) {
        const Run itself = exportBook(book.path(), name);
        QCOMPARE(itself.code, 1);
        QVERIFY2(itself.err.contains(QStringLiteral("l'archivio stesso")), qPrintable(itself.err));
        QCOMPARE(book.fileHash(), before);
    }

    // A target in a folder that does not exist: a message, nothing created.
    const QString nowhere = book.file(QStringLiteral("manca/libro.ics"));
    const Run failed = exportBook(book.path(), nowhere);
    QCOMPARE(failed.code, 1);
    QVERIFY2(failed.err.contains(QStringLiteral("Impossibile scrivere")), qPrintable(failed.err));
    // The failed export did not create the folder.
    QVERIFY(!QFileInfo::exists(book.file(QStringLiteral("manca"))));
}

// Builds main with a QCoreApplication, since no test here needs a GUI.
QTEST_GUILESS_MAIN(TestCalendarFiles)
#include "test_calendar_files.moc"
