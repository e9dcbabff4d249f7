/*
 * Qt Test cases that drive the main window through a Harness. Each test seeds the book, opens the
 * window and acts on controls looked up by their Controls names. It then checks the window's
 * state, the grid's model, the caption, the stored rows and the reported errors. Data rows read
 * "note|date|key", and in these rows the key decides the days an entry is listed on: a full date
 * lists it once, a day number every month, and a day/month every year.
 */
#include "controls.h"
#include "harness.h"

#include "data/rowset.h"
#include "window/twips.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTableView>

// QTest runs each slot once, and each slot with a _data partner once per row that partner adds,
// fetching that row's columns with QFETCH.
class TestDayView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUp_data();
    void startUp();
    void pickByMouseAndKeyboard_data();
    void pickByMouseAndKeyboard();
    void todayKeepsViewModeAndPanelDate();
    void samePickTwiceGivesTheSameList();
    void pendingCellEditSurvivesASearch();
    void unopenableBookIsReported_data();
    void unopenableBookIsReported();
    void escEndsTheProgram();
};

void TestDayView::startUp_data()
{
    QTest::addColumn<QStringList>("book"); // note|date|key
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QStringList>("listed");
    // Today is 19/06/2001.
    QTest::newRow("empty book") << QStringList{} << false << QStringList{};
    QTest::newRow("nothing today") << QStringList{"dentista|20/06/2001|20/06/2001"} << false << QStringList{};
    // The list goes by key, not by stored date: b, dated 19/05/2001 with key 19, and c, dated 1990
    // with key 19/06, are listed on 19/06/2001, while x, with key 20, is not.
    QTest::newRow("once, monthly and annual today")
        << QStringList{"a|19/06/2001|19/06/2001", "x|20/06/2001|20", "b|19/05/2001|19", "c|19/06/1990|19/06"} << true
        << QStringList{"a", "b", "c"};
    // Two notes are listed here, yet the narrow layout and a hidden list frame are expected, so
    // the width is not set by the row count alone.
    QTest::newRow("first match has an empty note")
        << QStringList{"|19/06/2001|19", "b|19/05/2001|19"} << false << QStringList{"", "b"};
}

void TestDayView::startUp()
{
    QFETCH(QStringList, book);
    QFETCH(bool, wide);
    QFETCH(QStringList, listed);
    Harness harness;
    for (const QString &row : book) {
        const QStringList f = row.split(QLatin1Char('|'));
        // Rows go in by SQL rather than by harness.add, with the date turned into ISO form and the
        // key kept as written; every date in the data must parse, as the parse result is
        // dereferenced unchecked.
        harness.sql(QStringLiteral("INSERT INTO Appunti VALUES (?, ?, ?)"),
                    {f[0], tivra::isoDate(*tivra::parseDateText(f[1])), f[2]});
    }
    // The window is opened only after seeding, so its first load sees these rows.
    harness.open();
    QVERIFY(harness.loaded);
    QCOMPARE(harness.isWide(), wide);
    QCOMPARE(harness.control(Controls::ListFrame)->isVisible(), wide);
    QVERIFY(!harness.control(Controls::EntryPanel)->isVisible());
    QCOMPARE(harness.window()->state().selectedDate, QDate(2001, 6, 19));
    QVERIFY(!QGuiApplication::overrideCursor());

    auto *grid = harness.control<QTableView>(Controls::Grid);
    QStringList notes;
    // Column 0 holds the note; the texts are gathered in model order, which the comparison with
    // listed depends on.
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        notes << grid->model()->index(row, 0).data().toString();
    QCOMPARE(notes, listed);
    // In the day list the other two columns stay hidden and the note column takes the width
    // tivra::px gives for 7000.
    QVERIFY(grid->isColumnHidden(1));
    QVERIFY(grid->isColumnHidden(2));
    QCOMPARE(grid->columnWidth(0), tivra::px(7000));
    QVERIFY(harness.errors.isEmpty());
}

void TestDayView::pickByMouseAndKeyboard_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QDate>("picked");
    QTest::newRow("mouse on the 20th") << "mouse" << QDate(2001, 6, 20);
    QTest::newRow("arrow right") << "right" << QDate(2001, 6, 20);
    // From 19/06/2001 the down arrow moves a week, to 26/06, and page down moves a month, to
    // 19/07.
    QTest::newRow("arrow down, a week later") << "down" << QDate(2001, 6, 26);
    QTest::newRow("page down, next month") << "pagedown" << QDate(2001, 7, 19);
}

void TestDayView::pickByMouseAndKeyboard()
{
    QFETCH(QString, how);
    QFETCH(QDate, picked);
    Harness harness;
    // Every picked day has an entry: 20/06 by the monthly key 20, 26/06 by the annual key 26/06,
    // and 19/07 by the monthly key 19.
    harness.add(QStringLiteral("oggi"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.add(QStringLiteral("ventesimo"), QStringLiteral("20/01/2001"), QStringLiteral("20"));
    harness.add(QStringLiteral("ventisei"), QStringLiteral("26/06/2001"), QStringLiteral("26/06"));
    harness.add(QStringLiteral("diciannove"), QStringLiteral("19/01/2001"), QStringLiteral("19"));
    harness.open();
    QVERIFY(harness.isWide());

    QWidget *calendar = harness.control(Controls::Calendar);
    if (how == QLatin1String("mouse"))
        harness.clickDay(picked.day());
    else if (how == QLatin1String("right"))
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Right);
    else if (how == QLatin1String("down"))
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Down);
    else
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_PageDown);

    QCOMPARE(harness.window()->state().selectedDate, picked);
    QCOMPARE(harness.control<QLineEdit>(Controls::DateBox)->text(), tivra::dateText(picked));
    auto *grid = harness.control<QTableView>(Controls::Grid);
    // The layout is wide exactly when the grid has rows, and each pick here must give rows.
    const bool hasEntries = grid->model()->rowCount() > 0;
    QCOMPARE(harness.isWide(), hasEntries);
    QVERIFY(hasEntries);
    QVERIFY(harness.caption().startsWith(QStringLiteral("Scadenze del ") + tivra::dateText(picked)));
}

void TestDayView::todayKeepsViewModeAndPanelDate()
{
    Harness harness;
    harness.add(QStringLiteral("domani"), QStringLiteral("20/06/2001"), QStringLiteral("20/06/2001"));
    harness.open();
    harness.clickDay(25);
    QCOMPARE(harness.control<QLineEdit>(Controls::DateBox)->text(), QStringLiteral("25/06/2001"));
    harness.click(Controls::Upcoming);
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Upcoming);

    // Today moves the selection and the calendar back to 19/06/2001 but leaves the Upcoming view
    // and the panel's date box at the day picked before.
    harness.click(Controls::Today);
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Upcoming);
    QCOMPARE(harness.window()->state().selectedDate, QDate(2001, 6, 19));
    QCOMPARE(harness.control<QCalendarWidget>(Controls::Calendar)->selectedDate(), QDate(2001, 6, 19));
    QCOMPARE(harness.control<QLineEdit>(Controls::DateBox)->text(), QStringLiteral("25/06/2001"));
    QVERIFY(!harness.isWide());
}

void TestDayView::samePickTwiceGivesTheSameList()
{
    Harness harness;
    harness.add(QStringLiteral("ventesimo"), QStringLiteral("20/01/2001"), QStringLiteral("20"));
    harness.open();
    harness.clickDay(20);
    QVERIFY(harness.isWide());
    // This entry is added to the book after the list was filled; picking the same day again must
    // reread the book and give 2 rows.
    harness.add(QStringLiteral("aggiunto da fuori"), QStringLiteral("20/06/2001"), QStringLiteral("20/06/2001"));
    harness.clickDay(20);
    QCOMPARE(harness.control<QTableView>(Controls::Grid)->model()->rowCount(), 2);
}

void TestDayView::pendingCellEditSurvivesASearch()
{
    Harness harness;
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.open();
    auto *grid = harness.control<QTableView>(Controls::Grid);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    grid->edit(grid->currentIndex());
    auto *editor = grid->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("bollo auto"));
    // The edit is still open in the cell when Today is clicked; the stored row and the grid must
    // both hold the new text, so the open edit must reach the book before the list is refilled.
    harness.click(Controls::Today);
    QCOMPARE(harness.rows(), QStringList{"bollo auto|19/06/2001|19"});
    QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("bollo auto"));
}

void TestDayView::unopenableBookIsReported_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not a database") << QByteArray("questo non è un archivio\n").repeated(40);
    QTest::newRow("empty file") << QByteArray();
}

void TestDayView::unopenableBookIsReported()
{
    QFETCH(QByteArray, content);
    Harness harness;
    // The book file is replaced by the given bytes before opening. The open must then fail with
    // exactly one error naming the file's path and leave the bytes as they were, the empty file
    // included.
    QFile::remove(harness.bookPath());
    QFile file(harness.bookPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    harness.open();
    QVERIFY(!harness.loaded);
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.first().contains(harness.bookPath()), qPrintable(harness.errors.first()));
    QFile check(harness.bookPath());
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), content);
}

void TestDayView::escEndsTheProgram()
{
    Harness harness;
    harness.open();
    // A note typed into the entry panel but never saved is dropped when Exit closes the window:
    // the book stays empty.
    harness.click(Controls::Insert);
    QTest::keyClicks(harness.control(Controls::NoteBox), QStringLiteral("non salvata"));
    harness.click(Controls::Exit);
    QVERIFY(!harness.window()->isVisible());
    QVERIFY(harness.rows().isEmpty());
}

// QTEST_MAIN provides main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TestDayView)
#include "test_dayview.moc"
