/*
 * Tests the first-start offer to bring an older book into a new one, driving offerLegacyBook
 * through a FirstStart whose ask and tell callbacks are swapped for recorders. Each Run makes a
 * fresh temporary folder and points the data and state folders inside it, so every case starts
 * with no book and no remembered answer. findLegacyBook is tested on its own, with a fake folder
 * lister instead of the disk. The last case keeps the real ask callback and answers the modal box
 * from a zero-delay timer, because the box blocks until a key is pressed.
 */
#include "app/startup.h"
#include "data/datafolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tivra;

namespace {

// The old book every Run offers by default; offer() replaces it row by row with other files of the
// same LEGACY_DIR folder.
const QString kFixture = QStringLiteral(LEGACY_DIR "/jet4-odd.mdb");

// Gives the row count of Appunti, or -1 when the file won't open or the query fails. Callers check
// that the file exists first, because opening a missing path through QSQLITE would create an empty
// file.
qint64 bookRowCount(const QString &path)
{
    qint64 count = -1;
    const QString name = QStringLiteral("legacy-start-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT count(*) FROM Appunti")) && query.next())
            count = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

} // namespace

// At first start the older program's book, found where Wine kept it, is
// offered once; Sì brings it into the new book, No is never asked again.
class TestLegacyStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findsTheBookUnderWine_data();
    void findsTheBookUnderWine();
    void offer_data();
    void offer();
    void noIsNeverAskedAgain();
    void theRealQuestionDefaultsToYes();

private:
    // A first start in a fresh folder, its questions and messages recorded.
    struct Run {
        // dir is declared first, so it exists before the constructor builds paths inside it and is
        // destroyed after start.
        QTemporaryDir dir;
        FirstStart start;
        QStringList asked, told;
        // What the recorder answers to every question; a test may change it between calls to
        // offerLegacyBook.
        bool answer = true;
        Run()
        {
            start.dataFolder = dir.filePath(QStringLiteral("DurirOvaru"));
            start.stateFolder = dir.filePath(QStringLiteral("state/tivra"));
            start.legacyBook = kFixture;
            // Both lambdas capture this, so questions and messages land in the Run that made them
            // for as long as it lives.
            start.ask = [this](const QString &text) {
                asked << text;
                return answer;
            };
            start.tell = [this](const QString &text) { told << text; };
        }
        // The path where the new book would be; the file exists only once offerLegacyBook or the
        // test has made it.
        QString book() const { return databaseFile(start.dataFolder); }
    };
};

void TestLegacyStart::initTestCase()
{
    // Called once before any case, on the QApplication that QTEST_MAIN creates.
    prepareApplication(*qApp);
}

void TestLegacyStart::findsTheBookUnderWine_data()
{
    using Tree = QMap<QString, QStringList>;
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("found");
    // Maps each folder to its entries; a folder not in the map lists as empty through QMap::value,
    // which is how "no Wine at all" works.
    const Tree home{{"/home/u/.wine", {"drive_c", "system.reg"}},
                    {"/home/u/.wine/drive_c", {"windows", "DurirOvaru"}},
                    {"/home/u/.wine/drive_c/DurirOvaru", {"tivra.mdb", "tivra.ldb"}}};
    QTest::newRow("prefix unset: ~/.wine") << QString() << home << "/home/u/.wine/drive_c/DurirOvaru/tivra.mdb";
    QTest::newRow("prefix relative: ignored") << "altro" << home << "/home/u/.wine/drive_c/DurirOvaru/tivra.mdb";
    const Tree other{{"/opt/vecchio", {"drive_c"}},
                     {"/opt/vecchio/drive_c", {"DurirOvaru"}},
                     {"/opt/vecchio/drive_c/DurirOvaru", {"tivra.mdb"}}};
    QTest::newRow("prefix set") << "/opt/vecchio/" << other << "/opt/vecchio/drive_c/DurirOvaru/tivra.mdb";
    // With a prefix set, ~/.wine is not searched even when the book is there, so nothing is found.
    QTest::newRow("prefix set, the book only under ~/.wine") << "/opt/vecchio" << home << "";
    const Tree cased{{"/home/u/.wine", {"drive_c"}},
                     {"/home/u/.wine/drive_c", {"DURIROVARU"}},
                     {"/home/u/.wine/drive_c/DURIROVARU", {"Tivra.MDB"}}};
    // Folder and file names match regardless of case.
    QTest::newRow("names in another case") << "" << cased << "/home/u/.wine/drive_c/DURIROVARU/Tivra.MDB";
    const Tree both{{"/home/u/.wine", {"drive_c"}},
                    {"/home/u/.wine/drive_c", {"durirovaru", "DurirOvaru"}},
                    {"/home/u/.wine/drive_c/DurirOvaru", {"TIVRA.mdb", "tivra.mdb"}}};
    // Both folders list the other spelling first, so the exact spelling must win over list order.
    QTest::newRow("the exact spelling first") << "" << both << "/home/u/.wine/drive_c/DurirOvaru/tivra.mdb";
    const Tree noFile{{"/home/u/.wine", {"drive_c"}},
                      {"/home/u/.wine/drive_c", {"DurirOvaru"}},
                      {"/home/u/.wine/drive_c/DurirOvaru", {"tivra.bak", "tivra.mdb.old"}}};
    // Only the file name itself counts; names that merely contain it, such as tivra.mdb.old, do
    // not.
    QTest::newRow("folder without the book") << "" << noFile << "";
    QTest::newRow("no Wine at all") << "" << Tree() << "";
}

void TestLegacyStart::findsTheBookUnderWine()
{
    using Tree = QMap<QString, QStringList>;
    QFETCH(QString, prefix);
    QFETCH(Tree, tree);
    QFETCH(QString, found);
    // The home folder is fixed at /home/u and the lister answers from the tree, so no real disk is
    // read.
    QCOMPARE(findLegacyBook(prefix, QStringLiteral("/home/u"),
                            [&tree](const QString &folder) { return tree.value(folder); }),
             found);
}

void TestLegacyStart::offer_data()
{
    QTest::addColumn<bool>("bookExists");
    QTest::addColumn<QString>("legacy"); // the fixture found, or empty
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<qint64>("rows"); // -1: no book
    QTest::addColumn<QString>("told"); // part of what the user is told after the question
    // The jet4-odd fixture yields 11 rows once imported.
    QTest::newRow("Sì: the old rows in a new book")
        << false << "jet4-odd.mdb" << true << 1 << qint64(11) << "Scadenze importate dal vecchio archivio";
    // After No there is no file at all, hence -1, and nothing is told.
    QTest::newRow("No: no book yet, the window makes it") << false << "jet4-odd.mdb" << false << 1 << qint64(-1) << "";
    // A file without an Appunti table is still asked about once, leaves no book, and the single
    // message gives the reason and the command for a later import.
    QTest::newRow("Sì on a file that is refused: why, and how to try again")
        << false << "no-appunti.mdb" << true << 1 << qint64(-1)
        << "manca la tabella Appunti: le tabelle trovate sono Scadenze. Tivra parte senza le vecchie scadenze; per "
           "importarle più tardi: tivra --importa";
    // An existing, empty book is left alone: 0 rows shows it was neither replaced nor filled, and
    // no question is asked.
    QTest::newRow("a book already: nothing asked") << true << "jet4-odd.mdb" << true << 0 << qint64(0) << "";
    QTest::newRow("no old book: nothing asked") << false << "" << true << 0 << qint64(-1) << "";
}

void TestLegacyStart::offer()
{
    QFETCH(bool, bookExists);
    QFETCH(QString, legacy);
    QFETCH(bool, answer);
    QFETCH(int, questions);
    QFETCH(qint64, rows);
    QFETCH(QString, told);
    Run run;
    run.answer = answer;
    // An empty name in the row stands for no old book found.
    run.start.legacyBook = legacy.isEmpty() ? QString() : QStringLiteral(LEGACY_DIR "/") + legacy;
    // Makes an empty book with the Appunti columns before the offer, as a previous start would
    // have left it.
    if (bookExists) {
        QVERIFY(QDir().mkpath(run.start.dataFolder));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(run.book());
        QVERIFY(db.open());
        QVERIFY(
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Appunti (note TEXT(50), data DATE, ricorre TEXT(10))")));
        db.close();
        // db is reset so that no handle to the "make" connection remains when it is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("make"));
    }
    offerLegacyBook(run.start);
    QCOMPARE(run.asked.size(), questions);
    // The question must name the path of the old book it offers.
    if (questions)
        QVERIFY2(run.asked.first().contains(run.start.legacyBook), qPrintable(run.asked.first()));
    // The existence check comes first, so that counting rows cannot create the file.
    QCOMPARE(QFileInfo::exists(run.book()) ? bookRowCount(run.book()) : qint64(-1), rows);
    // At most one message is expected after the question.
    QCOMPARE(run.told.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QVERIFY2(run.told.first().contains(told), qPrintable(run.told.first()));
}

// The second call answers Sì yet must ask nothing and make no book, since the No given to the
// first call on the same FirstStart is remembered.
void TestLegacyStart::noIsNeverAskedAgain()
{
    Run run;
    run.answer = false;
    offerLegacyBook(run.start);
    run.answer = true;
    offerLegacyBook(run.start);
    QCOMPARE(run.asked.size(), 1);
    QVERIFY(!QFileInfo::exists(run.book()));
}

// The message box itself: Italian, Sì the default, and Return takes it.
void TestLegacyStart::theRealQuestionDefaultsToYes()
{
    Run run;
    // Only the real ask is taken; the Run keeps its temporary folders and the fixture.
    const FirstStart real = defaultFirstStart(run.start.dataFolder);
    run.start.ask = real.ask;
    QString text, defaultButton;
    // The timer fires inside the message box's own event loop, after the box is shown; without it
    // offerLegacyBook would wait for a key forever.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        // The & marking the keyboard mnemonic is removed before the button text is compared.
        defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
        QTest::keyClick(box, Qt::Key_Return);
    });
    offerLegacyBook(run.start);
    QVERIFY2(text.contains(QStringLiteral("vecchio programma")), qPrintable(text));
    QCOMPARE(defaultButton, QStringLiteral("Sì"));
    // Return took the default button, so the import ran and the book holds the fixture's 11 rows.
    QCOMPARE(bookRowCount(run.book()), qint64(11));
}

QTEST_MAIN(TestLegacyStart)
#include "test_legacy_start.moc"
