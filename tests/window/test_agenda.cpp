/*
 * Checks the agenda of coming days in two layers. tivra::agendaRows and tivra::dayOfEntry are fed
 * hand-built entries with a fixed today. The window, driven through Harness, is then taken from
 * the agenda or from the search results on to the day of the chosen entry. Each window case runs
 * once by keyboard and once by mouse through its data rows. Every test builds its own Harness and
 * book, so cases share no state. The window cases rely on the Harness today of 19/06/2001.
 */
#include "controls.h"
#include "harness.h"

#include "window/agenda.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>

// The agenda of the coming days and the way from a found entry to its day.
class TestAgenda : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
    void dayOfEntry_data();
    void dayOfEntry();
    void agendaListsAndLeadsToTheDay_data();
    void agendaListsAndLeadsToTheDay();
    void searchResultLeadsToItsDay_data();
    void searchResultLeadsToItsDay();
};

namespace {

// "dd/mm/yyyy note" for each row of a view.
QStringList shown(QAbstractItemView *view, int dateColumn, int noteColumn)
{
    // Reads display text straight from the model, one line per model row, so scrolling and what
    // the view currently shows do not matter.
    QStringList lines;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        lines << view->model()->index(row, dateColumn).data().toString() + QLatin1Char(' ')
                + view->model()->index(row, noteColumn).data().toString();
    return lines;
}

} // namespace

void TestAgenda::rows_data()
{
    // rows() splits each field on '|'. The day is ISO, the rowid settles the order within one day,
    // and the key decides the repeats label.
    QTest::addColumn<QStringList>("occurrences"); // day|rowid|note|key, in any order
    QTest::addColumn<QStringList>("expected"); // date note repeats
    // Today is 19/06/2001. 18/06 is past and 20/07 lies 31 days ahead, one past the window, so
    // both drop. 19/07 is the 31st day counting today and stays. The two entries of the 19th come
    // out as rowid 2 then 3, against their order here.
    const QStringList mixed{"2001-07-19|1|ultimo|19/07/2001", "2001-06-20|4|mensile|20",
                            "2001-06-19|3|dopo|19/06/2001",   "2001-06-19|2|prima|19/06",
                            "2001-06-18|5|ieri|18/06/2001",   "2001-07-20|6|oltre|20/07/2001"};
    // A full date as key gives an empty repeats label, hence the trailing space in those expected
    // lines. 19/06 gives Annuale and 20 gives Mensile.
    QTest::newRow("by day, then book order; today and day 31 included")
        << mixed
        << QStringList{"19/06/2001 prima Annuale", "19/06/2001 dopo ", "20/06/2001 mensile Mensile",
                       "19/07/2001 ultimo "};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
    QStringList many, first;
    // Rowids run downward and all share one day. The cap must therefore keep the lowest rowids
    // after sorting, not the first occurrences fed in.
    for (int rowid = tivra::kAgendaMaxRows + 1; rowid >= 1; --rowid)
        many << QStringLiteral("2001-06-20|%1|voce %1|20/06/2001").arg(rowid);
    for (int rowid = 1; rowid <= tivra::kAgendaMaxRows; ++rowid)
        first << QStringLiteral("20/06/2001 voce %1 ").arg(rowid);
    QTest::newRow("no more than the cap, the first ones") << many << first;
}

void TestAgenda::rows()
{
    QFETCH(QStringList, occurrences);
    QFETCH(QStringList, expected);
    QList<tivra::Occurrence> input;
    for (const QString &line : occurrences) {
        const QStringList f = line.split(QLatin1Char('|'));
        tivra::Deadline entry;
        entry.rowid = f[1].toLongLong();
        entry.note = f[2];
        entry.ricorre = f[3];
        // The occurrence carries its day beside the entry, so entry.data is left unset here.
        input.append({QDate::fromString(f[0], Qt::ISODate), entry});
    }
    QStringList got;
    // Today is fixed at 19/06/2001 so the window bounds in the data hold exactly.
    for (const tivra::AgendaRow &row : tivra::agendaRows(input, QDate(2001, 6, 19)))
        got << row.date + QLatin1Char(' ') + row.note + QLatin1Char(' ') + row.repeats;
    QCOMPARE(got, expected);
}

void TestAgenda::dayOfEntry_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("day");
    const QDate today(2001, 6, 19);
    // A full-date key is never moved forward, even when it lies before today.
    QTest::newRow("once: its date, even past") << "05/03/1999"
                                               << "1999-03-05" << today << QDate(1999, 3, 5);
    // A day-of-month key gives the next such day on or after today: the 25th is still ahead in
    // June.
    QTest::newRow("monthly later this month") << "25"
                                              << "2000-01-25" << today << QDate(2001, 6, 25);
    QTest::newRow("monthly today") << "19"
                                   << "2000-01-19" << today << QDate(2001, 6, 19);
    // The 5th has already passed on 19 June, so it moves to 5 July.
    QTest::newRow("monthly earlier: next month") << "05"
                                                 << "2000-01-05" << today << QDate(2001, 7, 5);
    // April 2001 has 30 days, so from 1 April the first 31st on or after today is 31 May.
    QTest::newRow("monthly 31 skips a 30-day month") << "31"
                                                     << "2000-01-31" << QDate(2001, 4, 1) << QDate(2001, 5, 31);
    // When today is itself the 31st it counts, so the result is today and not a 31st in the next
    // year.
    QTest::newRow("monthly 31 over the year end") << "31"
                                                  << "2000-01-31" << QDate(2001, 12, 31) << QDate(2001, 12, 31);
    QTest::newRow("annual later this year") << "15/08"
                                            << "1990-08-15" << today << QDate(2001, 8, 15);
    QTest::newRow("annual earlier: next year") << "01/01"
                                               << "1990-01-01" << today << QDate(2002, 1, 1);
    // From 19/06/2001 the next 29 February falls in 2004, the first leap year after.
    QTest::newRow("annual 29/02 waits for a leap year") << "29/02"
                                                        << "2000-02-29" << today << QDate(2004, 2, 29);
    // 2100 is divisible by 100 but not by 400, so it has no 29 February. The date waits for 2104.
    QTest::newRow("annual 29/02 across a century") << "29/02"
                                                   << "2000-02-29" << QDate(2097, 1, 1) << QDate(2104, 2, 29);
    // An unreadable key falls back to the ISO stored date.
    QTest::newRow("odd key: the stored date") << "xyz"
                                              << "2001-02-03" << today << QDate(2001, 2, 3);
    // With neither key nor stored date readable, the result is a null QDate.
    QTest::newRow("odd key and odd date: none") << ""
                                                << "ieri" << today << QDate();
}

void TestAgenda::dayOfEntry()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QDate, today);
    QFETCH(QDate, day);
    tivra::Deadline entry;
    entry.ricorre = key;
    entry.data = stored;
    QCOMPARE(tivra::dayOfEntry(entry, today), day);
}

void TestAgenda::agendaListsAndLeadsToTheDay_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("Return") << false;
    QTest::newRow("double click") << true;
}

void TestAgenda::agendaListsAndLeadsToTheDay()
{
    QFETCH(bool, byMouse);
    Harness harness; // today 19/06/2001
    harness.add(QStringLiteral("fra un mese"), QStringLiteral("19/07/2001"), QStringLiteral("19/07/2001"));
    harness.add(QStringLiteral("troppo tardi"), QStringLiteral("20/07/2001"), QStringLiteral("20/07/2001"));
    // The monthly entry is stored in January, but the agenda shows its next day, 25/06.
    harness.add(QStringLiteral("ogni 25"), QStringLiteral("25/01/2001"), QStringLiteral("25"));
    harness.add(QStringLiteral("oggi"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.add(QStringLiteral("passata"), QStringLiteral("18/06/2001"), QStringLiteral("18/06/2001"));
    harness.openActive();
    // The shortcut goes to whichever widget holds focus after opening, as a user's key press
    // would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Agenda);
    QVERIFY(harness.caption().startsWith(QStringLiteral("Agenda")));
    // Three of five entries qualify. 18/06 is past and 20/07 falls outside the window, which 19/07
    // still reaches.
    QVERIFY2(harness.caption().contains(QStringLiteral("3 scadenze")), qPrintable(harness.caption()));
    auto *agenda = harness.control<QTableView>(Controls::Agenda);
    QVERIFY(agenda->isVisible());
    QVERIFY(!harness.control(Controls::Grid)->isVisible());
    // Delete stays off while the agenda shows and comes back once the day view takes over.
    QVERIFY(!harness.control(Controls::Delete)->isEnabled());
    // Rows come by date, so the monthly entry sits between today's entry and the one a month
    // ahead.
    QCOMPARE(shown(agenda, 0, 1), (QStringList{"19/06/2001 oggi", "25/06/2001 ogni 25", "19/07/2001 fra un mese"}));
    QCOMPARE(QApplication::focusWidget(), agenda);

    // Row 1, column 1 is the note cell of the monthly entry.
    const QModelIndex monthly = agenda->model()->index(1, 1);
    if (byMouse) {
        const QPoint at = agenda->visualRect(monthly).center();
        // The plain click first makes the cell current, as the first press of a real double click
        // would.
        QTest::mouseClick(agenda->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(agenda->viewport(), Qt::LeftButton, {}, at);
    } else {
        // The agenda already holds focus, so only the current index is set before Return.
        agenda->setCurrentIndex(monthly);
        QTest::keyClick(agenda, Qt::Key_Return);
    }
    // Activation leaves the agenda for the day view on the entry's next day, 25/06, not its stored
    // January date.
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Day);
    QCOMPARE(harness.control<QCalendarWidget>(Controls::Calendar)->selectedDate(), QDate(2001, 6, 25));
    QVERIFY(!agenda->isVisible());
    auto *grid = harness.control<QTableView>(Controls::Grid);
    QVERIFY(grid->isVisible());
    // The cursor lands on the chosen entry itself.
    QCOMPARE(harness.window()->dataSource()->current()->note, QStringLiteral("ogni 25"));
    QCOMPARE(QApplication::focusWidget(), grid);
    QVERIFY(harness.control(Controls::Delete)->isEnabled());
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join('\n')));
}

void TestAgenda::searchResultLeadsToItsDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<QDate>("day");
    // Today is 19/06/2001.
    QTest::newRow("once, by Return") << "dentista" << false << QDate(2001, 3, 2);
    // Today, 19/06/2001, is past the 5th, so the monthly entry leads to 5 July. The annual 10/01
    // has passed and leads to 2002. The once-only entry keeps its own past date.
    QTest::newRow("monthly, by double click: its next day") << "affitto" << true << QDate(2001, 7, 5);
    QTest::newRow("annual, by Return: its next day") << "compleanno" << false << QDate(2002, 1, 10);
}

void TestAgenda::searchResultLeadsToItsDay()
{
    QFETCH(QString, text);
    QFETCH(bool, byMouse);
    QFETCH(QDate, day);
    Harness harness;
    harness.add(QStringLiteral("dentista"), QStringLiteral("02/03/2001"), QStringLiteral("02/03/2001"));
    harness.add(QStringLiteral("affitto"), QStringLiteral("05/01/2001"), QStringLiteral("05"));
    harness.add(QStringLiteral("compleanno"), QStringLiteral("10/01/1970"), QStringLiteral("10/01"));
    harness.openActive();
    // Ctrl+F brings up the find box, and Return in it starts the search.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    auto *find = harness.control<QLineEdit>(Controls::FindBox);
    QTest::keyClicks(find, text);
    QTest::keyClick(find, Qt::Key_Return);
    // The first search waits for the book's index, made on another thread.
    QTRY_COMPARE(harness.window()->state().viewMode, tivra::ViewMode::Search);
    auto *grid = harness.control<QTableView>(Controls::Grid);
    // Each search word matches exactly one of the three notes.
    QCOMPARE(grid->model()->rowCount(), 1);
    const QModelIndex found = grid->model()->index(0, 0);
    if (byMouse) {
        const QPoint at = grid->visualRect(found).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    } else {
        // The find box held focus, so the grid takes it before Return is sent.
        grid->setFocus();
        grid->setCurrentIndex(found);
        QTest::keyClick(grid, Qt::Key_Return);
    }
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Day);
    QCOMPARE(harness.control<QCalendarWidget>(Controls::Calendar)->selectedDate(), day);
    // Leaving the results also hides the find box.
    QVERIFY(!find->isVisible());
    QCOMPARE(harness.window()->dataSource()->current()->note, text);
    // Nothing was edited on the way.
    QCOMPARE(harness.rows().size(), 3);
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join('\n')));
}

QTEST_MAIN(TestAgenda)
#include "test_agenda.moc"
