#include "bookfixture.h"
#include "data/datasource.h"
#include "data/deadline.h"
#include "data/filters.h"
#include "data/rowset.h"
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

using namespace tivra;

Q_DECLARE_METATYPE(tivra::SortOrder)

namespace {

QStringList notesOf(RowSet *rows)
{
    while (rows->canFetchMore())
        rows->fetchMore();
    QStringList notes;
    for (int i = 0; i < rows->rowCount(); ++i)
        notes << rows->index(i, RowSet::NoteColumn).data().toString();
    return notes;
}

QStringList select(Store &store, const Filter &filter)
{
    PagePosition position;
    QList<Deadline> rows;
    const QSqlError error = store.fetch(filter, SortOrder::Natural, &position, 100000, &rows);
    if (error.isValid())
        qWarning("%s", qPrintable(error.text()));
    QStringList notes;
    for (const Deadline &row : rows)
        notes << row.note;
    return notes;
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Searches and checks the new row set against the model rules for as long as it lives.
void search(DataSource &source, const Filter &filter)
{
    QVERIFY(!source.search(filter).isValid());
    new QAbstractItemModelTester(source.recordset(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 source.recordset());
}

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
    void badFilesAreRefusedAndKept_data();
    void badFilesAreRefusedAndKept();
    void sortedReadsCrossNullValues_data();
    void sortedReadsCrossNullValues();
    void lockedBookIsReported();
    void rowsAreReadPageByPage();
    void everyNewCurrentRowIsAnnounced();
    void inPlaceDateCorrection();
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
    QTest::newRow("day: monthly of the 31st only where a 31st exists") << "day"
                                                                       << "30/04/2001" << QStringList{};
    QTest::newRow("day: no entries") << "day"
                                     << "31/07/2001" << QStringList{"M31"};
    QTest::newRow("day: nothing at all") << "day"
                                         << "02/02/2002" << QStringList{};
    QTest::newRow("upcoming: recurring always, once-only after today")
        << "upcoming"
        << "20/06/2001" << QStringList{"B", "C", "D", "E", "F", "G", "H", "L", "M31"};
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
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isValid());
    const Filter filter = kind == QLatin1String("day") ? dayOf(day) : upcomingFilter(todayLiteral(day));
    QCOMPARE(select(store, filter), expected);
}

void TestStore::addWhileFilteredIsFoundByNextSearch()
{
    Book book;
    DataSource source;
    source.setDatabaseName(book.path());
    search(source, dayOf(QStringLiteral("19/06/2001")));
    QCOMPARE(source.recordset()->rowCount(), 0);

    QVERIFY(!source.addNew(QStringLiteral("dentista"), QStringLiteral("20/06/2001"), QStringLiteral("20")).isValid());
    QCOMPARE(source.recordset()->rowCount(), 0);

    search(source, dayOf(QStringLiteral("20/09/2001")));
    QCOMPARE(notesOf(source.recordset()), QStringList{"dentista"});
    QCOMPARE(source.current()->data, QStringLiteral("2001-06-20"));
    QCOMPARE(source.current()->ricorre, QStringLiteral("20"));
}

void TestStore::duplicatesAreTouchedOneAtATime()
{
    Book book;
    book.insert({{"bollo", "19/06/2001", "19"}, {"bollo", "19/06/2001", "19"}, {"bollo", "19/06/2001", "19"}});
    DataSource source;
    source.setDatabaseName(book.path());
    search(source, dayOf(QStringLiteral("19/06/2001")));

    RowSet *rows = source.recordset();
    QVERIFY(rows->setData(rows->index(1, RowSet::NoteColumn), QStringLiteral("bollo auto")));
    rows->setCurrentRow(2);
    QVERIFY(!source.deleteCurrent().isValid());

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
        if (recurringEvery && i % recurringEvery == 0)
            rows.append({n, QStringLiteral("05/03/1999"), i % 2 ? QStringLiteral("05") : QStringLiteral("05/03")});
        else if (i % (3000 / futureOnes) == 1)
            rows.append({n, QStringLiteral("05/03/2031"), QStringLiteral("05/03/2031")});
        else
            rows.append({n, QStringLiteral("05/03/1999"), QStringLiteral("05/03/1999")});
    }
    book.insert(rows);
    const Filter filter = view == QLatin1String("day") ? dayOf(QStringLiteral("05/03/2031"))
                                                       : upcomingFilter(todayLiteral(QStringLiteral("04/03/2031")));
    QVERIFY(!filter.anyOf.isEmpty());
    Filter whole = filter;
    whole.anyOf.clear();

    Store store;
    QVERIFY(!store.open(book.path(), QString::fromLatin1(kTableName)).isValid());
    const QStringList expected = select(store, whole);
    QVERIFY(!expected.isEmpty());
    PagePosition position;
    QStringList paged;
    for (int page = 0; page < 1000; ++page) {
        QList<Deadline> read;
        QVERIFY(!store.fetch(filter, SortOrder::Natural, &position, 7, &read).isValid());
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
    book.sql(QStringLiteral("DELETE FROM Appunti WHERE note='bollo'"));

    RowSet *rows = source.recordset();
    QSignalSpy refused(rows, &RowSet::writeFailed);
    if (column < 0) {
        QVERIFY(source.deleteCurrent().isValid());
    } else {
        QVERIFY(!rows->setData(rows->index(0, column), value));
        QCOMPARE(refused.size(), 1);
    }
    QCOMPARE(book.rows(), QStringList{"rata|19/06/2001|19"});
}

void TestStore::deletingTheLastReadRowMakesTheNextUnreadOneCurrent()
{
    Book book;
    QList<StoredRow> many;
    for (int i = 0; i < 100; ++i)
        many.append({QString::number(i), QStringLiteral("19/06/2001"), QStringLiteral("19")});
    book.insert(many);
    DataSource source;
    source.setDatabaseName(book.path());
    // Without a model tester, which would read every page at once.
    QVERIFY(!source.search(dayOf(QStringLiteral("19/06/2001"))).isValid());
    RowSet *rows = source.recordset();
    QCOMPARE(rows->rowCount(), RowSet::kFirstPageSize);

    rows->setCurrentRow(RowSet::kFirstPageSize - 1);
    QVERIFY(!source.deleteCurrent().isValid());
    QCOMPARE(rows->currentRow(), RowSet::kFirstPageSize - 1);
    QCOMPARE(source.current()->note, QString::number(RowSet::kFirstPageSize));
}

void TestStore::invalidDatesAreRefused_data()
{
    QTest::addColumn<QString>("date");
    QTest::newRow("30 february") << "30/02/2001";
    QTest::newRow("29 february of a common year") << "29/02/2001";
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
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isValid());
    const QSqlError error = store.add(QStringLiteral("nota"), date, monthlyKey(date));
    QVERIFY(error.isValid());
    QVERIFY2(error.text().contains(QStringLiteral("non è una data valida")), qPrintable(error.text()));
    qint64 rows = -1;
    QVERIFY(!store.count(wholeTable(), &rows).isValid());
    QCOMPARE(rows, 1);
    QCOMPARE(digest(book.path()), before);
}

void TestStore::invalidNotesAreRefused_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("empty") << "";
    QTest::newRow("51 characters") << QString(51, QLatin1Char('x'));
}

void TestStore::invalidNotesAreRefused()
{
    QFETCH(QString, note);
    Book book;
    Store store;
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isValid());
    QVERIFY(store.add(note, QStringLiteral("19/06/2001"), QStringLiteral("19")).isValid());
    qint64 rows = -1;
    QVERIFY(!store.count(wholeTable(), &rows).isValid());
    QCOMPARE(rows, 0);
}

void TestStore::awkwardNotesRoundTrip_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("apostrophe") << "dall'avvocato";
    QTest::newRow("quotes") << "\"rata\" e 'mutuo'";
    QTest::newRow("sql fragment") << "x'); DROP TABLE Appunti; --";
    QTest::newRow("like wildcards and backslash") << "100% _sconto_ C:\\dati\\";
    QTest::newRow("emoji") << QString::fromUtf8("compleanno 🎂🎉");
    QTest::newRow("right-to-left") << QString::fromUtf8("موعد الطبيب");
    QTest::newRow("chinese") << QString::fromUtf8("交税");
    QTest::newRow("only blanks") << "   ";
    QTest::newRow("control characters") << QString::fromUtf8("a\tb\x07c\x1b[31m");
    QTest::newRow("combining accents") << QString::fromUtf8("caffe\u0300 perche\u0301");
    QTest::newRow("fifty characters") << QString(50, QChar(0x00e8));
}

void TestStore::awkwardNotesRoundTrip()
{
    QFETCH(QString, note);
    Book book;
    DataSource source;
    source.setDatabaseName(book.path());
    QVERIFY(!source.open().isValid());
    QVERIFY(!source.addNew(note, QStringLiteral("19/06/2001"), QStringLiteral("19/06")).isValid());
    search(source, dayOf(QStringLiteral("19/06/2030")));
    QCOMPARE(notesOf(source.recordset()), QStringList{note});
    QCOMPARE(source.current()->note, note);
}

void TestStore::badFilesAreRefusedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    QByteArray jet(2048, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    QTest::newRow("random bytes") << random << "non è un archivio di Tivra";
    QTest::newRow("empty file") << QByteArray() << "file vuoto";
    QTest::newRow("old desktop database") << jet << "vecchio formato";
    QTest::newRow("sqlite header, garbage after")
        << QByteArray("SQLite format 3\0", 16) + random << "non è un archivio di Tivra";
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
            QVERIFY(query.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                                              "i < 2000) INSERT INTO Appunti SELECT 'voce ' || i, '2001-06-19', '19' "
                                              "FROM n")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("full"));
        QFile file(path);
        QVERIFY(file.resize(file.size() / 2));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QByteArray before = digest(path);

    DataSource source;
    source.setDatabaseName(path);
    const QSqlError error = source.search(wholeTable());
    QVERIFY(error.isValid());
    QVERIFY2(error.text().contains(message), qPrintable(error.text()));
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)), qPrintable(error.text()));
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
    QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isValid());
    PagePosition position;
    QList<Deadline> rows;
    for (int reads = 0; reads < 20; ++reads) {
        QList<Deadline> page;
        QVERIFY(!store.fetch(wholeTable(), order, &position, 2, &page).isValid());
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
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE")));

        DataSource source;
        source.setDatabaseName(book.path());
        const QSqlError error = source.search(wholeTable());
        QVERIFY(error.isValid());
        QVERIFY2(error.text().contains(QStringLiteral("bloccato")), qPrintable(error.text()));

        QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
        QVERIFY(!source.search(wholeTable()).isValid());
        QCOMPARE(notesOf(source.recordset()), QStringList{"bollo"});
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(digest(book.path()), before);
}

void TestStore::rowsAreReadPageByPage()
{
    Book book;
    QList<StoredRow> many;
    for (int i = 0; i < 1000; ++i)
        many.append({QString::number(i), QStringLiteral("19/06/2001"), QStringLiteral("19")});
    book.insert(many);
    DataSource source;
    source.setDatabaseName(book.path());
    // Without a model tester, which would read every page at once.
    QVERIFY(!source.search(dayOf(QStringLiteral("19/06/2001"))).isValid());
    RowSet *rows = source.recordset();
    QCOMPARE(rows->rowCount(), RowSet::kFirstPageSize);
    QVERIFY(rows->canFetchMore());
    const QStringList notes = notesOf(rows);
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
    source.recordset()->setCurrentRow(1);
    QVERIFY(!source.deleteCurrent().isValid());
    QVERIFY(!source.deleteCurrent().isValid());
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
    QVERIFY(!source.search(wholeTable()).isValid());
    RowSet *rows = source.recordset();
    QSignalSpy refused(rows, &RowSet::writeFailed);
    const QModelIndex date = rows->index(0, RowSet::DateColumn);

    QVERIFY(!rows->setData(date, QStringLiteral("31/06/2001")));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(date.data().toString(), QStringLiteral("19/06/2001"));
    QVERIFY(!rows->setData(rows->index(0, RowSet::NoteColumn), QString()));
    QCOMPARE(refused.size(), 2);

    QVERIFY(rows->setData(date, QStringLiteral("01/07/2001")));
    QVERIFY(!source.search(wholeTable()).isValid());
    QCOMPARE(source.current()->data, QStringLiteral("2001-07-01"));
    QCOMPARE(source.current()->note, QStringLiteral("rata"));
}

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
