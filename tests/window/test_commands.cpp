/*
 * Drives the main window through Harness to check what each command does to the book and to the
 * window. It covers saving from the entry panel and the key each repeat option stores, closing the
 * panel, Today, deletes and their question, captions, the upcoming list and corrections typed into
 * the grid. Each test builds its own Harness (today 19/06/2001 unless a date is given), adds rows,
 * opens it and then clicks controls by name. harness.rows(), harness.errors and harness.questions
 * report the stored rows and the messages shown, and harness.answer gives the reply to a question.
 * SQL triggers that abort a write make the store refuse it.
 */
#include "controls.h"
#include "harness.h"

#include "data/rowset.h"
#include "window/twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

class TestCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveStoresTheKeyOfTheOption_data();
    void saveStoresTheKeyOfTheOption();
    void saveRefusesOnlyTheEmptyNote();
    void panelDateFollowsPicksNotToday();
    void closeShowsTheSavedEntries();
    void todayWhileThePanelIsOpen();
    void failedSaveKeepsTheNote();
    void refusedChangesAreReported_data();
    void refusedChangesAreReported();
    void captions_data();
    void captions();
    void captionFollowsTheCursor();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deleteTakesOneOfTwoDuplicates();
    void deleteOnAnEmptyGridAsksNothing();
    void upcoming_data();
    void upcoming();
    void inPlaceCorrectionsFollowThePanelRules_data();
    void inPlaceCorrectionsFollowThePanelRules();
};

namespace {

// Focuses the note box first so the key clicks land in it. The text is added to whatever the box
// already holds.
void type(Harness &harness, const QString &note)
{
    auto *box = harness.control<QLineEdit>(Controls::NoteBox);
    box->setFocus();
    QTest::keyClicks(box, note);
}

// Reads the display text of one grid column, row by row, from the model.
QStringList listed(Harness &harness, int column = 0)
{
    auto *grid = harness.control<QTableView>(Controls::Grid);
    QStringList notes;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        notes << grid->model()->index(row, column).data().toString();
    return notes;
}

} // namespace

void TestCommands::saveStoresTheKeyOfTheOption_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("key");
    // With 19/06/2001 picked, the annual key keeps day and month, the monthly key only the day,
    // and the once-only key the whole date.
    QTest::newRow("Annuale") << Controls::AnnualOption << "19/06";
    QTest::newRow("Mensile") << Controls::MonthlyOption << "19";
    QTest::newRow("Una volta") << Controls::OnceOption << "19/06/2001";
}

void TestCommands::saveStoresTheKeyOfTheOption()
{
    QFETCH(QString, option);
    QFETCH(QString, key);
    Harness harness;
    harness.open();
    harness.click(Controls::Insert);
    // Insert widens the window even with an empty book.
    QVERIFY(harness.isWide());
    QVERIFY(harness.control(Controls::EntryPanel)->isVisible());
    // Delete, Print and Upcoming are off while the panel is open.
    for (const char *name : {Controls::Delete, Controls::Print, Controls::Upcoming})
        QVERIFY2(!harness.control(name)->isEnabled(), name);
    // The date box starts on today.
    QCOMPARE(harness.control<QLineEdit>(Controls::DateBox)->text(), QStringLiteral("19/06/2001"));

    harness.click(option.toLatin1().constData());
    type(harness, QStringLiteral("assicurazione"));
    harness.click(Controls::SaveButton);
    // Stored rows read back as note|date|key.
    QCOMPARE(harness.rows(), QStringList{"assicurazione|19/06/2001|" + key});
    QVERIFY(harness.control<QLineEdit>(Controls::NoteBox)->text().isEmpty());
    // After the save the note box empties but the chosen option stays checked for the next entry.
    QVERIFY(harness.control(option.toLatin1().constData())->property("checked").toBool());
}

void TestCommands::saveRefusesOnlyTheEmptyNote()
{
    Harness harness;
    harness.open();
    harness.click(Controls::Insert);
    // An empty note is refused without any message, as the checks at the end confirm.
    harness.click(Controls::SaveButton);
    QVERIFY(harness.rows().isEmpty());
    type(harness, QStringLiteral("rata"));
    harness.click(Controls::SaveButton);
    // The first save emptied the box, so this second click is another empty save and is refused.
    harness.click(Controls::SaveButton);
    // The same note is stored again as a second row, so duplicates are allowed.
    type(harness, QStringLiteral("rata"));
    harness.click(Controls::SaveButton);
    // Blanks are not trimmed: a note of three spaces is stored.
    type(harness, QStringLiteral("   "));
    harness.click(Controls::SaveButton);
    QCOMPARE(harness.rows(),
             (QStringList{"rata|19/06/2001|19/06/2001", "rata|19/06/2001|19/06/2001", "   |19/06/2001|19/06/2001"}));
    QVERIFY(harness.errors.isEmpty());
    QVERIFY(harness.questions.isEmpty());
}

void TestCommands::panelDateFollowsPicksNotToday()
{
    Harness harness;
    harness.open();
    harness.click(Controls::Insert);
    // Picking the 27th while the panel is open moves the date box and keeps the list hidden.
    harness.clickDay(27);
    QCOMPARE(harness.control<QLineEdit>(Controls::DateBox)->text(), QStringLiteral("27/06/2001"));
    QVERIFY(harness.control(Controls::EntryPanel)->isVisible());
    QVERIFY(!harness.control(Controls::ListFrame)->isVisible());
    // Today leaves the date box on the picked day.
    harness.click(Controls::Today);
    QCOMPARE(harness.control<QLineEdit>(Controls::DateBox)->text(), QStringLiteral("27/06/2001"));
    type(harness, QStringLiteral("visita"));
    harness.click(Controls::SaveButton);
    QCOMPARE(harness.rows(), QStringList{"visita|27/06/2001|27/06/2001"});
}

void TestCommands::closeShowsTheSavedEntries()
{
    Harness harness;
    harness.open();
    // With nothing on today, the window starts narrow.
    QVERIFY(!harness.isWide());
    harness.click(Controls::Insert);
    harness.click(Controls::MonthlyOption);
    type(harness, QStringLiteral("affitto"));
    harness.click(Controls::SaveButton);
    // Text typed but not saved is dropped when the panel closes.
    type(harness, QStringLiteral("scritta e non salvata"));
    harness.click(Controls::CloseButton);
    QVERIFY(harness.isWide());
    QVERIFY(harness.control(Controls::ListFrame)->isVisible());
    QVERIFY(!harness.control(Controls::EntryPanel)->isVisible());
    QCOMPARE(listed(harness), QStringList{"affitto"});
    // The caption takes the label of the monthly entry under the cursor, after two spaces.
    QCOMPARE(harness.caption(), QStringLiteral("Scadenze del 19/06/2001  ( Mensile )"));
    QVERIFY(harness.control<QLineEdit>(Controls::NoteBox)->text().isEmpty());
    for (const char *name : {Controls::Delete, Controls::Print, Controls::Upcoming})
        QVERIFY2(harness.control(name)->isEnabled(), name);
    QCOMPARE(harness.window()->state().entryMode, tivra::EntryMode::Closed);
}

void TestCommands::todayWhileThePanelIsOpen()
{
    Harness harness;
    // A monthly entry on the 19th makes today, 19/06/2001, a day with entries.
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/05/2001"), QStringLiteral("19"));
    harness.open();
    // The 3rd has nothing, so the window stays narrow.
    harness.clickDay(3);
    QVERIFY(!harness.isWide());
    harness.click(Controls::Insert);
    harness.click(Controls::Today);
    // Today has entries: the list comes up wide, the panel stays over it.
    QVERIFY(harness.isWide());
    QVERIFY(harness.control(Controls::EntryPanel)->isVisible());
    QCOMPARE(harness.window()->state().entryMode, tivra::EntryMode::Open);
    // Delete stays off while the panel is open, even with entries listed.
    QVERIFY(!harness.control(Controls::Delete)->isEnabled());

    // Moving today to 2 June, a day without entries, makes Today narrow the window.
    harness.setToday(QDate(2001, 6, 2));
    harness.click(Controls::Today);
    QVERIFY(!harness.isWide());
    // A pick of the 19th, which has the entry, still leaves the window narrow, unlike Today above.
    // Insert widens it again.
    harness.clickDay(19);
    QVERIFY(!harness.isWide());
    harness.click(Controls::Insert);
    QVERIFY(harness.isWide());
    QVERIFY(harness.control(Controls::EntryPanel)->isVisible());
}

void TestCommands::failedSaveKeepsTheNote()
{
    Harness harness;
    harness.open();
    // The trigger aborts every insert into Appunti, so the save fails in the database.
    harness.sql(
        QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON Appunti BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    harness.click(Controls::Insert);
    type(harness, QStringLiteral("da non perdere"));
    harness.click(Controls::SaveButton);
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.first().contains(QStringLiteral("non è stata salvata")),
             qPrintable(harness.errors.first()));
    // A failed save keeps the typed note so it can be saved again.
    QCOMPARE(harness.control<QLineEdit>(Controls::NoteBox)->text(), QStringLiteral("da non perdere"));
    QVERIFY(harness.rows().isEmpty());

    harness.sql(QStringLiteral("DROP TRIGGER full"));
    // With the trigger gone, Save alone stores the kept note without retyping.
    harness.click(Controls::SaveButton);
    QCOMPARE(harness.rows(), QStringList{"da non perdere|19/06/2001|19/06/2001"});
}

void TestCommands::refusedChangesAreReported_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("message");
    QTest::newRow("delete") << "delete"
                            << "BEFORE DELETE"
                            << "non è stata cancellata";
    QTest::newRow("note corrected in place") << "edit"
                                             << "BEFORE UPDATE"
                                             << "non è stata salvata";
}

void TestCommands::refusedChangesAreReported()
{
    QFETCH(QString, action);
    QFETCH(QString, trigger);
    QFETCH(QString, message);
    Harness harness;
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.open();
    harness.sql(
        QStringLiteral("CREATE TRIGGER refuse %1 ON Appunti BEGIN SELECT RAISE(ABORT, 'read-only'); END").arg(trigger));
    auto *grid = harness.control<QTableView>(Controls::Grid);
    if (action == QLatin1String("delete")) {
        // Answering yes lets the delete reach the database, so the refusal comes from the trigger.
        harness.answer = true;
        harness.click(Controls::Delete);
    } else {
        // The grid's model reports the refused update by returning false from setData.
        QVERIFY(!grid->model()->setData(grid->model()->index(0, 0), QStringLiteral("bollo moto")));
    }
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors.first().contains(message), qPrintable(harness.errors.first()));
    // The row is unchanged in the book and still listed, and the window stays wide.
    QCOMPARE(harness.rows(), QStringList{"bollo|19/06/2001|19"});
    QCOMPARE(listed(harness), QStringList{"bollo"});
    QVERIFY(harness.isWide());
}

void TestCommands::captions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("caption");
    // Today and the picked day are 19/06/2001; the entry is dated 19/06/2030.
    QTest::newRow("day view, once only") << "19/06/2001"
                                         << ""
                                         << "Scadenze del 19/06/2001";
    QTest::newRow("day view, monthly") << "19"
                                       << ""
                                       << "Scadenze del 19/06/2001  ( Mensile )";
    QTest::newRow("day view, annual") << "19/06"
                                      << ""
                                      << "Scadenze del 19/06/2001  ( Annuale )";
    // The key 20/06/2030 differs from the stored date, yet the caption shows 19/06/2030, so the
    // upcoming form takes the stored date. Once-only keys add no label.
    QTest::newRow("upcoming, once only gets no label")
        << "20/06/2030" << Controls::Upcoming << "Prossimi impegni : 19/06/2030";
    QTest::newRow("upcoming, monthly") << "19" << Controls::Upcoming << "Prossimi impegni : 19/06/2030  ( Mensile )";
    QTest::newRow("upcoming, annual") << "19/06" << Controls::Upcoming << "Prossimi impegni : 19/06/2030  ( Annuale )";
    // Steps are control names clicked in order. Today after the upcoming list leaves the upcoming
    // caption as it was.
    QTest::newRow("today after upcoming keeps the upcoming form") << "19"
                                                                  << "Label7,Label1"
                                                                  << "Prossimi impegni : 19/06/2030  ( Mensile )";
    // "pick" sends PageDown to the calendar, which moves a month on, from 19/06 to 19/07/2001. The
    // monthly 19 still matches there, so its label shows.
    QTest::newRow("a pick after upcoming goes back to the day form") << "19"
                                                                     << "Label7,pick"
                                                                     << "Scadenze del 19/07/2001  ( Mensile )";
}

void TestCommands::captions()
{
    QFETCH(QString, key);
    QFETCH(QString, command);
    QFETCH(QString, caption);
    Harness harness;
    harness.add(QStringLiteral("voce"), QStringLiteral("19/06/2030"), key);
    harness.open();
    // Qt::SkipEmptyParts turns an empty command into no steps, so the day-view rows click nothing.
    for (const QString &step : command.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("pick"))
            QTest::keyClick(harness.control(Controls::Calendar)->focusWidget(), Qt::Key_PageDown);
        else
            harness.click(step.toLatin1().constData());
    }
    QCOMPARE(harness.caption(), caption);
}

void TestCommands::captionFollowsTheCursor()
{
    Harness harness;
    harness.add(QStringLiteral("mensile"), QStringLiteral("19/01/2001"), QStringLiteral("19"));
    harness.add(QStringLiteral("una volta"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.add(QStringLiteral("annuale"), QStringLiteral("19/06/1999"), QStringLiteral("19/06"));
    harness.add(QStringLiteral("mensile bis"), QStringLiteral("19/02/2001"), QStringLiteral("19"));
    harness.open();
    auto *grid = harness.control<QTableView>(Controls::Grid);
    // Rows list in the order they were added, and the caption follows the current row as Down
    // moves it.
    grid->setFocus();
    QCOMPARE(harness.caption(), QStringLiteral("Scadenze del 19/06/2001  ( Mensile )"));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(harness.caption(), QStringLiteral("Scadenze del 19/06/2001"));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(harness.caption(), QStringLiteral("Scadenze del 19/06/2001  ( Annuale )"));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(harness.caption(), QStringLiteral("Scadenze del 19/06/2001  ( Mensile )"));
}

void TestCommands::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("left");
    const QString long45 = QStringLiteral("Rinnovare la carta d'identità al Comune entro");
    // A question reads title|text, with the note after the three dots.
    QTest::newRow("cancel keeps the entry") << "bollo" << false << "Attenzione|Cancellare il record...bollo" << 1;
    QTest::newRow("ok deletes it") << "bollo" << true << "Attenzione|Cancellare il record...bollo" << 0;
    // long45 has 45 characters, and the question keeps only the first 30.
    QTest::newRow("a long note shows its first 30 characters")
        << long45 << false << "Attenzione|Cancellare il record..." + long45.left(30) << 1;
}

void TestCommands::deleteAsksFirst()
{
    QFETCH(QString, note);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(int, left);
    Harness harness;
    harness.add(note, QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.open();
    harness.answer = answer;
    harness.click(Controls::Delete);
    QCOMPARE(harness.questions, QStringList{question});
    QCOMPARE(harness.rows().size(), left);
    QCOMPARE(listed(harness).size(), left);
    // The window stays wide after either answer, even when the last entry goes.
    QVERIFY(harness.isWide());
}

void TestCommands::deleteTakesOneOfTwoDuplicates()
{
    Harness harness;
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.add(QStringLiteral("tassa"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.open();
    harness.answer = true;
    auto *grid = harness.control<QTableView>(Controls::Grid);
    // Row 1 is the second bollo. Exactly one of the two identical rows goes, and tassa is
    // untouched.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    harness.click(Controls::Delete);
    QCOMPARE(harness.rows(), (QStringList{"bollo|19/06/2001|19", "tassa|19/06/2001|19"}));
    QCOMPARE(listed(harness), (QStringList{"bollo", "tassa"}));
}

void TestCommands::deleteOnAnEmptyGridAsksNothing()
{
    Harness harness;
    harness.add(QStringLiteral("altro giorno"), QStringLiteral("20/06/2001"), QStringLiteral("20/06/2001"));
    // A raw insert gives the 19th a row with an empty note. Delete then asks nothing and removes
    // nothing, so both rows remain.
    harness.sql(QStringLiteral("INSERT INTO Appunti VALUES ('', '2001-06-19', '19')"));
    harness.open();
    harness.answer = true;
    harness.click(Controls::Delete);
    QVERIFY(harness.questions.isEmpty());
    QCOMPARE(harness.rows().size(), 2);
}

void TestCommands::upcoming_data()
{
    QTest::addColumn<QStringList>("book"); // note|date|key
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("wide");
    // Today is 20/06/2001.
    QTest::newRow("once-only today is not upcoming, tomorrow is")
        << QStringList{"oggi|20/06/2001|20/06/2001", "domani|21/06/2001|21/06/2001"} << QStringList{"domani|21/06/2001"}
        << true;
    // Repeating entries are listed with their stored date, however old.
    QTest::newRow("a monthly entry of the 5th shows on the 20th")
        << QStringList{"affitto|05/01/2001|05"} << QStringList{"affitto|05/01/2001"} << true;
    // With nothing to list, the window stays narrow and the list frame hidden.
    QTest::newRow("nothing to come stays narrow")
        << QStringList{"ieri|19/06/2001|19/06/2001"} << QStringList{} << false;
    // Rows keep the book's order and are not sorted by date.
    QTest::newRow("natural order, not by date")
        << QStringList{"tardi|01/01/2030|01/01/2030", "presto|01/07/2001|01/07/2001"}
        << QStringList{"tardi|01/01/2030", "presto|01/07/2001"} << true;
}

void TestCommands::upcoming()
{
    QFETCH(QStringList, book);
    QFETCH(QStringList, listed);
    QFETCH(bool, wide);
    Harness harness(QDate(2001, 6, 20));
    for (const QString &row : book) {
        const QStringList f = row.split(QLatin1Char('|'));
        harness.add(f[0], f[1], f[2]);
    }
    harness.open();
    harness.click(Controls::Upcoming);
    QStringList shown;
    // The :: prefix reaches the helper, which the fetched listed column shadows here.
    const QStringList notes = ::listed(harness, 0), dates = ::listed(harness, 1);
    for (int i = 0; i < notes.size(); ++i)
        shown << notes[i] + QLatin1Char('|') + dates[i];
    QCOMPARE(shown, listed);
    QCOMPARE(harness.isWide(), wide);
    QCOMPARE(harness.control(Controls::ListFrame)->isVisible(), wide);
    // todayLiteral holds today as #mm/dd/yyyy#, so 20 June 2001 gives #06/20/2001#.
    QCOMPARE(harness.window()->state().todayLiteral, QStringLiteral("#06/20/2001#"));
    auto *grid = harness.control<QTableView>(Controls::Grid);
    // The upcoming list shows the date column and hides column 2. Widths are given in twips
    // through tivra::px.
    QVERIFY(!grid->isColumnHidden(1));
    QVERIFY(grid->isColumnHidden(2));
    QCOMPARE(grid->columnWidth(0), tivra::px(6000));
    QCOMPARE(grid->columnWidth(1), tivra::px(1200));
}

void TestCommands::inPlaceCorrectionsFollowThePanelRules_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refused");
    QTest::newRow("note corrected") << 0 << "bollo moto"
                                    << "bollo moto|21/06/2001|21/06/2001" << false;
    // An empty note is refused here as in the panel, with one error message.
    QTest::newRow("note emptied is refused") << 0 << ""
                                             << "bollo|21/06/2001|21/06/2001" << true;
    // Correcting the date of a once-only entry rewrites its key to the new date.
    QTest::newRow("date corrected, the key follows") << 1 << "22/06/2001"
                                                     << "bollo|22/06/2001|22/06/2001" << false;
    // June has 30 days, so 31/06/2001 is no date and is refused.
    QTest::newRow("date that is not a date is refused") << 1 << "31/06/2001"
                                                        << "bollo|21/06/2001|21/06/2001" << true;
}

void TestCommands::inPlaceCorrectionsFollowThePanelRules()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    Harness harness(QDate(2001, 6, 20));
    harness.add(QStringLiteral("bollo"), QStringLiteral("21/06/2001"), QStringLiteral("21/06/2001"));
    harness.open();
    // Corrections are made in the upcoming list, where the date column shows.
    harness.click(Controls::Upcoming);
    auto *grid = harness.control<QTableView>(Controls::Grid);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, column));
    grid->edit(grid->currentIndex());
    // The delegate's editor is a QLineEdit child of the grid.
    auto *editor = grid->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Select all and Delete empty the editor so the typed text replaces the old one. In the empty
    // case nothing is typed.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate writes the cell one event-loop turn after Enter.
    QCoreApplication::processEvents();
    QCOMPARE(harness.rows(), QStringList{stored});
    // A refused correction reports exactly one error, and an accepted one none.
    QCOMPARE(harness.errors.size(), refused ? 1 : 0);
}

QTEST_MAIN(TestCommands)
#include "test_commands.moc"
