/*
 * Exercises Store, DataSource and RowSet against real SQLite books in temporary folders. The tests
 * cover filter results, paging, sort orders over odd stored values, and writes that must notice
 * rows changed by another program. They also cover input checks, schema migration, and the refusal
 * of damaged or unusual files without touching them. Tests either call Store::fetch directly,
 * carrying a PagePosition from page to page, or go through DataSource, whose search builds a
 * RowSet model that is read lazily page by page. Another program is imitated with separate named
 * SQLite connections, and file digests taken before and after prove that a refusal wrote nothing.
 */
#include "bookfixture.h"
#include "data/datasource.h"
#include "data/deadline.h"
#include "data/filesystem.h"
#include "data/filters.h"
#include "data/rowset.h"
#include "data/schema.h"
#include "data/store.h"

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

using namespace tivra;

// Lets SortOrder and Store::OpenMode values be used as QTest data columns.
Q_DECLARE_METATYPE(tivra::SortOrder)
Q_DECLARE_METATYPE(tivra::Store::OpenMode)

namespace {

// Fetches every remaining page first, because rowCount counts only the rows read so far;
// afterwards the list holds every row of the search.
QStringList notesOf(RowSet *rows)
{
    while (rows->canFetchMore())
        rows->fetchMore();
    QStringList notes;
    for (int i = 0; i < rows->rowCount(); ++i)
        notes << rows->index(i, RowSet::NoteColumn).data().toString();
    return notes;
}

// Logs an error instead of failing, so that it can be used inside QCOMPARE. A failing fetch then
// shows up as an empty or short list in that comparison.
QStringList select(Store &store, const Filter &filter)
{
    PagePosition position;
    QList<Deadline> rows;
    // A limit of 100000 reads every row of these small books in one call.
    const Error error = store.fetch(filter, SortOrder::Natural, &position, 100000, &rows);
    if (error.isError())
        qWarning("%s", qPrintable(error.text()));
    QStringList notes;
    for (const Deadline &row : rows)
        notes << row.note;
    return notes;
}

// A file that is absent or unreadable gives an empty digest.
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Fills book with count monthly entries of the 19th, "0", "1"..., and searches
// them without a model tester, which would read every page at once.
void searchManyOfOneDay(const Book &book, int count, DataSource *source)
{
    QList<StoredRow> many;
    for (int i = 0; i < count; ++i)
        many.append({QString::number(i), QStringLiteral("19/06/2001"), QStringLiteral("19")});
    book.insert(many);
    source->setDatabaseName(book.path());
    QVERIFY(!source->search(dayFilter(QStringLiteral("19/06/2001"), QStringLiteral("19"), QStringLiteral("19/06")))
                 .isError());
}

// Searches and checks the new row set against the model rules for as long as it lives.
void search(DataSource &source, const Filter &filter)
{
    QVERIFY(!source.search(filter).isError());
    // The tester is a child of the row set, so it checks every change for exactly as long as that
    // row set lives.
    new QAbstractItemModelTester(source.recordset(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 source.recordset());
}

// The day view's filter for one date text is built from the whole text, its monthly key and its
// annual key, the three keys an entry of each kind would store for that day.
Filter dayOf(const QString &date)
{
    return dayFilter(date, monthlyKey(date), annualKey(date));
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filters_data();
    void filters();
    void addWhileFilteredIsFoundByNextSearch();
    void duplicatesAreTouchedOneAtATime();
    void pagesByPartsMatchTheWholeCondition_data();
    void pagesByPartsMatchTheWholeCondition();
    void writesToARowAnotherProgramRemovedFail_data();
    void writesToARowAnotherProgramRemovedFail();
    void deletingTheLastReadRowMakesTheNextUnreadOneCurrent();
    void invalidDatesAreRefused_data();
    void invalidDatesAreRefused();
    void invalidNotesAreRefused_data();
    void invalidNotesAreRefused();
    void awkwardNotesRoundTrip_data();
    void awkwardNotesRoundTrip();
    void olderBooksAreBroughtUpToDateWhenOpenedForWriting_data();
    void olderBooksAreBroughtUpToDateWhenOpenedForWriting();
    void newBooksCarryTheCurrentVersion();
    void badFilesAreRefusedAndKept_data();
    void badFilesAreRefusedAndKept();
    void sortedReadsCrossNullValues_data();
    void sortedReadsCrossNullValues();
    void lockedBookIsReported();
    void rowsAreReadPageByPage();
    void everyNewCurrentRowIsAnnounced();
    void inPlaceDateCorrection();
    void writesCheckTheRowWasNotReplaced_data();
    void writesCheckTheRowWasNotReplaced();
    void correctedDateMovesTheKey_data();
    void correctedDateMovesTheKey();
    void sortedPagesCrossOddValues_data();
    void sortedPagesCrossOddValues();
    void bookWithoutHardLinks_data();
    void bookWithoutHardLinks();
    void oddThingsInPlaceOfTheBook_data();
    void oddThingsInPlaceOfTheBook();
};

void TestStore::filters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QStringList>("expected");
    // Fixture below; today is 20/06/2001 for the upcoming rows.
    QTest::newRow("day: once, monthly and annual of 20/06") << "day"
                                                            << "20/06/2001" << QStringList{"A", "C", "D"};
    QTest::newRow("day: monthly of the 5th falls in another month") << "day"
                                                                    << "05/07/2001" << QStringList{"B"};
    QTest::newRow("day: monthly of the 5th falls in an earlier year") << "day"
                                                                      << "05/01/1990" << QStringList{"B"};
    QTest::newRow("day: annual of 29/02 in a leap year") << "day"
                                                         << "29/02/2004" << QStringList{"L"};
    // April has no 31st, and the monthly 31st is not moved to 30/04.
    QTest::newRow("day: monthly of the 31st only where a 31st exists") << "day"
                                                                       << "30/04/2001" << QStringList{};
    QTest::newRow("day: no entries") << "day"
                                     << "31/07/2001" << QStringList{"M31"};
    QTest::newRow("day: nothing at all") << "day"
                                         << "02/02/2002" << QStringList{};
    // Entries without a key are judged by their date, like once-only ones: G and H (2030) stay and
    // I (1990) goes. A is dated today, which does not count as after today.
    QTest::newRow("upcoming: recurring always, once-only after today")
        << "upcoming"
        << "20/06/2001" << QStringList{"B", "C", "D", "E", "F", "G", "H", "L", "M31"};
    // F, dated 21/06/2001, is not after the 21st, so it drops out.
    QTest::newRow("upcoming: the day after, once-only tomorrow drops out")
        << "upcoming"
        << "21/06/2001" << QStringList{"B", "C", "D", "E", "G", "H", "L", "M31"};
}

void TestStore::filters()
{
    QFETCH(QString, kind);
    QFETCH(QString, day);
    QFETCH(QStringList, expected);
    Book book;
    book.insert({
        {"A", "20/06/2001", "20/06/2001"}, // once, today
        {"B", "05/03/2001", "05"}, // monthly of the 5th
        {"C", "20/01/2001", "20"}, // monthly of the 20th
        {"D", "20/06/1999", "20/06"}, // annual
        {"E", "20/07/2000", "20/07"}, // annual, another day
        {"F", "21/06/2001", "21/06/2001"}, // once, tomorrow
        {"G", "01/01/2030", ""}, // empty key, future date
        {"H", "01/01/2030", QVariant()}, // missing key, future date
        {"I", "01/01/1990", QVariant()}, // missing key, past date
        {"L", "29/02/2000", "29/02"}, // annual on a leap day
        {"M31", "31/01/2001", "31"}, // monthly on the 31st
    });
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    // upcomingFilter takes a QDate, so the day text is parsed; every row's day is a valid date.
    const Filter filter = kind == QLatin1String("day") ? dayOf(day) : upcomingFilter(*parseDateText(day));
    QCOMPARE(select(store, filter), expected);
}

void TestStore::addWhileFilteredIsFoundByNextSearch()
{
    Book book;
    DataSource source;
    source.setDatabaseName(book.path());
    search(source, dayOf(QStringLiteral("19/06/2001")));
    QCOMPARE(source.recordset()->rowCount(), 0);

    // addNew writes the book but leaves the open row set as it was; the row count stays 0 until
    // the next search.
    QVERIFY(!source.addNew(QStringLiteral("dentista"), QStringLiteral("20/06/2001"), QStringLiteral("20")).isError());
    QCOMPARE(source.recordset()->rowCount(), 0);

    // 20/09/2001 matches the new entry only through its monthly key 20.
    search(source, dayOf(QStringLiteral("20/09/2001")));
    QCOMPARE(notesOf(source.recordset()), QStringList{"dentista"});
    // The date comes back in ISO form, while the key is kept exactly as given.
    QCOMPARE(source.current()->data, QStringLiteral("2001-06-20"));
    QCOMPARE(source.current()->ricorre, QStringLiteral("20"));
}

void TestStore::duplicatesAreTouchedOneAtATime()
{
    Book book;
    // The three rows are identical except for their rowid, so an edit and a delete must each reach
    // exactly one of them.
    book.insert({{"bollo", "19/06/2001", "19"}, {"bollo", "19/06/2001", "19"}, {"bollo", "19/06/2001", "19"}});
    DataSource source;
    source.setDatabaseName(book.path());
    search(source, dayOf(QStringLiteral("19/06/2001")));

    RowSet *rows = source.recordset();
    // Row 1 is renamed and row 2 deleted, so the untouched row 0 and the renamed row are what
    // remain.
    QVERIFY(rows->setData(rows->index(1, RowSet::NoteColumn), QStringLiteral("bollo auto")));
    rows->setCurrentRow(2);
    QVERIFY(!source.deleteCurrent().isError());

    search(source, dayOf(QStringLiteral("19/06/2001")));
    QCOMPARE(notesOf(source.recordset()), (QStringList{"bollo", "bollo auto"}));
}

void TestStore::pagesByPartsMatchTheWholeCondition_data()
{
    QTest::addColumn<int>("futureOnes");
    QTest::addColumn<int>("recurringEvery");
    QTest::addColumn<QString>("view");
    // Fewer and more future entries than the count that decides how the future part is read.
    QTest::newRow("upcoming, few future entries") << 10 << 97 << "upcoming";
    QTest::newRow("upcoming, many future entries") << 1500 << 97 << "upcoming";
    QTest::newRow("upcoming, nothing recurring") << 10 << 0 << "upcoming";
    // Here every third row recurs on the 5th, monthly for odd i and annual for even i, and all of
    // them match the day 05/03/2031.
    QTest::newRow("day with one key matching many rows") << 10 << 3 << "day";
}

// Reading a filter through its parts, a few rows a page, gives exactly the rows
// of its whole condition in insertion order.
void TestStore::pagesByPartsMatchTheWholeCondition()
{
    QFETCH(int, futureOnes);
    QFETCH(int, recurringEvery);
    QFETCH(QString, view);
    Book book;
    QList<StoredRow> rows;
    for (int i = 0; i < 3000; ++i) {
        const QString n = QString::number(i);
        // recurringEvery 0 skips this branch, avoiding a modulo by zero. Otherwise one row in
        // 3000/futureOnes falls once on 05/03/2031: futureOnes 10 makes every 300th row from row 1
        // a future one, and 1500 makes every odd row a future one.
        if (recurringEvery && i % recurringEvery == 0)
            rows.append({n, QStringLiteral("05/03/1999"), i % 2 ? QStringLiteral("05") : QStringLiteral("05/03")});
        else if (i % (3000 / futureOnes) == 1)
            rows.append({n, QStringLiteral("05/03/2031"), QStringLiteral("05/03/2031")});
        else
            rows.append({n, QStringLiteral("05/03/1999"), QStringLiteral("05/03/1999")});
    }
    book.insert(rows);
    const Filter filter
        = view == QLatin1String("day") ? dayOf(QStringLiteral("05/03/2031")) : upcomingFilter(QDate(2031, 3, 4));
    // The filter must have parts; otherwise the paged read and the expected list would both test
    // the same whole condition.
    QVERIFY(!filter.anyOf.isEmpty());
    // A copy without its anyOf parts is read in one fetch and gives the expected rows.
    Filter whole = filter;
    whole.anyOf.clear();

    Store store;
    QVERIFY(!store.open(book.path(), QString::fromLatin1(kTableName)).isError());
    const QStringList expected = select(store, whole);
    QVERIFY(!expected.isEmpty());
    PagePosition position;
    QStringList paged;
    // Pages hold 7 rows, and the position is carried between calls. A short page ends the reading,
    // and the cap of 1000 pages stops the loop if the position never reaches the end.
    for (int page = 0; page < 1000; ++page) {
        QList<Deadline> read;
        QVERIFY(!store.fetch(filter, SortOrder::Natural, &position, 7, &read).isError());
        for (const Deadline &row : read)
            paged << row.note;
        if (read.size() < 7)
            break;
    }
    QCOMPARE(paged, expected);
}

void TestStore::writesToARowAnotherProgramRemovedFail_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::newRow("deletion") << -1 << QString();
    QTest::newRow("note correction") << int(RowSet::NoteColumn) << QStringLiteral("bollo auto");
    QTest::newRow("date correction") << int(RowSet::DateColumn) << QStringLiteral("20/06/2001");
}

void TestStore::writesToARowAnotherProgramRemovedFail()
{
    QFETCH(int, column);
    QFETCH(QString, value);
    Book book;
    book.insert({{"bollo", "19/06/2001", "19"}, {"rata", "19/06/2001", "19"}});
    DataSource source;
    source.setDatabaseName(book.path());
    search(source, dayOf(QStringLiteral("19/06/2001")));
    // bollo was read first and is the current row; it is now deleted through another connection,
    // behind the row set's back.
    book.sql(QStringLiteral("DELETE FROM Appunti WHERE note='bollo'"));

    RowSet *rows = source.recordset();
    QSignalSpy refused(rows, &RowSet::writeFailed);
    // A column of -1 stands for deleting the current row instead of editing a column.
    if (column < 0) {
        QVERIFY(source.deleteCurrent().isError());
    } else {
        // A refused edit returns false and emits writeFailed exactly once.
        QVERIFY(!rows->setData(rows->index(0, column), value));
        QCOMPARE(refused.size(), 1);
    }
    // rata is untouched whichever write was tried, and bollo is not brought back.
    QCOMPARE(book.rows(), QStringList{"rata|19/06/2001|19"});
}

void TestStore::deletingTheLastReadRowMakesTheNextUnreadOneCurrent()
{
    Book book;
    DataSource source;
    searchManyOfOneDay(book, 100, &source);
    RowSet *rows = source.recordset();
    // Right after search, only the first page is in the model.
    QCOMPARE(rows->rowCount(), RowSet::kFirstPageSize);

    rows->setCurrentRow(RowSet::kFirstPageSize - 1);
    QVERIFY(!source.deleteCurrent().isError());
    // Deleting the last row read pulls in the next unread one: the current index stays the same,
    // and its note is the next number. With rows 0..k-1 read, deleting row k-1 makes the row with
    // note k current.
    QCOMPARE(rows->currentRow(), RowSet::kFirstPageSize - 1);
    QCOMPARE(source.current()->note, QString::number(RowSet::kFirstPageSize));
}

void TestStore::invalidDatesAreRefused_data()
{
    QTest::addColumn<QString>("date");
    QTest::newRow("30 february") << "30/02/2001";
    QTest::newRow("29 february of a common year") << "29/02/2001";
    // Month first gives the month 19, which does not exist.
    QTest::newRow("month first") << "06/19/2001";
    QTest::newRow("iso form") << "2001-06-19";
    QTest::newRow("words") << "domani";
    QTest::newRow("empty") << "";
}

void TestStore::invalidDatesAreRefused()
{
    QFETCH(QString, date);
    Book book;
    book.insert({{"prima", "01/01/2001", "01/01/2001"}});
    const QByteArray before = digest(book.path());
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    // The key is derived from the same bad text; the date is what gets refused.
    const Error error = store.add(QStringLiteral("nota"), date, monthlyKey(date));
    QVERIFY(error.isError());
    QVERIFY2(error.text().contains(QStringLiteral("non è una data valida")), qPrintable(error.text()));
    qint64 rows = -1;
    QVERIFY(!store.count(wholeTable(), &rows).isError());
    QCOMPARE(rows, 1);
    // An equal digest shows the refused add changed no byte of the file.
    QCOMPARE(digest(book.path()), before);
}

void TestStore::invalidNotesAreRefused_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("empty") << "";
    // Notes are limited to 50 UTF-16 units. The round-trip rows below accept exactly 50, and 51 is
    // one over.
    QTest::newRow("51 characters") << QString(51, QLatin1Char('x'));
    // left(1) keeps only the first half of the emoji's surrogate pair, leaving an unpaired
    // surrogate at the end.
    QTest::newRow("49 letters and half an emoji") << QString(49, QLatin1Char('x')) + QString::fromUtf8("🎂").left(1);
    // mid(1) leaves only the second half of the pair, again unpaired.
    QTest::newRow("second half of an emoji alone") << QStringLiteral("torta ") + QString::fromUtf8("🎂").mid(1);
}

void TestStore::invalidNotesAreRefused()
{
    QFETCH(QString, note);
    Book book;
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    QVERIFY(store.add(note, QStringLiteral("19/06/2001"), QStringLiteral("19")).isError());
    qint64 rows = -1;
    QVERIFY(!store.count(wholeTable(), &rows).isError());
    QCOMPARE(rows, 0);
}

void TestStore::awkwardNotesRoundTrip_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("apostrophe") << "dall'avvocato";
    QTest::newRow("quotes") << "\"rata\" e 'mutuo'";
    // Text that would break a statement built by pasting strings must come back unchanged.
    QTest::newRow("sql fragment") << "x'); DROP TABLE Appunti; --";
    QTest::newRow("like wildcards and backslash") << "100% _sconto_ C:\\dati\\";
    QTest::newRow("emoji") << QString::fromUtf8("compleanno 🎂🎉");
    QTest::newRow("right-to-left") << QString::fromUtf8("موعد الطبيب");
    QTest::newRow("chinese") << QString::fromUtf8("交税");
    QTest::newRow("only blanks") << "   ";
    QTest::newRow("control characters") << QString::fromUtf8("a\tb\x07c\x1b[31m");
    QTest::newRow("combining accents") << QString::fromUtf8("caffe\u0300 perche\u0301");
    QTest::newRow("fifty characters") << QString(50, QChar(0x00e8));
    // 48 letters plus a two-unit emoji make exactly 50 units.
    QTest::newRow("emoji as the 49th and 50th unit") << QString(48, QLatin1Char('x')) + QString::fromUtf8("🎂");
    // 25 pairs of a letter and a combining accent make 50 units, even though only 25 characters
    // are seen.
    QTest::newRow("combining marks up to the limit") << QString::fromUtf8("e\u0301").repeated(25);
}

void TestStore::awkwardNotesRoundTrip()
{
    QFETCH(QString, note);
    Book book;
    DataSource source;
    source.setDatabaseName(book.path());
    QVERIFY(!source.open().isError());
    QVERIFY(!source.addNew(note, QStringLiteral("19/06/2001"), QStringLiteral("19/06")).isError());
    // The annual key 19/06 makes the entry appear on 19/06/2030 as well, far from its stored date.
    search(source, dayOf(QStringLiteral("19/06/2030")));
    QCOMPARE(notesOf(source.recordset()), QStringList{note});
    QCOMPARE(source.current()->note, note);
}

void TestStore::olderBooksAreBroughtUpToDateWhenOpenedForWriting_data()
{
    QTest::addColumn<Store::OpenMode>("mode");
    QTest::addColumn<bool>("migrated");
    // Opening for the window or for a writing command brings the book up to date; a read-only open
    // must not change it.
    QTest::newRow("the window's open") << Store::OpenMode::CreateIfMissing << true;
    QTest::newRow("a command that writes") << Store::OpenMode::ExistingOnly << true;
    QTest::newRow("a read-only open") << Store::OpenMode::ReadOnly << false;
}

// A book as earlier versions wrote it carries no version, lacks the index of
// recurring entries and made its side tables only when first needed. Opened
// for writing it gets everything of the current version and keeps every row,
// its side tables' rows too; a read-only open leaves its bytes as they are.
void TestStore::olderBooksAreBroughtUpToDateWhenOpenedForWriting()
{
    QFETCH(Store::OpenMode, mode);
    QFETCH(bool, migrated);
    Book book;
    // An empty note, the largest four-digit date and a key no user makes are included to check
    // that unusual rows survive the migration.
    book.insert({{"bollo", "19/06/2001", "19"}, {"", "31/12/9999", QVariant()}, {"odd key", "01/01/2000", "xx"}});
    // These statements turn a fresh book back into the older shape, and the TivraUid row is a
    // side-table row that must survive.
    book.sql(QStringLiteral("DROP INDEX Appunti_kind"));
    book.sql(QStringLiteral("DROP TABLE TivraSync"));
    book.sql(QStringLiteral("DROP TABLE TivraSyncCalendar"));
    book.sql(QStringLiteral("INSERT INTO TivraUid (riga, uid, note, data, ricorre) VALUES (1, 'x@y', 'bollo', "
                            "'2001-06-19', '19')"));
    book.sql(QStringLiteral("PRAGMA user_version = 0"));
    const QStringList rows = book.rows();
    const QByteArray before = digest(book.path());
    {
        Store store;
        QVERIFY(!store.open(book.path(), QString::fromLatin1(kTableName), mode).isError());
    }
    QCOMPARE(book.rows(), rows);
    if (!migrated) {
        QCOMPARE(digest(book.path()), before);
        return;
    }
    const QString name = QStringLiteral("migrated");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(book.path());
        QVERIFY(db.open());
        QSqlQuery query(db);
        // SQLite keeps the schema version in user_version, which a fresh connection reads here.
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        QCOMPARE(query.value(0).toInt(), schema::currentVersion());
        QVERIFY(query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name IN "
                                          "('Appunti_kind', 'TivraSync', 'TivraSyncCalendar')")));
        int found = 0;
        while (query.next())
            ++found;
        // All three objects dropped above must have been made again.
        QCOMPARE(found, 3);
        QVERIFY(query.exec(QStringLiteral("SELECT uid FROM TivraUid WHERE riga = 1")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("x@y"));
    }
    QSqlDatabase::removeDatabase(name);
}

void TestStore::newBooksCarryTheCurrentVersion()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tivra.db"));
    {
        Store store;
        QVERIFY(!store.open(path, QString::fromLatin1(kTableName)).isError());
    }
    const QString name = QStringLiteral("new");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // A separate connection reads the version that the store's first open wrote.
        QCOMPARE(schema::version(db), schema::currentVersion());
    }
    QSqlDatabase::removeDatabase(name);
}

void TestStore::badFilesAreRefusedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // A fixed pattern of bytes, the same on every run.
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    // 2048 zero bytes headed by the given signature.
    QByteArray jet(2048, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QTest::newRow("random bytes") << random << "non è un archivio di Tivra";
    QTest::newRow("empty file") << QByteArray() << "file vuoto";
    QTest::newRow("old desktop database") << jet << "vecchio formato";
    // A valid SQLite header followed by junk.
    QTest::newRow("sqlite header, garbage after")
        << QByteArray("SQLite format 3\0", 16) + random << "non è un archivio di Tivra";
    // other-fields, truncated and folder are markers: for these, the test builds the case itself
    // instead of writing the bytes.
    QTest::newRow("table with other fields") << QByteArray("other-fields") << "ha i campi";
    QTest::newRow("database cut in half") << QByteArray("truncated") << "troncato";
    QTest::newRow("a folder in its place") << QByteArray("folder") << "cartella";
}

void TestStore::badFilesAreRefusedAndKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tivra.db"));
    if (content == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (content == "other-fields") {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(
                QStringLiteral("CREATE TABLE Appunti (note TEXT, data DATE, ricorre TEXT, id INT)")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    } else if (content == "truncated") {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("full"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE Appunti (note TEXT, data DATE, ricorre TEXT)")));
            // 2000 rows make the file span many pages, so halving it cuts away real content.
            QVERIFY(query.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                                              "i < 2000) INSERT INTO Appunti SELECT 'voce ' || i, '2001-06-19', '19' "
                                              "FROM n")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("full"));
        QFile file(path);
        // QFile::resize on a file that is not open truncates it by name.
        QVERIFY(file.resize(file.size() / 2));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The digest is taken after the case is built, so it covers whatever the search might change.
    const QByteArray before = digest(path);

    DataSource source;
    source.setDatabaseName(path);
    const Error error = source.search(wholeTable());
    QVERIFY(error.isError());
    QVERIFY2(error.text().contains(message), qPrintable(error.text()));
    // Every message names the file, in native separator form.
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)), qPrintable(error.text()));
    // A failed search leaves no row set behind.
    QVERIFY(!source.recordset());
    QCOMPARE(digest(path), before);
}

void TestStore::sortedReadsCrossNullValues_data()
{
    QTest::addColumn<SortOrder>("order");
    QTest::addColumn<QStringList>("expected");
    // Rows without a value sort first, as if they held the empty text, then by insertion.
    QTest::newRow("by date") << SortOrder::ByDate << QStringList{"r2", "r4", "r5", "r6", "r7", "r1", "r3", "r8"};
    QTest::newRow("by note") << SortOrder::ByNote
                             << QStringList{"(null)", "(empty)", "(null)", "a", "b", "c", "c", "d"};
}

void TestStore::sortedReadsCrossNullValues()
{
    QFETCH(SortOrder, order);
    QFETCH(QStringList, expected);
    Book book;
    const QString name = QStringLiteral("nulls");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(book.path());
        QVERIFY(db.open());
        // note, data, ricorre; the key tells the rows apart.
        const char *rows = "INSERT INTO Appunti VALUES "
                           "('c', '2001-06-19', 'r1'), ('a', NULL, 'r2'), ('d', '2030-01-01', 'r3'), "
                           "(NULL, NULL, 'r4'), ('', '', 'r5'), (NULL, '', 'r6'), ('b', NULL, 'r7'), "
                           "('c', '2030-01-01', 'r8')";
        QVERIFY(QSqlQuery(db).exec(QString::fromLatin1(rows)));
    }
    QSqlDatabase::removeDatabase(name);

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    PagePosition position;
    QList<Deadline> rows;
    // Pages of two rows split the tied NULL and empty values across pages, so the position must
    // resume inside a tie. Eight rows take four pages plus an empty one that ends the loop.
    for (int reads = 0; reads < 20; ++reads) {
        QList<Deadline> page;
        QVERIFY(!store.fetch(wholeTable(), order, &position, 2, &page).isError());
        if (page.isEmpty())
            break;
        rows << page;
    }
    QStringList seen;
    for (const Deadline &row : rows) {
        if (order == SortOrder::ByDate)
            seen << row.ricorre;
        else
            seen << (row.note.isNull()        ? QStringLiteral("(null)")
                         : row.note.isEmpty() ? QStringLiteral("(empty)")
                                              : row.note);
    }
    QCOMPARE(seen, expected);
}

void TestStore::lockedBookIsReported()
{
    Book book;
    book.insert({{"bollo", "19/06/2001", "19"}});
    const QByteArray before = digest(book.path());
    const QString name = QStringLiteral("other-program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(book.path());
        QVERIFY(other.open());
        // An exclusive transaction on another connection keeps the store from reading.
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE")));

        DataSource source;
        source.setDatabaseName(book.path());
        const Error error = source.search(wholeTable());
        QVERIFY(error.isError());
        QVERIFY2(error.text().contains(QStringLiteral("bloccato")), qPrintable(error.text()));

        // After the rollback, the same DataSource searches again without being recreated.
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
        QVERIFY(!source.search(wholeTable()).isError());
        QCOMPARE(notesOf(source.recordset()), QStringList{"bollo"});
    }
    QSqlDatabase::removeDatabase(name);
    // Neither the failed search nor the successful one wrote to the file.
    QCOMPARE(digest(book.path()), before);
}

void TestStore::rowsAreReadPageByPage()
{
    Book book;
    DataSource source;
    searchManyOfOneDay(book, 1000, &source);
    RowSet *rows = source.recordset();
    // Only kFirstPageSize rows are in the model after search, and canFetchMore says that more
    // remain.
    QCOMPARE(rows->rowCount(), RowSet::kFirstPageSize);
    QVERIFY(rows->canFetchMore());
    const QStringList notes = notesOf(rows);
    // All 1000 rows arrive, in insertion order from note 0 to note 999.
    QCOMPARE(notes.size(), 1000);
    QCOMPARE(notes.first(), QStringLiteral("0"));
    QCOMPARE(notes.last(), QStringLiteral("999"));
    QVERIFY(!rows->canFetchMore());
}

void TestStore::everyNewCurrentRowIsAnnounced()
{
    Book book;
    book.insert(
        {{"primo", "01/01/2001", "01/01/2001"}, {"secondo", "19/06/2001", "19"}, {"terzo", "19/06/2001", "19/06"}});
    DataSource source;
    source.setDatabaseName(book.path());
    QSignalSpy keys(&source, &DataSource::currentKeyChanged);

    search(source, dayOf(QStringLiteral("19/06/2001")));
    source.recordset()->setCurrentRow(1);
    // Setting the same row again is not announced; the expected list has only one 19/06.
    source.recordset()->setCurrentRow(1);
    QVERIFY(!source.deleteCurrent().isError());
    // The first deletion removes terzo, so secondo becomes current (19); the second deletion
    // leaves no row (empty key).
    QVERIFY(!source.deleteCurrent().isError());
    // A new search announces its key even when it equals the last one, which is why the empty key
    // appears twice in a row.
    search(source, dayOf(QStringLiteral("02/02/2002")));

    QStringList seen;
    for (const QList<QVariant> &call : keys)
        seen << call.at(0).toString();
    // search, move, two deletions, empty search
    QCOMPARE(seen, (QStringList{"19", "19/06", "19", "", ""}));
}

void TestStore::inPlaceDateCorrection()
{
    Book book;
    book.insert({{"rata", "19/06/2001", "19/06/2001"}});
    DataSource source;
    source.setDatabaseName(book.path());
    QVERIFY(!source.search(wholeTable()).isError());
    RowSet *rows = source.recordset();
    QSignalSpy refused(rows, &RowSet::writeFailed);
    const QModelIndex date = rows->index(0, RowSet::DateColumn);

    // 31/06 does not exist; the refusal leaves the shown date as it was.
    QVERIFY(!rows->setData(date, QStringLiteral("31/06/2001")));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(date.data().toString(), QStringLiteral("19/06/2001"));
    // An empty note is refused the same way, through writeFailed.
    QVERIFY(!rows->setData(rows->index(0, RowSet::NoteColumn), QString()));
    QCOMPARE(refused.size(), 2);

    // A valid correction is written to the book; the new search shows the ISO date stored and the
    // note untouched.
    QVERIFY(rows->setData(date, QStringLiteral("01/07/2001")));
    QVERIFY(!source.search(wholeTable()).isError());
    QCOMPARE(source.current()->data, QStringLiteral("2001-07-01"));
    QCOMPARE(source.current()->note, QStringLiteral("rata"));
}

namespace {

// Every row exactly as stored, types and bytes included.
QStringList dump(const QString &path)
{
    QStringList result;
    const QString name = QStringLiteral("dump");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return {QStringLiteral("cannot open")};
        // hex(quote(x)) turns each value's SQL literal into hex. NULL, text, a blob of the same
        // bytes, an integer and a real all look different, and so do their bytes.
        QSqlQuery query(QStringLiteral("SELECT rowid, hex(quote(note)), hex(quote(data)), hex(quote(ricorre)) FROM "
                                       "Appunti ORDER BY rowid"),
                        db);
        while (query.next())
            result << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                  query.value(3).toString()}
                          .join(QLatin1Char('|'));
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Runs statements on the book as another program would.
void otherProgram(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("other-program");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            // The failing statement and SQLite's message appear in the test log.
            QVERIFY2(query.exec(statement), qPrintable(statement + QLatin1Char(' ') + query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// The row with this id among the rows read from the whole book.
Deadline readRow(Store &store, qint64 rowid)
{
    PagePosition position;
    QList<Deadline> rows;
    // One page of 100 rows covers the small books read here. A missing row or a failed fetch gives
    // a default-constructed Deadline.
    if (store.fetch(wholeTable(), SortOrder::Natural, &position, 100, &rows).isError())
        return {};
    for (const Deadline &row : rows) {
        if (row.rowid == rowid)
            return row;
    }
    return {};
}

} // namespace

void TestStore::writesCheckTheRowWasNotReplaced_data()
{
    QTest::addColumn<QStringList>("before"); // how the row came to be, before the window reads it
    QTest::addColumn<QStringList>("meanwhile"); // what another program does after the window read it
    QTest::addColumn<bool>("allowed");
    // The book holds rowid 1 ('altro') and rowid 2 ('bollo', 19/06/2001, monthly); the window holds rowid 2.
    QTest::newRow("row replaced under the same id")
        << QStringList{}
        << QStringList{"DELETE FROM Appunti WHERE rowid=2",
                       "INSERT INTO Appunti VALUES ('dentista', '2001-07-01', '01/07/2001')",
                       "SELECT 1/(SELECT count(*) FROM Appunti WHERE rowid=2 AND note='dentista')"}
        << false;
    QTest::newRow("row deleted") << QStringList{} << QStringList{"DELETE FROM Appunti WHERE rowid=2"} << false;
    QTest::newRow("its note corrected") << QStringList{}
                                        << QStringList{"UPDATE Appunti SET note='bollo auto' WHERE rowid=2"} << false;
    QTest::newRow("its date corrected") << QStringList{}
                                        << QStringList{"UPDATE Appunti SET data='2001-06-20' WHERE rowid=2"} << false;
    QTest::newRow("its key alone corrected")
        << QStringList{} << QStringList{"UPDATE Appunti SET ricorre='19/06' WHERE rowid=2"} << false;
    // The note goes from NULL to the empty text; both read as empty, but the stored value differs,
    // and that is enough to refuse the write.
    QTest::newRow("missing note made empty") << QStringList{"UPDATE Appunti SET note=NULL WHERE rowid=2"}
                                             << QStringList{"UPDATE Appunti SET note='' WHERE rowid=2"} << false;
    // Only the stored type changes, and that is enough to refuse the write.
    QTest::newRow("date rewritten as a blob of the same bytes")
        << QStringList{} << QStringList{"UPDATE Appunti SET data=CAST(data AS BLOB) WHERE rowid=2"} << false;
    QTest::newRow("another row changed") << QStringList{}
                                         << QStringList{"UPDATE Appunti SET note='altro ancora' WHERE rowid=1"} << true;
    QTest::newRow("a row added") << QStringList{}
                                 << QStringList{"INSERT INTO Appunti VALUES ('nuovo', '2001-06-19', '19')"} << true;
    QTest::newRow("nothing done") << QStringList{} << QStringList{} << true;
    // Writing back identical values does not count as a change.
    QTest::newRow("same values written again")
        << QStringList{} << QStringList{"UPDATE Appunti SET note='bollo', ricorre='19' WHERE rowid=2"} << true;
    // This row and the three below hold odd stored values that nobody touches after the read. They
    // must not make the check refuse.
    QTest::newRow("date a blob, untouched")
        << QStringList{"UPDATE Appunti SET data=X'00FF' WHERE rowid=2"} << QStringList{} << true;
    QTest::newRow("note not UTF-8, untouched")
        << QStringList{"UPDATE Appunti SET note=CAST(X'626FFF6C6C6F' AS TEXT) WHERE rowid=2"} << QStringList{} << true;
    QTest::newRow("date a real number, untouched")
        << QStringList{"UPDATE Appunti SET data=0.1 + 0.2 WHERE rowid=2"} << QStringList{} << true;
    QTest::newRow("missing note and key, untouched")
        << QStringList{"UPDATE Appunti SET note=NULL, ricorre=NULL WHERE rowid=2"} << QStringList{} << true;
}

void TestStore::writesCheckTheRowWasNotReplaced()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, meanwhile);
    QFETCH(bool, allowed);
    // Each row of data is tried with all three writes, each on a fresh book.
    for (const QString &action : {QStringLiteral("delete"), QStringLiteral("note"), QStringLiteral("date")}) {
        Book book;
        book.insert({{"altro", "20/06/2001", "20/06/2001"}, {"bollo", "19/06/2001", "19"}});
        // before shapes the row before the store reads it; meanwhile runs after the read.
        otherProgram(book.path(), before);
        Store store;
        QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
        Deadline row = readRow(store, 2);
        QCOMPARE(row.rowid, 2);
        otherProgram(book.path(), meanwhile);
        // The snapshot is taken after the other program and before the write, so a refused write
        // must leave exactly this.
        const QStringList stored = dump(book.path());

        Error error;
        if (action == QLatin1String("delete"))
            error = store.remove(row);
        else if (action == QLatin1String("note"))
            error = store.setNote(&row, QStringLiteral("bollo moto"));
        else
            error = store.setDate(&row, QStringLiteral("25/12/2002"));

        const QStringList now = dump(book.path());
        if (!allowed) {
            QVERIFY2(error.is(Error::Kind::ChangedElsewhere), qPrintable(action + QLatin1Char(' ') + error.text()));
            QVERIFY2(error.text().contains(QStringLiteral("Un altro programma ha cambiato o cancellato")),
                     qPrintable(error.text()));
            QCOMPARE(now, stored);
            continue;
        }
        QVERIFY2(!error.isError(), qPrintable(action + QLatin1Char(' ') + error.text()));
        // Only rowid 2 changed, and the window's copy is what is stored now.
        QCOMPARE(now.size(), stored.size() - (action == QLatin1String("delete") ? 1 : 0));
        // rowid 1, the first dumped line, is unchanged.
        QCOMPARE(now.first(), stored.first());
        if (action != QLatin1String("delete")) {
            // The write updated the caller's copy so that its stamp and note match what is stored;
            // that is why the next change from the same copy succeeds.
            QCOMPARE(readRow(store, 2).stamp, row.stamp);
            QCOMPARE(readRow(store, 2).note, row.note);
            QVERIFY(action == QLatin1String("note") ? row.note == QLatin1String("bollo moto")
                                                    : row.data == QLatin1String("2002-12-25"));
            // A second change from the same copy goes through as well.
            QVERIFY(!store.remove(row).isError());
        }
    }
}

void TestStore::correctedDateMovesTheKey_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<QVariant>("expected");
    // The row is dated 19/06/2001 and corrected to 25/12/2002.
    QTest::newRow("once-only") << QVariant("19/06/2001") << QVariant("25/12/2002");
    QTest::newRow("monthly") << QVariant("19") << QVariant("25");
    QTest::newRow("annual") << QVariant("19/06") << QVariant("25/12");
    // Only keys shaped like one of the three kinds follow the date; "1/6" has another length and
    // is kept.
    QTest::newRow("key of another length is kept") << QVariant("1/6") << QVariant("1/6");
    QTest::newRow("empty key is kept") << QVariant("") << QVariant("");
    QTest::newRow("missing key is kept") << QVariant() << QVariant();
}

void TestStore::correctedDateMovesTheKey()
{
    QFETCH(QVariant, key);
    QFETCH(QVariant, expected);
    Book book;
    book.insert({{"rata", "19/06/2001", key}});
    DataSource source;
    source.setDatabaseName(book.path());
    search(source, wholeTable());
    // The spy starts after the search, so it counts only what the correction announces.
    QSignalSpy keys(&source, &DataSource::currentKeyChanged);
    RowSet *rows = source.recordset();
    QVERIFY(rows->setData(rows->index(0, RowSet::DateColumn), QStringLiteral("25/12/2002")));

    QCOMPARE(rows->index(0, RowSet::DateColumn).data().toString(), QStringLiteral("25/12/2002"));
    QCOMPARE(rows->index(0, RowSet::KeyColumn).data().toString(), expected.toString());
    // The correction announces the key exactly once, even when the key stays the same.
    QCOMPARE(keys.size(), 1);
    QCOMPARE(keys.at(0).at(0).toString(), expected.toString());
    // The expected dump hex-encodes each SQL literal: 'rata', '2002-12-25', and the key either
    // quoted or NULL.
    const QString quoted
        = expected.isNull() ? QStringLiteral("NULL") : QLatin1Char('\'') + expected.toString() + QLatin1Char('\'');
    QCOMPARE(dump(book.path()),
             QStringList{QStringLiteral("1|") + QString::fromLatin1(QByteArray("'rata'").toHex().toUpper())
                         + QLatin1Char('|') + QString::fromLatin1(QByteArray("'2002-12-25'").toHex().toUpper())
                         + QLatin1Char('|') + QString::fromLatin1(quoted.toUtf8().toHex().toUpper())});
    // The day view of the new day finds it when its key was one of the three kinds.
    search(source, dayOf(QStringLiteral("25/12/2002")));
    // recurrenceOfKey says whether the key is of a known kind; only then does the day view of
    // 25/12/2002 find the row.
    QCOMPARE(source.recordset()->rowCount(), recurrenceOfKey(key.toString()) ? 1 : 0);
}

void TestStore::sortedPagesCrossOddValues_data()
{
    QTest::addColumn<SortOrder>("order");
    QTest::addColumn<QString>("value"); // an SQL expression of i, the row's number
    // One-letter blobs, with every 11th row an empty blob.
    const QString blobs = QStringLiteral("CASE WHEN i%11=0 THEN X'' ELSE CAST(char(65+i%7) AS BLOB) END");
    // Even rows hold a byte that is not valid UTF-8 before a letter, and odd rows hold U+FFFD
    // before a letter. Once decoded these would look alike, but they sort differently as stored.
    const QString notUtf8 = QStringLiteral("CASE i%2 WHEN 0 THEN CAST(X'FF' AS TEXT)||char(65+i%7) "
                                           "ELSE char(65533)||char(65+i%7) END");
    // By i%5, the values cycle through an integer, a blob, non-UTF-8 text, a real, and an ordinary
    // ISO date text.
    const QString mixed = QStringLiteral("CASE i%5 WHEN 0 THEN i%7 WHEN 1 THEN CAST(char(65+i%7) AS BLOB) "
                                         "WHEN 2 THEN CAST(X'FF' AS TEXT)||char(65+i%7) WHEN 3 THEN (i%7)+0.5 "
                                         "ELSE '2001-06-'||printf('%02d', 1+i%28) END");
    QTest::newRow("by date: blobs, an empty one among them") << SortOrder::ByDate << blobs;
    QTest::newRow("by date: text not UTF-8 beside U+FFFD") << SortOrder::ByDate << notUtf8;
    QTest::newRow("by date: integers and reals")
        << SortOrder::ByDate << QStringLiteral("CASE i%2 WHEN 0 THEN i%7 ELSE (i%7)+0.5 END");
    QTest::newRow("by date: every kind mixed") << SortOrder::ByDate << mixed;
    QTest::newRow("by note: blobs") << SortOrder::ByNote << blobs;
    QTest::newRow("by note: text not UTF-8 beside U+FFFD") << SortOrder::ByNote << notUtf8;
    QTest::newRow("by note: every kind mixed") << SortOrder::ByNote << mixed;
}

void TestStore::sortedPagesCrossOddValues()
{
    QFETCH(SortOrder, order);
    QFETCH(QString, value);
    Book book;
    const bool byDate = order == SortOrder::ByDate;
    // 5,003 rows of odd values, so that pages of 5,000 (as a report reads
    // them) end inside them, and rows without a value and ordinary ones.
    otherProgram(book.path(),
                 {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5003) "
                                 "INSERT INTO Appunti SELECT %1, %2, 'k' FROM n")
                      .arg(byDate ? QStringLiteral("'n'||i") : value, byDate ? value : QStringLiteral("'2001-06-19'")),
                  QStringLiteral("INSERT INTO Appunti VALUES (NULL, NULL, 'k'), ('b', '2001-06-19', 'k'), "
                                 "('a', '2030-01-01', 'k')")});
    QStringList expected;
    {
        const QString name = QStringLiteral("order");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(book.path());
            QVERIFY(db.open());
            // The expected order is SQLite's own ordering of coalesce(column, '') with rowid
            // breaking ties. This is the order the store's sorted pages must reproduce.
            QSqlQuery query(QStringLiteral("SELECT rowid FROM Appunti ORDER BY coalesce(%1, ''), rowid")
                                .arg(byDate ? QStringLiteral("data") : QStringLiteral("note")),
                            db);
            while (query.next())
                expected << query.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // 5003 generated rows plus 3 inserted ones.
    QCOMPARE(expected.size(), 5006);

    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
    PagePosition position;
    QStringList seen;
    // Pages of 5000 end the first page inside the odd rows, so the second page resumes from a
    // position among them.
    for (int pages = 0; pages < 5; ++pages) {
        QList<Deadline> page;
        QVERIFY(!store.fetch(wholeTable(), order, &position, 5000, &page).isError());
        for (const Deadline &row : page)
            seen << QString::number(row.rowid);
        if (page.size() < 5000)
            break;
    }
    QCOMPARE(seen.size(), expected.size());
    QCOMPARE(seen, expected);
}

namespace {

// The errno that the replacement link step reports; it is set for each row before the store opens.
int g_linkError = 0;
QString g_theirBook; // where another program makes its book just before the link fails

// A file system without hard links, optionally raced by another program.
int failingLink(const char *, const char *)
{
    // When a path is set, another connection makes the book at the moment the link fails, so the
    // store finds a book already there.
    if (!g_theirBook.isEmpty()) {
        otherProgram(g_theirBook,
                     {QStringLiteral("CREATE TABLE Appunti (note TEXT(50), data DATE, ricorre TEXT(10))"),
                      QStringLiteral("INSERT INTO Appunti VALUES ('loro', '2001-06-19', '19')")});
    }
    // Sets errno and returns -1, as link(2) does when it fails.
    errno = g_linkError;
    return -1;
}

} // namespace

void TestStore::bookWithoutHardLinks_data()
{
    QTest::addColumn<int>("linkError");
    QTest::addColumn<bool>("raced");
    QTest::addColumn<QString>("message"); // empty when the book is made
    // EPERM and EOPNOTSUPP mean the file system has no hard links, and the book is still made.
    // EACCES and ENOSPC are real failures and are reported.
    QTest::newRow("no hard links (EPERM, as on exFAT)") << EPERM << false << "";
    QTest::newRow("links not supported") << EOPNOTSUPP << false << "";
    QTest::newRow("no hard links, another program made the book meanwhile") << EPERM << true << "";
    QTest::newRow("link refused: permission") << EACCES << false << "(permesso negato)";
    QTest::newRow("link refused: disk full") << ENOSPC << false << "(il disco è pieno)";
}

void TestStore::bookWithoutHardLinks()
{
    QFETCH(int, linkError);
    QFETCH(bool, raced);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tivra.db"));
    g_linkError = linkError;
    g_theirBook = raced ? path : QString();
    // replaceLinkStep returns the previous step, which is put back right after open so that later
    // tests use it.
    const LinkStep previous = replaceLinkStep(&failingLink);
    Store store;
    const Error error = store.open(path, QStringLiteral("Appunti"));
    replaceLinkStep(previous);

    if (!message.isEmpty()) {
        QVERIFY(error.isError());
        QVERIFY2(error.text().contains(message), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)), qPrintable(error.text()));
        // A refused open leaves nothing in the folder, not even a temporary file; QDir::System
        // also lists broken links and special files.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{});
        return;
    }
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    // Only the book itself remains in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"tivra.db"});
    if (raced) {
        // The store opened the other program's book instead of writing over it.
        QCOMPARE(select(store, wholeTable()), QStringList{"loro"});
    } else {
        QVERIFY(!store.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19")).isError());
        QCOMPARE(select(store, wholeTable()), QStringList{"bollo"});
    }
}

void TestStore::oddThingsInPlaceOfTheBook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("link to nothing") << "dangling"
                                     << "c'è un collegamento simbolico a";
    QTest::newRow("pipe, which would block a reader") << "fifo"
                                                      << "c'è una pipe (FIFO)";
    QTest::newRow("link to a device") << "device"
                                      << "c'è un dispositivo a caratteri";
}

void TestStore::oddThingsInPlaceOfTheBook()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tivra.db"));
    // The folder altrove does not exist, so a link to this path dangles.
    const QString nowhere = dir.filePath(QStringLiteral("altrove/tivra.db"));
    if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(nowhere, path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));

    DataSource source;
    source.setDatabaseName(path);
    const Error error = source.search(wholeTable());
    QVERIFY(error.isError());
    QVERIFY2(error.text().contains(message), qPrintable(error.text()));
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)), qPrintable(error.text()));
    // For a dangling link, the message also names the link's missing target.
    if (kind == QLatin1String("dangling"))
        QVERIFY2(error.text().contains(QDir::toNativeSeparators(nowhere)), qPrintable(error.text()));
    // The odd thing is left in place: links stay links and the FIFO stays.
    QCOMPARE(QFileInfo(path).isSymLink(), kind != QLatin1String("fifo"));
    // Nothing was created at the link's target.
    QVERIFY(!QFileInfo::exists(nowhere));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"tivra.db"});
}

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
