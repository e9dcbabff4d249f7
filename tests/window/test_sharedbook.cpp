/*
 * Drives the main window through a test harness against a book that other connections also touch.
 * The tests cover rows changed behind the window, a corrected date moving an entry, pasted text
 * meeting the note length limit, digits typed on the calendar, a relative data folder, and a
 * search-index repair that cannot commit. Each test builds its own Harness, adds rows and calls
 * open, then acts through named controls. harness.rows() is compared with "note|date|key" strings,
 * and harness.errors collects every message shown to the user. The two helpers read the grid's
 * note column and overwrite one cell through its editor.
 */
#include "harness.h"

#include "data/textsearch.h"
#include "window/environment.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace {

// Reads column 0 of every grid row, which the tests compare with note texts; an empty grid gives
// an empty list.
QStringList listed(const Harness &harness)
{
    auto *grid = harness.control<QTableView>(Controls::Grid);
    QStringList notes;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        notes << grid->model()->index(row, 0).data().toString();
    return notes;
}

// Types text over a cell of the grid and confirms it with Enter.
void correctCell(const Harness &harness, int row, int column, const QString &text)
{
    auto *grid = harness.control<QTableView>(Controls::Grid);
    grid->setFocus();
    // Making the cell current before edit() opens the editor on that cell; the QLineEdit found
    // next is the delegate's editor.
    grid->setCurrentIndex(grid->model()->index(row, column));
    grid->edit(grid->currentIndex());
    auto *editor = grid->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Selecting all and deleting first makes the typed text replace the old value instead of being
    // added to it.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate writes the cell one event-loop turn after Enter.
    QCoreApplication::processEvents();
}

} // namespace

class TestSharedBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowChangedBehindTheWindow_data();
    void rowChangedBehindTheWindow();
    void correctedDateMovesTheEntry_data();
    void correctedDateMovesTheEntry();
    void noteBoxesKeepCharactersWhole_data();
    void noteBoxesKeepCharactersWhole();
    void digitsOnTheCalendarOpenNoDateBox();
    void relativeDataFolder();
    void failedRepairIsToldAndHoldsNoLock();
};

void TestSharedBook::rowChangedBehindTheWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QStringList>("stored");
    // In the replaced cases the window's change must leave both stored rows as they are, because
    // its row 1 now names a different entry.
    const QStringList untouched{"altro|22/06/2001|22/06/2001", "dentista|21/06/2001|21/06/2001"};
    QTest::newRow("delete after the row was replaced") << "delete" << true << untouched;
    QTest::newRow("note corrected after the row was replaced") << "note" << true << untouched;
    QTest::newRow("date corrected after the row was replaced") << "date" << true << untouched;
    // With no replacement, the window's row 1 is still "bollo", so the change lands on it and
    // "nuovo" is kept.
    QTest::newRow("delete after another row was added")
        << "delete" << false << QStringList{"altro|22/06/2001|22/06/2001", "nuovo|23/06/2001|23/06/2001"};
    QTest::newRow("note corrected after another row was added")
        << "note" << false
        << QStringList{"altro|22/06/2001|22/06/2001", "bollo moto|20/06/2001|20/06/2001",
                       "nuovo|23/06/2001|23/06/2001"};
}

void TestSharedBook::rowChangedBehindTheWindow()
{
    QFETCH(QString, action);
    QFETCH(bool, replaced);
    QFETCH(QStringList, stored);
    Harness harness;
    harness.add(QStringLiteral("altro"), QStringLiteral("22/06/2001"), QStringLiteral("22/06/2001"));
    harness.add(QStringLiteral("bollo"), QStringLiteral("20/06/2001"), QStringLiteral("20/06/2001"));
    harness.open();
    harness.click(Controls::Upcoming);
    // The list is taken before any outside change, so later row indexes refer to what the window
    // showed then.
    QCOMPARE(listed(harness), (QStringList{"altro", "bollo"}));

    // Another window on the same book deletes the entry and saves a new one,
    // which SQLite stores under the freed row id.
    if (replaced) {
        harness.sql(QStringLiteral("DELETE FROM Appunti WHERE note='bollo'"));
        harness.add(QStringLiteral("dentista"), QStringLiteral("21/06/2001"), QStringLiteral("21/06/2001"));
        // Queries whether the new entry took row id 2, the id freed by the delete, so the window's
        // stale row 1 now points at "dentista".
        harness.sql(QStringLiteral("SELECT 1/(SELECT count(*) FROM Appunti WHERE rowid=2 AND note='dentista')"));
    } else {
        harness.add(QStringLiteral("nuovo"), QStringLiteral("23/06/2001"), QStringLiteral("23/06/2001"));
    }

    if (action == QLatin1String("delete")) {
        auto *grid = harness.control<QTableView>(Controls::Grid);
        // Row 1 is "bollo" in the list as the window still shows it, which is not re-read before
        // the action.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        // answer is set before Delete is clicked, so the confirmation the window asks for is
        // answered yes.
        harness.answer = true;
        harness.click(Controls::Delete);
    } else {
        // Column 0 holds the note and column 1 the date; the date case moves "bollo" to
        // 24/06/2001.
        correctCell(harness, 1, action == QLatin1String("note") ? 0 : 1,
                    action == QLatin1String("note") ? QStringLiteral("bollo moto") : QStringLiteral("24/06/2001"));
    }
    QCOMPARE(harness.rows(), stored);
    if (!replaced) {
        QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join(QLatin1Char('\n'))));
        return;
    }
    // Exactly one message is expected, and it must say that another program changed or deleted the
    // entry.
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.at(0).contains(QStringLiteral("Un altro programma ha cambiato o cancellato")),
             qPrintable(harness.errors.at(0)));
    // The list is read again and shows what the book holds now.
    QTRY_COMPARE(listed(harness), (QStringList{"altro", "dentista"}));
}

void TestSharedBook::correctedDateMovesTheEntry_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    // Today is 19/06/2001; the entry of 20/06/2001 is corrected to 25/06/2001.
    QTest::newRow("once-only") << "20/06/2001"
                               << "Prossimi impegni : 25/06/2001";
    QTest::newRow("monthly") << "20"
                             << "Prossimi impegni : 25/06/2001  ( Mensile )";
    QTest::newRow("annual") << "20/06"
                            << "Prossimi impegni : 25/06/2001  ( Annuale )";
}

void TestSharedBook::correctedDateMovesTheEntry()
{
    QFETCH(QString, key);
    QFETCH(QString, caption);
    Harness harness;
    harness.add(QStringLiteral("bollo"), QStringLiteral("20/06/2001"), key);
    harness.open();
    harness.click(Controls::Upcoming);
    // Column 1 is the date; rewriting it must update the entry's key so it falls on the 25th.
    correctCell(harness, 0, 1, QStringLiteral("25/06/2001"));
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join(QLatin1Char('\n'))));
    QCOMPARE(harness.caption(), caption);

    // The entry now falls on the new day and no longer on the old one.
    harness.clickDay(20);
    QCOMPARE(harness.window()->state().selectedDate, QDate(2001, 6, 20));
    // Day 20 gets selected, but the list frame stays hidden because no entry falls on it any
    // longer.
    QVERIFY(!harness.control(Controls::ListFrame)->isVisible());
    harness.clickDay(25);
    QCOMPARE(listed(harness), QStringList{"bollo"});
}

void TestSharedBook::noteBoxesKeepCharactersWhole_data()
{
    // The expectations imply a limit of 50 UTF-16 units, and the emoji is a surrogate pair of two
    // units: 49 letters plus 2 makes 51, so it is dropped whole, while 48 plus 2 makes exactly 50
    // and fits.
    QTest::addColumn<bool>("grid"); // the grid's cell editor, else the entry panel's note box
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    const QString cake = QString::fromUtf8("🎂");
    const QString x47(47, QLatin1Char('x')), x48(48, QLatin1Char('x')), x49(49, QLatin1Char('x'));
    for (const bool grid : {false, true}) {
        const char *box = grid ? "grid: " : "entry: ";
        QTest::addRow("%san emoji after 49 letters is dropped whole", box) << grid << x49 << 49 << cake << x49;
        QTest::addRow("%san emoji after 48 letters fits", box) << grid << x48 << 48 << cake << x48 + cake;
        // 47 letters plus "ab" make 49 units, so the emoji after them would reach 51 and is
        // dropped, while the letters stay.
        QTest::addRow("%sletters fit, the emoji after them does not", box)
            << grid << x47 << 47 << QStringLiteral("ab") + cake << x47 + QStringLiteral("ab");
        // Inserting at position 10 checks the total length, not where the cursor is: 49 plus 2 is
        // still over the limit.
        QTest::addRow("%san emoji into the middle of 49 letters", box) << grid << x49 << 10 << cake << x49;
        QTest::addRow("%spasted lines and a tab become spaces", box)
            << grid << QStringLiteral("bollo") << 5 << QStringLiteral("\r\nrata\tmutuo") << "bollo rata mutuo";
        QTest::addRow("%sa pasted direction override is dropped", box)
            << grid << QStringLiteral("bollo ") << 6 << QString::fromUtf8("\u202Eauto\u202C") << "bollo auto";
    }
}

void TestSharedBook::noteBoxesKeepCharactersWhole()
{
    QFETCH(bool, grid);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    Harness harness;
    // A monthly key "19" on today's date gives the grid a row to edit when the window opens.
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.open();
    QLineEdit *box = nullptr;
    if (grid) {
        auto *view = harness.control<QTableView>(Controls::Grid);
        view->setCurrentIndex(view->model()->index(0, 0));
        view->edit(view->currentIndex());
        box = view->findChild<QLineEdit *>();
    } else {
        harness.click(Controls::Insert);
        box = harness.control<QLineEdit>(Controls::NoteBox);
    }
    QVERIFY(box);
    box->setText(before);
    box->setCursorPosition(cursor);
    box->insert(pasted); // what a paste does
    QCOMPARE(box->text(), expected);
    // Checks that no lone half of a surrogate pair was left behind by a cut.
    QVERIFY(QStringView(box->text()).isValidUtf16());

    // What the box holds is what gets stored.
    if (grid) {
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
        // Editing in the grid keeps the row's key "19", while the entry panel below saves a new
        // row whose key is the full date.
        QCOMPARE(harness.rows(), QStringList{expected + QStringLiteral("|19/06/2001|19")});
    } else {
        harness.click(Controls::SaveButton);
        QCOMPARE(harness.rows().last(), expected + QStringLiteral("|19/06/2001|19/06/2001"));
    }
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join(QLatin1Char('\n'))));
}

void TestSharedBook::digitsOnTheCalendarOpenNoDateBox()
{
    Harness harness;
    harness.open();
    auto *calendar = harness.control<QCalendarWidget>(Controls::Calendar);
    auto *view = calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(view);
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("12"));
    QCoreApplication::processEvents();
    // Any visible frame inside the calendar that holds a label is taken as a date box, and the
    // test fails with its text.
    for (QFrame *frame : calendar->findChildren<QFrame *>()) {
        if (frame->isVisible() && frame->findChild<QLabel *>())
            QFAIL(qPrintable(QStringLiteral("a date box appeared: %1").arg(frame->findChild<QLabel *>()->text())));
    }
    QTest::keyClick(view, Qt::Key_Return);
    // Return keeps today's date, so the typed "12" did not select a day.
    QCOMPARE(calendar->selectedDate(), QDate(2001, 6, 19));
    QVERIFY(harness.errors.isEmpty());
}

void TestSharedBook::relativeDataFolder()
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QStringList errors;
    tivra::WindowEnvironment environment;
    environment.dataFolder = QStringLiteral("dati");
    // today, confirm and showError are given here, so the window runs without the harness and this
    // test captures its errors.
    environment.today = [] { return QDate(2001, 6, 19); };
    environment.confirm = [](QWidget *, const QString &, const QString &) { return false; };
    environment.showError = [&errors](QWidget *, const QString &text) { errors << text; };
    bool loaded = false;
    {
        tivra::MainWindow window(environment);
        loaded = window.load();
    }
    // The working directory is restored before any check, so a failing QVERIFY cannot leave it
    // pointing at the temporary directory.
    QDir::setCurrent(saved);
    QVERIFY2(loaded, qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY(errors.isEmpty());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("dati/tivra.db"))).isFile());
    // No nested "dati/dati" may exist: the relative folder is resolved against the working
    // directory only once.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("dati/dati"))));
}

// Another program dropped the search index and is reading the book when the
// window opens it: the repair cannot commit. The user is told, and the
// window's own connection can write at once afterwards.
void TestSharedBook::failedRepairIsToldAndHoldsNoLock()
{
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    // The index is built first, so dropping its table below leaves a book that needs repair.
    QVERIFY(!tivra::TextSearch(harness.bookPath()).makeIndex().isError());
    harness.sql(QStringLiteral("DROP TABLE Appunti_testo"));
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        reader.setDatabaseName(harness.bookPath());
        QVERIFY(reader.open());
        QSqlQuery reading(reader);
        // Stepping once leaves the statement active, so the reader keeps its read lock on the book
        // while the window opens it.
        QVERIFY(reading.exec(QStringLiteral("SELECT note FROM Appunti UNION ALL SELECT note FROM Appunti")));
        QVERIFY(reading.next());
        harness.open();
        reading.finish();
    }
    // The connection is removed only after reader and reading have gone out of scope, as
    // QSqlDatabase::removeDatabase expects.
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    QVERIFY(harness.loaded);
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.first().contains(QStringLiteral("non è stato riparato")),
             qPrintable(harness.errors.first()));
    tivra::Store *store = harness.window()->dataSource()->store();
    QVERIFY(store);
    // A zero busy timeout makes the write below fail at once instead of waiting if a lock were
    // still held.
    QVERIFY(!store->execute(QStringLiteral("PRAGMA busy_timeout=0"), {}).isError());
    const tivra::Error error = store->execute(QStringLiteral("CREATE TABLE prova (x)"), {});
    // The write succeeding shows that the failed repair left no transaction open on the window's
    // connection.
    QVERIFY2(!error.isError(), qPrintable(error.text()));
}

QTEST_MAIN(TestSharedBook)
#include "test_sharedbook.moc"
