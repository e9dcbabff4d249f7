/*
 * Checks occurrences(), which expands stored entries into the days they fall on between two dates.
 * It is compared against worked cases, against the store's own day-view filter run on each day,
 * against daysWithEntries, and against the external remind program when it is installed. The local
 * Book fixture opens a Store on a fresh temporary database, then writes rows through a second
 * SQLite connection, so keys can disagree with dates or be malformed. fillGenerated builds a large
 * seeded book of such rows. Results are turned into "dd/mm/yyyy  note" lines so that a failing
 * comparison shows readable lists.
 */
#include "data/deadline.h"
#include "data/filters.h"
#include "data/occurrences.h"
#include "data/store.h"

#include "data/error.h"
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tivra;

namespace {

// A book in a temporary folder, filled through the store with rows given as
// "note|dd/mm/yyyy|key"; the key need not agree with the date.
class Book {
public:
    // Opening the store creates the book and its table in the temporary folder. A constructor
    // cannot use QVERIFY, so a failure stops the run with qFatal, since no later step would mean
    // anything without the book.
    Book()
    {
        if (const Error error = m_store.open(m_dir.filePath(QStringLiteral("tivra.db")), QStringLiteral("Appunti"));
            error.isError())
            qFatal("fixture: %s", qPrintable(error.text()));
    }

    Store &store() { return m_store; }

    // Adds the rows in one transaction, in order.
    void add(const QList<QStringList> &rows)
    {
        // A named connection, separate from the store's own, does the writes. The inner block ends
        // every QSqlDatabase and QSqlQuery using that name before removeDatabase; removing the
        // name while they are alive makes Qt warn that the connection is still in use.
        const QString name = QStringLiteral("fixture");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_dir.filePath(QStringLiteral("tivra.db")));
            QVERIFY(db.open());
            // One transaction turns a large insert, such as 1500 generated rows, into a single
            // commit instead of one commit per row.
            QVERIFY(db.transaction());
            QSqlQuery query(db);
            QVERIFY(query.prepare(QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES (?, ?, ?)")));
            for (const QStringList &row : rows) {
                query.bindValue(0, row.at(0));
                // The date column holds the ISO form. parseDateText is dereferenced without a
                // check, so every row's date text must be a valid dd/mm/yyyy.
                query.bindValue(1, isoDate(*parseDateText(row.at(1))));
                // The key is written exactly as given, with no check against the date.
                query.bindValue(2, row.at(2));
                QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
            }
            QVERIFY(db.commit());
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Each text is "note|dd/mm/yyyy|key", split at the bars into the three values the other
    // overload binds.
    void add(const QStringList &rows)
    {
        QList<QStringList> split;
        for (const QString &row : rows)
            split << row.split(QLatin1Char('|'));
        add(split);
    }

private:
    QTemporaryDir m_dir;
    Store m_store;
};

// Two blanks separate the date from the note, the form in which the expected lists of ranges_data
// are written.
QStringList lines(const QList<Occurrence> &found)
{
    QStringList result;
    for (const Occurrence &occurrence : found)
        result << dateText(occurrence.day) + QStringLiteral("  ") + occurrence.entry.note;
    return result;
}

// Shorthand for test data; the text must be a valid date, since the result is dereferenced
// unchecked.
QDate day(const char *text)
{
    return *parseDateText(QString::fromLatin1(text));
}

// A book of every kind of key a user can make on the days of 2023..2026, plus
// keys only another program would write.
void fillGenerated(Book &book, int entries)
{
    // A fixed seed gives the same book on every run, so a failing day can be reproduced.
    QRandomGenerator random(20260314);
    const QDate start(2023, 1, 1);
    QList<QStringList> rows;
    for (int i = 0; i < entries; ++i) {
        // bounded(4 * 365 + 1) gives 0..1460 days. Because 2024 has 366 days, day 1460 lands on
        // 31/12/2026, so dates span exactly 2023..2026.
        const QString date = dateText(start.addDays(random.bounded(4 * 365 + 1)));
        // bounded(3) gives 0..2, cast straight to Recurrence, so this relies on the enum's kinds
        // having the values 0, 1 and 2.
        const auto kind = Recurrence(random.bounded(3));
        rows.append({QStringLiteral("e%1").arg(i + 1), date, keyFor(kind, date)});
    }
    // These are keys that no user action produces: impossible days, out-of-range numbers, a
    // one-digit day, an empty key, an invalid once-only date, an ISO form and a trailing blank.
    // All of them share the note "odd", so sameAsRemind can leave them out.
    for (const char *odd : {"30/02", "31/04", "00", "32", "1", "", "29/02/2023", "2024-01-01", "31/12/2026 "})
        rows.append({QStringLiteral("odd"), QStringLiteral("01/01/2024"), QString::fromLatin1(odd)});
    book.add(rows);
}

} // namespace

class TestOccurrences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ranges_data();
    void ranges();
    void sameAsDayView();
    void markedDays();
    void sameAsRemind();
};

void TestOccurrences::ranges_data()
{
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QStringList>("expected");

    // A monthly 31st falls only in months that have 31 days; February, April and June are skipped,
    // not moved to their last day.
    QTest::newRow("monthly 31st only in months that have one")
        << QStringList{"fine mese|31/01/2023|31"} << day("01/01/2023") << day("31/07/2023")
        << QStringList{"31/01/2023  fine mese", "31/03/2023  fine mese", "31/05/2023  fine mese",
                       "31/07/2023  fine mese"};
    // The range starts on 27/02/2023, so neither the 29th nor the 30th falls in that February. In
    // 2024, the 29th falls on 29 February but the 30th does not.
    QTest::newRow("monthly 30th and 29th at the end of february")
        << QStringList{"trenta|30/01/2024|30", "ventinove|29/01/2023|29"} << day("27/02/2023") << day("02/03/2024")
        << QStringList{"29/03/2023  ventinove", "30/03/2023  trenta", "29/04/2023  ventinove", "30/04/2023  trenta",
                       "29/05/2023  ventinove", "30/05/2023  trenta", "29/06/2023  ventinove", "30/06/2023  trenta",
                       "29/07/2023  ventinove", "30/07/2023  trenta", "29/08/2023  ventinove", "30/08/2023  trenta",
                       "29/09/2023  ventinove", "30/09/2023  trenta", "29/10/2023  ventinove", "30/10/2023  trenta",
                       "29/11/2023  ventinove", "30/11/2023  trenta", "29/12/2023  ventinove", "30/12/2023  trenta",
                       "29/01/2024  ventinove", "30/01/2024  trenta", "29/02/2024  ventinove"};
    QTest::newRow("annual 29/02 in a leap year") << QStringList{"bisestile|29/02/2024|29/02"} << day("01/02/2024")
                                                 << day("31/03/2024") << QStringList{"29/02/2024  bisestile"};
    // An annual 29/02 falls only in leap years; a whole common year gives nothing.
    QTest::newRow("annual 29/02 in a common year")
        << QStringList{"bisestile|29/02/2024|29/02"} << day("01/01/2023") << day("31/12/2023") << QStringList{};
    QTest::newRow("annual 29/02 over years around a leap year")
        << QStringList{"bisestile|29/02/2024|29/02"} << day("28/02/2023") << day("01/03/2025")
        << QStringList{"29/02/2024  bisestile"};
    // Days come in ascending order, and within a day rows keep insertion order whatever their
    // kind. The 31/12 rows are in the order san silvestro then fine mese, and the 01/01 rows in
    // the order capodanno, primo del mese, una volta.
    QTest::newRow("year end: every kind, one order per day")
        << QStringList{"capodanno|01/01/2020|01/01", "primo del mese|01/05/2023|01", "una volta|01/01/2024|01/01/2024",
                       "san silvestro|31/12/2023|31/12", "fine mese|31/10/2023|31"}
        << day("30/12/2023") << day("02/01/2024")
        << QStringList{"31/12/2023  san silvestro", "31/12/2023  fine mese", "01/01/2024  capodanno",
                       "01/01/2024  primo del mese", "01/01/2024  una volta"};
    QTest::newRow("range across year end and february")
        << QStringList{"fine mese|31/01/2023|31", "bisestile|29/02/2024|29/02", "rata|15/03/2023|15"}
        << day("20/12/2023") << day("20/03/2024")
        << QStringList{"31/12/2023  fine mese", "15/01/2024  rata",      "31/01/2024  fine mese",
                       "15/02/2024  rata",      "29/02/2024  bisestile", "15/03/2024  rata"};
    // The stored date is ignored. A monthly 15 falls in 2024 although its row is dated 2020, and a
    // once-only key falls on its own day although the stored date is later.
    QTest::newRow("the key decides, not the stored date")
        << QStringList{"data diversa|10/05/2020|15", "dopo la data|20/06/2030|19/06/2024"} << day("14/06/2024")
        << day("20/06/2024") << QStringList{"15/06/2024  data diversa", "19/06/2024  dopo la data"};
    // zeta, alfa and mu come out in insertion order, not sorted by note.
    QTest::newRow("natural order within a day, not the note's")
        << QStringList{"zeta|19/06/2024|19/06/2024", "alfa|19/06/2024|19", "mu|19/06/2024|19/06"} << day("19/06/2024")
        << day("19/06/2024") << QStringList{"19/06/2024  zeta", "19/06/2024  alfa", "19/06/2024  mu"};
    QTest::newRow("once-only outside the range")
        << QStringList{"prima|18/06/2024|18/06/2024", "dopo|21/06/2024|21/06/2024", "dentro|20/06/2024|20/06/2024"}
        << day("19/06/2024") << day("20/06/2024") << QStringList{"20/06/2024  dentro"};
    // A first day after the last day gives an empty list, not an error.
    QTest::newRow("inverted range gives nothing")
        << QStringList{"rata|15/03/2023|15"} << day("20/06/2024") << day("19/06/2024") << QStringList{};
}

void TestOccurrences::ranges()
{
    QFETCH(QStringList, book);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QStringList, expected);
    // Each row gets a fresh book, so earlier rows' entries never leak into its results.
    Book fixture;
    fixture.add(book);
    QList<Occurrence> found;
    const Error error = occurrences(fixture.store(), first, last, &found);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QCOMPARE(lines(found), expected);
}

// Four years, day by day: the range query lists on each day exactly the rows
// the day view's filter finds, in the same order.
void TestOccurrences::sameAsDayView()
{
    Book book;
    fillGenerated(book, 1500);
    // The walked range reaches one month past the generated dates on each side, so it also covers
    // days where only recurring entries fall.
    const QDate first(2022, 12, 1), last(2027, 1, 31);
    QList<Occurrence> found;
    QVERIFY(!occurrences(book.store(), first, last, &found).isError());

    // QMap groups the occurrences by day and keeps each day's order, ready to compare with the
    // fetch for that day.
    QMap<QDate, QList<qint64>> byDay;
    for (const Occurrence &occurrence : std::as_const(found))
        byDay[occurrence.day].append(occurrence.entry.rowid);
    qint64 total = 0;
    for (QDate date = first; date <= last; date = date.addDays(1)) {
        const QString text = dateText(date);
        QList<Deadline> rows;
        PagePosition position;
        // A limit of 100000 reads the whole day in one fetch, with a fresh PagePosition for each
        // day.
        QVERIFY(!book.store()
                     .fetch(dayFilter(text, monthlyKey(text), annualKey(text)), SortOrder::Natural, &position, 100000,
                            &rows)
                     .isError());
        QList<qint64> ids;
        for (const Deadline &row : std::as_const(rows))
            ids << row.rowid;
        QCOMPARE(byDay.value(date), ids);
        total += ids.size();
    }
    // Equal totals prove that no occurrence fell on a day outside the walked range.
    QCOMPARE(total, qint64(found.size()));
    QVERIFY(total > 1500); // the recurring entries fall many times
}

void TestOccurrences::markedDays()
{
    Book book;
    fillGenerated(book, 300);
    // The checked months are a leap February, a common February, and the last month of the
    // generated dates.
    for (const auto &[first, last] :
         {std::pair{QDate(2024, 2, 1), QDate(2024, 2, 29)}, std::pair{QDate(2023, 2, 1), QDate(2023, 2, 28)},
          std::pair{QDate(2026, 12, 1), QDate(2026, 12, 31)}}) {
        QList<Occurrence> found;
        QVERIFY(!occurrences(book.store(), first, last, &found).isError());
        QList<QDate> expected;
        for (const Occurrence &occurrence : std::as_const(found)) {
            // occurrences lists days in ascending order, so collapsing runs of equal days gives
            // each marked day once.
            if (expected.isEmpty() || expected.last() != occurrence.day)
                expected << occurrence.day;
        }
        QList<QDate> marked;
        QVERIFY(!daysWithEntries(book.store(), first, last, &marked).isError());
        QCOMPARE(marked, expected);
        // Guards against a book that passes trivially: some days must be marked and some must not.
        QVERIFY(!marked.isEmpty() && marked.size() < first.daysInMonth());
    }
}

// remind, a reminder program with date rules of its own, fed the same
// entries, must list the same (day, entry) pairs over four years.
void TestOccurrences::sameAsRemind()
{
    const QString remind = QStandardPaths::findExecutable(QStringLiteral("remind"));
    if (remind.isEmpty())
        QSKIP("remind is not installed");
    Book book;
    fillGenerated(book, 600);
    const QDate first(2023, 1, 1), last(2026, 12, 31);
    QList<Occurrence> found;
    QVERIFY(!occurrences(book.store(), first, last, &found).isError());

    // Only the keys a user can make: the odd ones have no remind form.
    QList<Deadline> rows;
    PagePosition position;
    QVERIFY(!book.store().fetch(wholeTable(), SortOrder::Natural, &position, 100000, &rows).isError());
    // remind takes month names, so the month number of an annual or once-only key picks one of
    // these.
    static const char *const months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("book.rem")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    for (const Deadline &row : std::as_const(rows)) {
        if (row.note == QLatin1String("odd"))
            continue;
        // A key splits into day, day/month or day/month/year, giving "REM 19", "REM 19 Jun" or
        // "REM 19 Jun 2024".
        const QStringList pieces = row.ricorre.split(QLatin1Char('/'));
        QString when = pieces.at(0);
        // remind 4.2 leaves a day-only 29 out of 29 February; that day is
        // given to it on its own, and the lists are compared without repeats.
        if (pieces.size() == 1 && when == QLatin1String("29"))
            script.write(QStringLiteral("REM 29 Feb MSG %1\n").arg(row.note).toLatin1());
        if (pieces.size() >= 2)
            when += QLatin1Char(' ') + QLatin1String(months[pieces.at(1).toInt() - 1]);
        if (pieces.size() == 3)
            when += QLatin1Char(' ') + pieces.at(2);
        script.write(QStringLiteral("REM %1 MSG %2\n").arg(when, row.note).toLatin1());
    }
    script.close();

    QProcess process;
    // -s48 makes remind print its simple calendar for 48 months from 2023-01-01. Each line starts
    // with the date in yyyy/mm/dd form, the same form used for our list below.
    process.start(remind, {QStringLiteral("-s48"), script.fileName(), QStringLiteral("2023-01-01")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QStringList theirs;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // Field 0 is the date and field 5 is the first word of the message. Generated notes are
        // single words such as e12, so that one field holds the whole note.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6)
            theirs << QString::fromLatin1(fields.at(0) + ' ' + fields.at(5));
    }
    QStringList ours;
    for (const Occurrence &occurrence : std::as_const(found)) {
        if (occurrence.entry.note != QLatin1String("odd"))
            ours << occurrence.day.toString(QStringLiteral("yyyy/MM/dd ")) + occurrence.entry.note;
    }
    theirs.sort();
    theirs.removeDuplicates();
    ours.sort();
    // More than 600 occurrences from 600 entries shows that the recurring entries were expanded
    // and not just listed once.
    QVERIFY(ours.size() > 600);
    QCOMPARE(ours, theirs);
}

QTEST_GUILESS_MAIN(TestOccurrences)
#include "test_occurrences.moc"
