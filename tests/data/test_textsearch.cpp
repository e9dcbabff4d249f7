/*
 * Tests a text search over the notes of a book, an SQLite file with an Appunti table, with each
 * test building a fresh book in a temporary folder. Notes are written through plain QSqlDatabase
 * connections that know nothing of TextSearch, as another program would write them. TextSearch
 * then builds, repairs or searches its index, and the notes its filter lists are read back through
 * a separate Store and compared with what TextSearch::scanFor finds by reading the table. Other
 * checks read sqlite_master for the index's table and trigger names, hash the file to show that
 * searching leaves it untouched, and use the makeIndex progress callback to write between build
 * steps or to stop the build.
 */
#include "data/filters.h"
#include "data/store.h"
#include "data/textsearch.h"

#include "data/error.h"
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace tivra;

namespace {

// A book in a temporary folder, written as another program would: through a
// plain SQLite connection that knows nothing of Tivra.
class Book {
public:
    // Opening a Store on the new path with the table name is what creates the book; later inserts
    // name the fields note, data and ricorre, so the tests rely on Store making them. The Store is
    // local and lives only for the constructor. Any failure stops the whole run through qFatal,
    // because no test can go on without the file.
    Book()
    {
        Store store;
        if (const Error error = store.open(path(), QStringLiteral("Appunti")); error.isError())
            qFatal("fixture: %s", qPrintable(error.text()));
    }

    QString path() const { return m_dir.filePath(QStringLiteral("tivra.db")); }

    // Runs statements in order on a connection of its own; false when one fails.
    bool sql(const QStringList &statements, const QVariantList &values = {}) const
    {
        // Once one open, prepare or exec fails, done stays false and every later statement is
        // skipped, so a false result means the statements after the failing one never ran.
        bool done = true;
        const QString name = QStringLiteral("other-program");
        {
            // The inner block ends the QSqlDatabase handle before removeDatabase runs below; Qt
            // warns when a connection that is still in use is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path());
            done = db.open();
            for (const QString &statement : statements) {
                QSqlQuery query(db);
                done = done && query.prepare(statement);
                // The same values are bound by position to every statement in the list, so callers
                // pass values only with a single statement.
                for (int i = 0; done && i < values.size(); ++i)
                    query.bindValue(i, values.at(i));
                if (done && !query.exec()) {
                    qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
                    done = false;
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return done;
    }

    // Each note is inserted through its own connection, with fixed data and ricorre values. A
    // QVERIFY failure here records the failure and returns from add only, not from the calling
    // test.
    void add(const QStringList &notes) const
    {
        for (const QString &note : notes)
            QVERIFY(sql({QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES (?, '2025-03-14', '14')")},
                        {note}));
    }

    // The names in sqlite_master, and the fields of Appunti.
    QStringList schema(const QString &query) const
    {
        // Any query can be run here, and the first column of each row is returned as a string. The
        // result of open is ignored, so a book that cannot be opened gives an empty list.
        QStringList result;
        const QString name = QStringLiteral("schema-reader");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path());
            db.open();
            QSqlQuery read(query, db);
            while (read.next())
                result << read.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

    // The book's triggers and full-text tables.
    QStringList indexObjects() const
    {
        // The text index's own objects; other features keep triggers of their own.
        return schema(QStringLiteral("SELECT name FROM sqlite_master WHERE (type='trigger' OR sql LIKE 'CREATE "
                                     "VIRTUAL TABLE%') AND name LIKE 'Appunti_testo%' ORDER BY name"));
    }

private:
    // The folder, and the book inside it, is removed when the Book is destroyed.
    QTemporaryDir m_dir;
};

// The notes a filter lists, in the book's order.
QStringList notes(const QString &path, const Filter &filter)
{
    // ExistingOnly keeps a missing book from being created. Errors come back as a one-item list,
    // so a QCOMPARE against the expected notes prints the error text. A single page of up to 1000
    // rows in Natural order covers every book in these tests.
    Store store;
    if (store.open(path, QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly).isError())
        return {QStringLiteral("<cannot open>")};
    QList<Deadline> rows;
    PagePosition position;
    if (const Error error = store.fetch(filter, SortOrder::Natural, &position, 1000, &rows); error.isError())
        return {error.text()};
    QStringList result;
    for (const Deadline &row : std::as_const(rows))
        result << row.note;
    return result;
}

// SHA-256 of the whole file; the result is an empty array when the file cannot be opened.
QByteArray digest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// Runs the Linux chattr tool; true only when it finished normally with exit code 0. Setting +i
// makes the file immutable, so nothing can write to it while the flag is set.
bool chattr(const QString &flag, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("chattr"), {flag, path});
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The names indexObjects returns for a complete index, in its ORDER BY name order: the full-text
// table first, then three triggers. mid(1) drops the table and keeps the three triggers.
const QStringList kIndexObjects
    = {QStringLiteral("Appunti_testo"), QStringLiteral("Appunti_testo_cancellazione"),
       QStringLiteral("Appunti_testo_correzione"), QStringLiteral("Appunti_testo_inserimento")};

} // namespace

class TestTextSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsTheNotesThatContainTheText_data();
    void findsTheNotesThatContainTheText();
    void indexFollowsEveryWriter();
    void missingIndexIsMade_data();
    void missingIndexIsMade();
    void searchingAnIndexedBookWritesNothing();
    void readOnlyBookIsSearchedByReading();
    void countStopsAtTheCap();
    void anotherTableOfTheSameNameIsLeftAlone();
    void missingBookIsNotMade();
    void buildFoldsAsTheTriggersDo();
    void buildInStepsFollowsWritesBetweenThem();
    void interruptedBuildLeavesTheBookWritableAndResumes();
    void failedRepairRollsBackAndSaysSo();
};

// Each row gives the notes stored, the text searched and the notes expected, in table order. The
// rows cover accent and case folding on either side, matches inside words, quotes, SQL text,
// wildcard characters taken literally, and texts short enough to fall below kIndexedLength.
void TestTextSearch::findsTheNotesThatContainTheText_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("accento nella nota") << QStringList{"Perché no", "percento", "perche"} << "perche"
                                        << QStringList{"Perché no", "perche"};
    QTest::newRow("accento nel testo cercato")
        << QStringList{"perche no", "Perchè sì", "perch"} << "perché" << QStringList{"perche no", "Perchè sì"};
    QTest::newRow("maiuscole accentate") << QStringList{"È tardi", "e tardi", "è tardi", "a tardi"} << "E TARDI"
                                         << QStringList{"È tardi", "e tardi", "è tardi"};
    QTest::newRow("maiuscole e minuscole")
        << QStringList{"Rata MUTUO", "mutua"} << "mutuo" << QStringList{"Rata MUTUO"};
    QTest::newRow("dentro una parola") << QStringList{"assicurazione auto", "sicuro"} << "sicura"
                                       << QStringList{"assicurazione auto"};
    QTest::newRow("virgolette") << QStringList{"il \"capo\" chiama", "il capo chiama"} << "\"capo\""
                                << QStringList{"il \"capo\" chiama"};
    QTest::newRow("apostrofo") << QStringList{"carta d'identità", "carta di credito"} << "d'identita"
                               << QStringList{"carta d'identità"};
    QTest::newRow("testo SQL") << QStringList{"x'); DROP TABLE Appunti; --", "altro"} << "'); DROP TABLE Appunti; --"
                               << QStringList{"x'); DROP TABLE Appunti; --"};
    QTest::newRow("asterisco") << QStringList{"a*b", "axxb", "ab"} << "a*b" << QStringList{"a*b"};
    QTest::newRow("parentesi quadre") << QStringList{"[x] fatto", "x fatto"} << "[x]" << QStringList{"[x] fatto"};
    QTest::newRow("percento e trattino basso")
        << QStringList{"50% di sconto", "500 di sconto", "a_b", "axb"} << "0%" << QStringList{"50% di sconto"};
    // Short texts must give the same notes whichever path kIndexedLength selects for them, because
    // the test compares both paths with one list.
    QTest::newRow("due caratteri") << QStringList{"F24 giugno", "pagare f2", "IMU"} << "F2"
                                   << QStringList{"F24 giugno", "pagare f2"};
    QTest::newRow("due caratteri con accento")
        << QStringList{"caffè", "CAFFE", "caffa"} << "fè" << QStringList{"caffè", "CAFFE"};
    QTest::newRow("un carattere speciale") << QStringList{"a*b", "a?b", "ab"} << "?" << QStringList{"a?b"};
    QTest::newRow("nessun risultato") << QStringList{"rata", "bollo"} << "xyz" << QStringList{};
    // toUcs4 counts the emoji as a single code point, so this text has length 3 for the
    // kIndexedLength check, although it is 4 UTF-16 units long.
    QTest::newRow("emoji") << QStringList{"festa 🎉 domani", "festa domani"} << "🎉 d" << QStringList{"festa 🎉 domani"};
    QTest::newRow("alfabeto greco") << QStringList{"Αθήνα", "Roma"} << "αθή" << QStringList{"Αθήνα"};
}

// The index and a plain reading of the table find the same notes.
void TestTextSearch::findsTheNotesThatContainTheText()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    Book book;
    book.add(stored);
    TextSearch search(book.path());
    const Filter filter = search.filterFor(text);
    // The index is used exactly when the text's length in code points reaches kIndexedLength; for
    // example, a 2-code-point text like "F2" is searched by reading when the threshold is higher
    // than 2.
    QCOMPARE(search.usedIndex(), text.toUcs4().size() >= TextSearch::kIndexedLength);
    QCOMPARE(notes(book.path(), filter), found);
    // scanFor is static and needs no index, so it gives the reference answer for the same text.
    QCOMPARE(notes(book.path(), TextSearch::scanFor(text)), found);
    // Starting at -1 makes a count that was never written fail the comparison below.
    qint64 count = -1;
    QVERIFY(!search.count(filter, 100, &count).isError());
    QCOMPARE(count, found.size());
    // The search must add no columns to Appunti: the fields stay exactly as the book was made.
    QCOMPARE(book.schema(QStringLiteral("SELECT name FROM pragma_table_info('Appunti')")),
             (QStringList{"note", "data", "ricorre"}));
}

// Writes by another program after the index exists: added, corrected,
// replaced, renumbered and deleted rows are found exactly as a reading of
// the table finds them.
void TestTextSearch::indexFollowsEveryWriter()
{
    Book book;
    book.add({"rata mutuo", "bollo auto", "perché"});
    TextSearch search(book.path());
    // The first search builds the index, so every write below happens while the triggers are in
    // place.
    search.filterFor(QStringLiteral("rata"));
    QVERIFY(search.usedIndex());

    // Each statement exercises one path into the index: a plain insert, a change of note, a change
    // of another field, INSERT OR REPLACE deleting the row at rowid 1 ("rata mutuo") and writing
    // "affitto" there, a rowid change, and a NULL note.
    QVERIFY(book.sql({
        QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES ('Rata condominio', '2025-01-01', '01')"),
        QStringLiteral("UPDATE Appunti SET note='revisione auto' WHERE note='bollo auto'"),
        QStringLiteral("UPDATE Appunti SET data='2026-01-01' WHERE note='perché'"),
        QStringLiteral("INSERT OR REPLACE INTO Appunti (rowid, note, data, ricorre) VALUES (1, 'affitto', "
                       "'2025-01-01', '01')"),
        QStringLiteral("UPDATE Appunti SET rowid=100 WHERE note='perché'"),
        QStringLiteral("INSERT INTO Appunti (note, data, ricorre) VALUES (NULL, '2025-01-01', '01')"),
    }));
    // "visione" matches only inside "revisione auto", so a substring search over corrected rows is
    // checked too.
    for (const QString text : {"rata", "auto", "mutuo", "affitto", "perche", "visione"}) {
        const QStringList indexed = notes(book.path(), search.filterFor(text));
        QVERIFY(search.usedIndex());
        QCOMPARE(indexed, notes(book.path(), TextSearch::scanFor(text)));
    }
    // "rata mutuo" was replaced by "affitto", so only the new "Rata condominio" still contains
    // "rata".
    QCOMPARE(notes(book.path(), search.filterFor(QStringLiteral("rata"))), QStringList{"Rata condominio"});
    QCOMPARE(notes(book.path(), search.filterFor(QStringLiteral("auto"))), QStringList{"revisione auto"});

    QVERIFY(book.sql({QStringLiteral("DELETE FROM Appunti WHERE note LIKE 'revisione%'")}));
    QVERIFY(notes(book.path(), search.filterFor(QStringLiteral("auto"))).isEmpty());
    QVERIFY(book.sql({QStringLiteral("DELETE FROM Appunti")}));
    // After every note is deleted, the full-text table holds no rows, so deletes reach the index
    // as well.
    QVERIFY(book.schema(QStringLiteral("SELECT rowid FROM Appunti_testo")).isEmpty());
}

void TestTextSearch::missingIndexIsMade_data()
{
    QTest::addColumn<QStringList>("damage");
    // An empty damage list means no search has run before, so the index is made for the first time
    // further down.
    QTest::newRow("mai fatto") << QStringList{};
    QTest::newRow("tabella cancellata") << QStringList{"DROP TABLE Appunti_testo"};
    QTest::newRow("trigger di inserimento cancellato") << QStringList{"DROP TRIGGER Appunti_testo_inserimento"};
    QTest::newRow("trigger di correzione cancellato") << QStringList{"DROP TRIGGER Appunti_testo_correzione"};
}

// Whatever part is missing, the book stays writable once repaired, and the
// next search makes the whole index again from the notes as they stand,
// including those written while it was missing.
void TestTextSearch::missingIndexIsMade()
{
    QFETCH(QStringList, damage);
    Book book;
    book.add({"rata mutuo"});
    if (!damage.isEmpty()) {
        // A first search builds the index so that the damage has something to remove.
        TextSearch(book.path()).filterFor(QStringLiteral("rata"));
        QCOMPARE(book.indexObjects(), kIndexObjects);
        QVERIFY(book.sql(damage));
        // As the window does when it opens the book.
        QVERIFY(!TextSearch(book.path()).repair().isError());
        // These writes run after the repair and before any new build; they must succeed, and the
        // rebuilt index must find them.
        book.add({"seconda rata"});
        QVERIFY(book.sql({QStringLiteral("UPDATE Appunti SET note='prima rata' WHERE note='rata mutuo'")}));
    }
    TextSearch search(book.path());
    // Upper case on purpose: the index must match "prima rata" and "seconda rata", in rowid order
    // 1 then 2.
    const Filter filter = search.filterFor(QStringLiteral("RATA"));
    QVERIFY(search.usedIndex());
    QCOMPARE(book.indexObjects(), kIndexObjects);
    QCOMPARE(notes(book.path(), filter),
             (damage.isEmpty() ? QStringList{"rata mutuo"} : QStringList{"prima rata", "seconda rata"}));
    QCOMPARE(book.schema(QStringLiteral("SELECT name FROM pragma_table_info('Appunti')")),
             (QStringList{"note", "data", "ricorre"}));
}

void TestTextSearch::searchingAnIndexedBookWritesNothing()
{
    Book book;
    book.add({"rata mutuo", "bollo"});
    // The index is built before the hash is taken, so the hash compares only what searching does.
    TextSearch(book.path()).filterFor(QStringLiteral("rata"));
    const QByteArray before = digest(book.path());
    TextSearch search(book.path());
    // "bo" is short enough for the reading path, and "nulla" matches nothing; each text is both
    // counted and listed.
    for (const QString text : {"rata", "bo", "nulla"}) {
        qint64 count = 0;
        QVERIFY(!search.count(search.filterFor(text), 10, &count).isError());
        notes(book.path(), search.filterFor(text));
    }
    QCOMPARE(digest(book.path()), before);
}

void TestTextSearch::readOnlyBookIsSearchedByReading()
{
    Book book;
    book.add({"Perché no", "rata"});
    const QByteArray before = digest(book.path());
    // chattr can fail without the needed privileges or file system support, so the test is skipped
    // instead of failed.
    if (!chattr(QStringLiteral("+i"), book.path()))
        QSKIP("chattr +i is not possible here");
    TextSearch search(book.path());
    const Filter filter = search.filterFor(QStringLiteral("perche"));
    // The flag is cleared before any check, so the temporary folder can always be removed, even
    // when a check below fails.
    chattr(QStringLiteral("-i"), book.path());
    // The index could not be built on an immutable file, yet the filter still finds the note by
    // reading, and the file bytes stay the same.
    QVERIFY(!search.usedIndex());
    QCOMPARE(notes(book.path(), filter), QStringList{"Perché no"});
    QCOMPARE(digest(book.path()), before);
}

void TestTextSearch::countStopsAtTheCap()
{
    Book book;
    book.add({"rata 1", "rata 2", "rata 3", "bollo"});
    TextSearch search(book.path());
    qint64 count = 0;
    // Three notes contain "rata"; with a cap of 2 the count stops at 2.
    QVERIFY(!search.count(search.filterFor(QStringLiteral("rata")), 2, &count).isError());
    QCOMPARE(count, 2);
    // "bollo" does not contain "ra", so with a cap of 10 the count is the full 3.
    QVERIFY(!search.count(search.filterFor(QStringLiteral("ra")), 10, &count).isError());
    QCOMPARE(count, 3);
}

void TestTextSearch::anotherTableOfTheSameNameIsLeftAlone()
{
    Book book;
    book.add({"rata mutuo"});
    // A plain table under the index's name, holding someone else's row, has to stop TextSearch
    // from using or replacing it.
    QVERIFY(book.sql({QStringLiteral("CREATE TABLE Appunti_testo (mio TEXT)"),
                      QStringLiteral("INSERT INTO Appunti_testo VALUES ('dati di un altro')")}));
    TextSearch search(book.path());
    const Filter filter = search.filterFor(QStringLiteral("rata"));
    QVERIFY(!search.usedIndex());
    QCOMPARE(notes(book.path(), filter), QStringList{"rata mutuo"});
    // The repair must keep the foreign row, checked next, and must leave no trigger that would
    // make the insert into Appunti fail.
    QVERIFY(!search.repair().isError());
    QCOMPARE(book.schema(QStringLiteral("SELECT mio FROM Appunti_testo")), QStringList{"dati di un altro"});
    QVERIFY(book.sql({QStringLiteral("INSERT INTO Appunti (note) VALUES ('scritta da un altro')")}));
}

void TestTextSearch::missingBookIsNotMade()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("manca.db"));
    TextSearch search(path);
    // The repair reports an error for a missing file, and neither it nor the search creates the
    // file, checked at the end.
    QVERIFY(search.repair().isError());
    search.filterFor(QStringLiteral("rata"));
    QVERIFY(!search.usedIndex());
    QVERIFY(!QFile::exists(path));
}

// The build folds every note in one pass of its own; the triggers fold with
// replace(). The index must hold the same text either way, bytes included,
// for notes of every type another program may have stored.
void TestTextSearch::buildFoldsAsTheTriggersDo()
{
    // The 64 characters from U+00C0 to U+00FF, bound as one note so that every one of them passes
    // through both kinds of folding.
    QString latin1;
    for (char16_t code = 0xC0; code <= 0xFF; ++code)
        latin1 += QChar(code);
    // Notes of every storage type: bound text, NULL, a real number, a blob literal, and a blob
    // cast to text.
    const QStringList inserts = {
        QStringLiteral("INSERT INTO Appunti (note) VALUES (?)"),
        QStringLiteral("INSERT INTO Appunti (note) VALUES (NULL)"),
        QStringLiteral("INSERT INTO Appunti (note) VALUES (12.5)"),
        QStringLiteral("INSERT INTO Appunti (note) VALUES (x'C3A0C3C3A9C3')"),
        QStringLiteral("INSERT INTO Appunti (note) VALUES (CAST(x'41C3A8C3' AS TEXT))"),
        QStringLiteral("INSERT INTO Appunti (note) VALUES ('Perché più caffè Ω 🎉')"),
    };
    // Casting to a blob and quoting it compares the stored index text byte for byte, without any
    // text conversion on reading.
    const QString read = QStringLiteral("SELECT quote(CAST(testo AS BLOB)) FROM Appunti_testo ORDER BY rowid");
    // "built" receives its notes before makeIndex runs its build pass; "followed" gets the index
    // first and is filled by the triggers.
    Book built, followed;
    for (const QString &insert : inserts)
        QVERIFY(built.sql({insert}, insert.contains('?') ? QVariantList{latin1} : QVariantList{}));
    QVERIFY(!TextSearch(built.path()).makeIndex().isError());
    QVERIFY(!TextSearch(followed.path()).makeIndex().isError());
    for (const QString &insert : inserts)
        QVERIFY(followed.sql({insert}, insert.contains('?') ? QVariantList{latin1} : QVariantList{}));
    const QStringList texts = built.schema(read);
    // One index row per insert, in the same rowid order in both books.
    QCOMPARE(texts.size(), inserts.size());
    QCOMPARE(texts, followed.schema(read));
    // Folding maps each of these 64 characters to exactly one character, so the length stays 64.
    QCOMPARE(TextSearch::folded(latin1).size(), latin1.size());
}

// Between two steps of the build another program adds, corrects, renumbers
// and deletes notes on both sides of where the build stands: the finished
// index finds exactly what a reading of the table finds.
void TestTextSearch::buildInStepsFollowsWritesBetweenThem()
{
    Book book;
    QStringList stored;
    // Notes "rata 1" to "rata 12" at rowids 1 to 12.
    for (int i = 1; i <= 12; ++i)
        stored << QStringLiteral("rata %1").arg(i);
    book.add(stored);
    int steps = 0;
    // Steps of three notes: before each step, one of these.
    const QStringList writes = {
        QStringLiteral("UPDATE Appunti SET note='bollo ' || note WHERE rowid IN (1, 11)"),
        QStringLiteral("DELETE FROM Appunti WHERE rowid IN (2, 12)"),
        QStringLiteral("UPDATE Appunti SET rowid=2 WHERE rowid=10"),
        QStringLiteral("INSERT INTO Appunti (note) VALUES ('rata nuova')"),
        QStringLiteral("UPDATE Appunti SET rowid=50 WHERE rowid=3"),
        QStringLiteral("INSERT INTO Appunti (rowid, note) VALUES (10, 'caffè rata')"),
    };
    const tivra::Error error = TextSearch(book.path())
                                   .makeIndex(
                                       [&](qint64, qint64) {
                                           // Each callback runs the next write before the build
                                           // goes on; when a write fails the callback returns
                                           // false, and the build then ends with an error that the
                                           // check below reports.
                                           if (steps < writes.size() && !book.sql({writes.at(steps)}))
                                               return false;
                                           ++steps;
                                           return true;
                                       },
                                       3);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    // More than four callbacks means at least five of the six writes ran during the build.
    QVERIFY(steps > 4);
    TextSearch search(book.path());
    QVERIFY(search.isIndexed());
    // "rata 1" also matches "rata 10" and "rata 11", notes that the writes moved to another rowid
    // or prefixed with "bollo ".
    for (const QString text : {"rata", "bollo", "nuova", "caffe", "rata 1"}) {
        const Filter filter = search.filterFor(text);
        QVERIFY(search.usedIndex());
        QCOMPARE(notes(book.path(), filter), notes(book.path(), TextSearch::scanFor(text)));
    }
    // Equal counts show that no stale index row is left for a deleted or renumbered note.
    QCOMPARE(book.schema(QStringLiteral("SELECT count(*) FROM Appunti_testo")),
             book.schema(QStringLiteral("SELECT count(*) FROM Appunti WHERE note IS NOT NULL")));
    QCOMPARE(book.indexObjects(), kIndexObjects);
}

void TestTextSearch::interruptedBuildLeavesTheBookWritableAndResumes()
{
    Book book;
    book.add({"rata 1", "rata 2", "rata 3", "rata 4", "rata 5"});
    int steps = 0;
    // The callback allows the first step of two notes and refuses the next, so makeIndex stops
    // with an error.
    QVERIFY(TextSearch(book.path()).makeIndex([&steps](qint64, qint64) { return steps++ < 1; }, 2).isError());
    TextSearch search(book.path());
    QVERIFY(!search.isIndexed());
    // A repair after the interrupted build must leave the book writable for the inserts, updates
    // and deletes that follow.
    QVERIFY(!search.repair().isError());
    book.add({"rata 6"});
    QVERIFY(book.sql({QStringLiteral("UPDATE Appunti SET note='bollo' WHERE rowid=1"),
                      QStringLiteral("DELETE FROM Appunti WHERE rowid=4")}));
    qint64 resumedFrom = -1;
    QVERIFY(!search
                 .makeIndex(
                     [&resumedFrom](qint64 done, qint64) {
                         if (resumedFrom < 0)
                             resumedFrom = done;
                         return true;
                     },
                     2)
                 .isError());
    // The resumed build's first progress report says 2 notes done: the first step's work is kept
    // and not redone.
    QCOMPARE(resumedFrom, 2);
    // Rowid 1 became "bollo", rowid 4 was deleted and "rata 6" was added while the build was
    // stopped.
    QCOMPARE(notes(book.path(), search.filterFor(QStringLiteral("rata"))),
             (QStringList{"rata 2", "rata 3", "rata 5", "rata 6"}));
    QCOMPARE(book.indexObjects(), kIndexObjects);
    // No object whose name contains "avanzamento" remains once the build has finished.
    QCOMPARE(book.schema(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE '%avanzamento%'")),
             QStringList{});
}

// The repair's commit fails while another program reads the book: the
// repair is rolled back, says so, and leaves no lock behind.
void TestTextSearch::failedRepairRollsBackAndSaysSo()
{
    Book book;
    book.add({"rata mutuo"});
    QVERIFY(!TextSearch(book.path()).makeIndex().isError());
    // Dropping only the table leaves the three triggers behind for the repair to deal with.
    QVERIFY(book.sql({QStringLiteral("DROP TABLE Appunti_testo")}));
    tivra::Error error;
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        reader.setDatabaseName(book.path());
        QVERIFY(reader.open());
        QSqlQuery reading(reader);
        // The open statement, with a row already fetched, keeps a read in progress on the book
        // while the repair runs.
        QVERIFY(reading.exec(QStringLiteral("SELECT note FROM Appunti UNION ALL SELECT note FROM Appunti")));
        QVERIFY(reading.next());
        TextSearch search(book.path());
        error = search.repair();
        // Ending the read before the checks lets the writes below go through.
        reading.finish();
        QVERIFY(error.isError());
        QVERIFY2(error.text().contains(QStringLiteral("riparare")), qPrintable(error.text()));
        // No lock stays: the window's own connection writes at once.
        Store store;
        QVERIFY(!store.open(book.path(), QStringLiteral("Appunti")).isError());
        // With busy_timeout 0, any lock left by the repair makes the next write fail at once
        // instead of waiting.
        QVERIFY(!store.execute(QStringLiteral("PRAGMA busy_timeout=0"), {}).isError());
        QVERIFY(!store.execute(QStringLiteral("CREATE TABLE prova (x)"), {}).isError());
        // The rolled-back repair leaves the book as it was: the three triggers are still there and
        // the table is not.
        QCOMPARE(book.indexObjects(), kIndexObjects.mid(1));
        QVERIFY(!search.repair().isError());
        // With no reader left, the same repair succeeds and removes the remaining triggers.
        QCOMPARE(book.indexObjects(), QStringList{});
    }
    // Removed only after the block, once the reader handle and its query are gone.
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
}

QTEST_GUILESS_MAIN(TestTextSearch)
#include "test_textsearch.moc"
