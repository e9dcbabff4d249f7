/*
 * Qt tests for importing old Access note tables into a SQLite book through importLegacyBook, and
 * for the helpers isAccessFile and storedDateOfJet. Fixtures come from LEGACY_DIR; each import
 * goes to a fresh book path inside one temporary folder, and the Appunti table is read back
 * through bookRows and compared with a TSV fixture. A successful import must reproduce the rows in
 * file order and count NULL fields in its summary, and a file already imported, recognized by its
 * bytes, adds nothing. A refused file, whether damaged, encrypted or of an unknown version, must
 * leave an existing book byte-for-byte unchanged and create nothing when no book existed.
 */
#include "calendar/legacybook.h"
#include "calendar/legacyimport.h"
#include "data/deadline.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tivra;

namespace {

QByteArray fixture(const QString &name)
{
    // A missing fixture aborts the whole run through qFatal instead of failing one case.
    QFile file(QStringLiteral(LEGACY_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The expected rows as the fixture's TSV holds them, \N for NULL.
QStringList tsvRows(const QString &name)
{
    // SkipEmptyParts drops the empty piece after the final newline, so the count of lines equals
    // the count of rows.
    return QString::fromUtf8(fixture(name)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    // An unopenable path gives empty bytes, so a book that does not exist compares unequal to one
    // that does.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every row of the book as a TSV line, dates shown dd/mm/yyyy, \N for NULL;
// a value stored as anything but text shows its type.
QStringList bookRows(const QString &path)
{
    QStringList rows;
    // A named connection keeps the default connection untouched, and removeDatabase can drop it
    // afterwards.
    const QString name = QStringLiteral("legacy-check");
    {
        // Kept in an inner block so db and query are destroyed before removeDatabase, which
        // expects no live handle on the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return {QStringLiteral("cannot open")};
        QSqlQuery query(db);
        // Each column is paired with typeof, so the type SQLite stored, not a conversion, decides
        // how the value shows.
        query.exec(QStringLiteral("SELECT note, typeof(note), data, typeof(data), ricorre, typeof(ricorre) "
                                  "FROM Appunti ORDER BY rowid"));
        while (query.next()) {
            QStringList fields;
            // i steps over the three value/type pairs: 0 for note, 2 for data, 4 for ricorre.
            for (int i = 0; i < 6; i += 2) {
                const QString type = query.value(i + 1).toString();
                if (type == QLatin1String("null"))
                    fields << QStringLiteral("\\N");
                else if (type != QLatin1String("text"))
                    fields << type;
                else if (i == 2)
                    fields << dateText(fromIsoDate(query.value(i).toString()));
                else
                    fields << query.value(i).toString();
            }
            // A row with three NULLs reads \N, a tab, \N, a tab, \N.
            rows << fields.join(QLatin1Char('\t'));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

class TestLegacyBook : public QObject {
    Q_OBJECT

private slots:
    void importsEveryRowInOrder_data();
    void importsEveryRowInOrder();
    void appendsAfterWhatTheBookHolds();
    void sameFileTwiceAddsNothing();
    void aBookWithoutTheRecordIsBroughtUpToDate();
    void refusalLeavesTheBookAsItWas_data();
    void refusalLeavesTheBookAsItWas();
    void refusalMakesNoBook_data();
    void refusalMakesNoBook();
    void damagedPagesNeverCrash();
    void toldByHeaderNotName_data();
    void toldByHeaderNotName();
    void jetDates_data();
    void jetDates();

private:
    // Holds every book and written file and is removed with the test object.
    QTemporaryDir m_dir;
    int m_books = 0;
    // The counter rises on each call, so every book sits in its own folder bookN that does not
    // exist yet, which refusalMakesNoBook relies on.
    QString newBookPath() { return m_dir.filePath(QStringLiteral("book%1/tivra.db").arg(++m_books)); }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QString path = m_dir.filePath(name);
        QFile file(path);
        // Truncates on each call, so names reused across cases are rewritten; a failed or short
        // write aborts the run.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

void TestLegacyBook::importsEveryRowInOrder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("nullNotes");
    QTest::addColumn<int>("nullDates");
    QTest::addColumn<int>("nullKeys");
    // The last three columns are the NULL notes, dates and keys the summary must report.
    QTest::newRow("Jet 4 with odd values: NULLs, odd keys, a 50-character note, 1900 and 2099")
        << "jet4-odd.mdb"
        << "jet4-odd.tsv" << 1 << 1 << 1;
    QTest::newRow("ACE (Access 2010)") << "ace.accdb"
                                       << "ace.tsv" << 0 << 0 << 0;
}

// Into a home with no book: the book is made and holds the file's rows,
// exactly, in the file's order.
void TestLegacyBook::importsEveryRowInOrder()
{
    QFETCH(QString, file);
    QFETCH(QString, rows);
    QFETCH(int, nullNotes);
    QFETCH(int, nullDates);
    QFETCH(int, nullKeys);
    const QString book = newBookPath();
    LegacySummary summary;
    const Error failure = importLegacyBook(QStringLiteral(LEGACY_DIR "/") + file, book, &summary);
    QVERIFY2(!failure.isError(), qPrintable(failure.text()));
    QCOMPARE(bookRows(book), tsvRows(rows));
    // imported must equal the TSV's row count.
    QCOMPARE(summary.imported, tsvRows(rows).size());
    QCOMPARE(summary.nullNotes, nullNotes);
    QCOMPARE(summary.nullDates, nullDates);
    QCOMPARE(summary.nullKeys, nullKeys);
    QVERIFY(!summary.alreadyImported);
}

void TestLegacyBook::appendsAfterWhatTheBookHolds()
{
    const QString book = newBookPath();
    LegacySummary summary;
    QVERIFY(!importLegacyBook(QStringLiteral(LEGACY_DIR "/ace.accdb"), book, &summary).isError());
    // The second file's rows go after the first's, so the book reads ACE rows and then Jet rows.
    QVERIFY(!importLegacyBook(QStringLiteral(LEGACY_DIR "/jet4-odd.mdb"), book, &summary).isError());
    QCOMPARE(bookRows(book), tsvRows(QStringLiteral("ace.tsv")) + tsvRows(QStringLiteral("jet4-odd.tsv")));
}

// Told by its bytes: a copy under another name is the same file.
void TestLegacyBook::sameFileTwiceAddsNothing()
{
    const QString book = newBookPath();
    LegacySummary summary;
    QVERIFY(!importLegacyBook(QStringLiteral(LEGACY_DIR "/jet4-odd.mdb"), book, &summary).isError());
    // A snapshot of the book's bytes, so the repeat imports can be shown to write nothing at all.
    const QByteArray before = bytesOf(book);
    // The same bytes under another name must also be recognized, proving the check goes by content
    // and not by path.
    const QString copy = writeFile(QStringLiteral("copia.mdb"), fixture(QStringLiteral("jet4-odd.mdb")));
    for (const QString &path : {QStringLiteral(LEGACY_DIR "/jet4-odd.mdb"), copy}) {
        const Error failure = importLegacyBook(path, book, &summary);
        QVERIFY2(!failure.isError(), qPrintable(failure.text()));
        QVERIFY(summary.alreadyImported);
        QCOMPARE(summary.imported, 0);
        // The text shown to the user must say that the file was already imported.
        QVERIFY(legacySummaryText(path, summary).contains(QStringLiteral("già stato importato")));
        QCOMPARE(bytesOf(book), before);
    }
    // Only one copy of the rows is in the book.
    QCOMPARE(bookRows(book).size(), tsvRows(QStringLiteral("jet4-odd.tsv")).size());
}

// A book written before the record of imported files existed gets it on the
// first import, which it then remembers.
void TestLegacyBook::aBookWithoutTheRecordIsBroughtUpToDate()
{
    const QString book = newBookPath();
    LegacySummary summary;
    QVERIFY(!importLegacyBook(QStringLiteral(LEGACY_DIR "/ace.accdb"), book, &summary).isError());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        db.setDatabaseName(book);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // With the record table dropped and user_version set to 1, the book is left as one without
        // the record of imported files.
        QVERIFY(query.exec(QStringLiteral("DROP TABLE TivraImportati")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 1")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    // The first Jet import is new and the second is recognized, proving the record was made again
    // and written.
    for (const bool again : {false, true}) {
        const Error error = importLegacyBook(QStringLiteral(LEGACY_DIR "/jet4-odd.mdb"), book, &summary);
        QVERIFY2(!error.isError(), qPrintable(error.text()));
        QCOMPARE(summary.alreadyImported, again);
    }
    QCOMPARE(bookRows(book), tsvRows(QStringLiteral("ace.tsv")) + tsvRows(QStringLiteral("jet4-odd.tsv")));
}

void TestLegacyBook::refusalLeavesTheBookAsItWas_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    const QByteArray jet = fixture(QStringLiteral("jet4-odd.mdb"));
    // Each row alters a copy of a fixture and gives a fragment that the error text must contain.
    QTest::newRow("no table Appunti: the tables found are named")
        << fixture(QStringLiteral("no-appunti.mdb")) << "manca la tabella Appunti: le tabelle trovate sono Scadenze";
    QTest::newRow("cut in the middle of a page") << jet.left(50000) << "troncato";
    // Pages are 4096 bytes; the row names place the table's data page at page 26 and its
    // definition at page 24 of this fixture.
    QTest::newRow("cut at a page boundary, without the table's data page")
        << jet.left(26 * 4096) << "è troncato: la tabella Appunti continua oltre la fine del file";
    QByteArray overwritten = jet;
    overwritten.replace(26 * 4096, 4096, QByteArray(4096, '\xa5'));
    QTest::newRow("the table's data page overwritten") << overwritten << "danneggiato";
    QByteArray table = jet;
    table.replace(24 * 4096, 4096, QByteArray(4096, '\0'));
    QTest::newRow("the table's definition overwritten") << table << "danneggiato";
    QByteArray encrypted = jet;
    // Single-byte header changes that, by the row names, make a file read as encrypted or as an
    // unknown version.
    encrypted[0x3e] = char(encrypted.at(0x3e) ^ 0x5a);
    QTest::newRow("encoded with a key") << encrypted << "cifrato";
    QByteArray ace = fixture(QStringLiteral("ace.accdb"));
    ace[0x41] = char(ace.at(0x41) ^ 0x01);
    QTest::newRow("ACE encrypted") << ace << "cifrato";
    QByteArray future = jet;
    future[0x14] = 0x40;
    QTest::newRow("unknown version") << future << "versione sconosciuta";
}

void TestLegacyBook::refusalLeavesTheBookAsItWas()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    const QString book = newBookPath();
    LegacySummary summary;
    // The book first holds the ACE rows, so a refusal must leave a non-empty book untouched.
    QVERIFY(!importLegacyBook(QStringLiteral(LEGACY_DIR "/ace.accdb"), book, &summary).isError());
    const QByteArray before = bytesOf(book);
    const QString file = writeFile(QStringLiteral("rotto.mdb"), bytes);
    const Error failure = importLegacyBook(file, book, &summary);
    QVERIFY(failure.isError());
    QVERIFY2(failure.text().contains(said), qPrintable(failure.text()));
    // The message names the file in the platform's native separators.
    QVERIFY2(failure.text().contains(QDir::toNativeSeparators(file)), qPrintable(failure.text()));
    QCOMPARE(summary.imported, 0);
    // Byte-for-byte equality means no partial rows and no record of the refused file.
    QCOMPARE(bytesOf(book), before);
}

void TestLegacyBook::refusalMakesNoBook_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // One file is refused before any row is read and one partway through its rows; both must clean
    // up.
    QTest::newRow("refused before any row is read") << fixture(QStringLiteral("no-appunti.mdb"));
    QByteArray overwritten = fixture(QStringLiteral("jet4-odd.mdb"));
    overwritten.replace(26 * 4096, 4096, QByteArray(4096, '\xa5'));
    QTest::newRow("found damaged while its rows are read") << overwritten;
}

// Into a home with no book: a refused file leaves neither a book nor its folder.
void TestLegacyBook::refusalMakesNoBook()
{
    QFETCH(QByteArray, bytes);
    const QString book = newBookPath();
    LegacySummary summary;
    QVERIFY(importLegacyBook(writeFile(QStringLiteral("rifiutato.mdb"), bytes), book, &summary).isError());
    // Neither the book nor the bookN folder that newBookPath named may exist.
    QVERIFY(!QFileInfo::exists(book));
    QVERIFY(!QFileInfo::exists(QFileInfo(book).path()));
}

// Whatever page is garbage, the file is read whole or refused, never in part.
void TestLegacyBook::damagedPagesNeverCrash()
{
    const QByteArray jet = fixture(QStringLiteral("jet4-odd.mdb"));
    const QStringList expected = tsvRows(QStringLiteral("jet4-odd.tsv"));
    // Every whole page of the fixture is filled in turn with each of three bytes, each import into
    // a new book.
    for (int page = 0; page < jet.size() / 4096; ++page) {
        for (const char filler : {'\0', '\xff', '\x01'}) {
            QByteArray bytes = jet;
            bytes.replace(page * 4096, 4096, QByteArray(4096, filler));
            const QString file = writeFile(QStringLiteral("pagina.mdb"), bytes);
            const QString book = newBookPath();
            LegacySummary summary;
            const Error failure = importLegacyBook(file, book, &summary);
            // A failure must leave no book; a success must hold every expected row, never a part
            // of them.
            if (failure.isError())
                QVERIFY2(!QFileInfo::exists(book), qPrintable(failure.text()));
            else
                QCOMPARE(bookRows(book), expected);
        }
    }
}

void TestLegacyBook::toldByHeaderNotName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("access");
    QTest::newRow("Jet 4 under another name") << "vecchio.ics" << fixture(QStringLiteral("jet4-odd.mdb")) << true;
    QTest::newRow("ACE without an extension") << "archivio" << fixture(QStringLiteral("ace.accdb")) << true;
    QTest::newRow("a calendar named .mdb") << "calendario.mdb" << QByteArray("BEGIN:VCALENDAR\r\n") << false;
    // Twelve bytes are too few for the signature to be recognized.
    QTest::newRow("signature cut short") << "corto.mdb" << fixture(QStringLiteral("jet4-odd.mdb")).left(12) << false;
    QTest::newRow("empty") << "vuoto.mdb" << QByteArray() << false;
}

void TestLegacyBook::toldByHeaderNotName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, access);
    // isAccessFile goes by the written bytes; the extension in the name decides nothing either
    // way.
    QCOMPARE(isAccessFile(writeFile(name, bytes)), access);
}

void TestLegacyBook::jetDates_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("stored"); // empty: not a date
    // Day 0 is 30 December 1899, so day 2 is 1 January 1900.
    QTest::newRow("day zero") << 0.0 << "1899-12-30";
    QTest::newRow("01/01/1900") << 2.0 << "1900-01-01";
    // The fraction, the time of day, is dropped, even just before midnight.
    QTest::newRow("time of day dropped") << 46368.75 << "2026-12-12";
    QTest::newRow("just before midnight") << 46368.999999 << "2026-12-12";
    // The whole part is taken toward zero: -1.25 becomes -1, one day before 30 December 1899,
    // which is 29 December.
    QTest::newRow("before 1899: the whole part, towards zero") << -1.25 << "1899-12-29";
    QTest::newRow("first day Access keeps") << -657434.0 << "0100-01-01";
    // 2958465.5 still gives 31 December 9999, since the half day is dropped.
    QTest::newRow("last day Access keeps") << 2958465.5 << "9999-12-31";
    // Days past the last or before the first kept day, NaN and infinity give no value, which
    // value_or shows as empty.
    QTest::newRow("after 9999") << 2958466.0 << "";
    QTest::newRow("before the year 100") << -657435.0 << "";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "";
}

void TestLegacyBook::jetDates()
{
    QFETCH(double, days);
    QFETCH(QString, stored);
    QCOMPARE(storedDateOfJet(days).value_or(QString()), stored);
}

QTEST_GUILESS_MAIN(TestLegacyBook)
#include "test_legacy_book.moc"
