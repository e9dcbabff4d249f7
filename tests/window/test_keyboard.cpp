/*
 * Keyboard-driven Qt Test cases for the main window. Helpers in the anonymous namespace press keys
 * on whatever holds focus, name the focused control, condense the window's visible state into a
 * short string, read a grid column and collect the calendar's bold days. The tests compare these
 * with data-table rows. Each test builds its own Harness, sometimes with a given today, adds
 * entries, opens the window active and then drives it by keys. Searches are awaited by polling
 * with the QTRY macros rather than checked at once.
 */
#include "controls.h"
#include "harness.h"

#include "data/rowset.h"
#include "data/textsearch.h"
#include "printing/reportcomponent.h"

#include "printing/previewwindow.h"
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTextCharFormat>

// The window by keyboard: every command on a key, the tab chain, the days
// with entries marked in the calendar and the search by text.
class TestKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysPerformTheirCommands_data();
    void keysPerformTheirCommands();
    void returnInTheNoteBoxSaves();
    void cellBeingEditedKeepsCancAndEscape_data();
    void cellBeingEditedKeepsCancAndEscape();
    void tabLeavesTheCalendarAndComesBack_data();
    void tabLeavesTheCalendarAndComesBack();
    void commandLabelsAreButtonsToAssistiveTechnology();
    void marksTheDaysWithEntries_data();
    void marksTheDaysWithEntries();
    void marksFollowSavesDeletionsAndMonths();
    void searchListsTheNotesContainingTheText_data();
    void searchListsTheNotesContainingTheText();
    void searchEndsOnEscapeOrAnEmptiedField_data();
    void searchEndsOnEscapeOrAnEmptiedField();
    void deletingASearchResultUpdatesTheCount();
    void windowAnswersWhileTheIndexIsMade_data();
    void windowAnswersWhileTheIndexIsMade();
};

namespace {

// Sends the key where a user's key would land: the focused widget, else the active window.
void press(QKeyCombination keys)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
}

// The control with the focus; the calendar's inner parts count as the calendar.
QString focusName()
{
    QWidget *widget = QApplication::focusWidget();
    // Inner calendar parts carry object names starting with qt_, so the walk climbs to the first
    // ancestor without that prefix; with no focus at all, as once the window has closed, the
    // result is "-", which the data rows expect for Ctrl+Q and Esc.
    while (widget && widget->objectName().startsWith(QLatin1String("qt_")))
        widget = widget->parentWidget();
    return widget ? widget->objectName() : QStringLiteral("-");
}

// What a key may have done, in a few words.
QString snapshot(Harness &harness, int previews)
{
    tivra::MainWindow *window = harness.window();
    // Indexed by int(viewMode), so the view enum's values must run from 0 to 3 in this order.
    static const char *const views[] = {"giorno", "prossimi", "cerca", "agenda"};
    // Words come in a fixed order: view, picked date, then each fact present, e.g. "giorno
    // 27/06/2001 pannello" after Ctrl+N on the 27th.
    QStringList facts{QString::fromLatin1(views[int(window->state().viewMode)]),
                      tivra::dateText(window->state().selectedDate)};
    // isVisibleTo checks against the window, not the screen, so the panel still counts after the
    // window closes: Ctrl+Q with the panel open gives "giorno 27/06/2001 pannello chiusa".
    if (harness.control(Controls::EntryPanel)->isVisibleTo(window))
        facts << QStringLiteral("pannello");
    if (harness.control(Controls::FindBox)->isVisibleTo(window))
        facts << QStringLiteral("ricerca");
    if (!harness.questions.isEmpty())
        facts << QStringLiteral("domanda");
    if (previews)
        facts << QStringLiteral("stampa");
    if (!harness.informed.isEmpty())
        facts << QStringLiteral("aiuto");
    if (!window->isVisible())
        facts << QStringLiteral("chiusa");
    return facts.join(QLatin1Char(' '));
}

QStringList listed(Harness &harness, int column = tivra::RowSet::NoteColumn)
{
    auto *grid = harness.control<QTableView>(Controls::Grid);
    QStringList result;
    // Reads nothing when the grid has no model; the note column is read by default.
    for (int row = 0; grid->model() && row < grid->model()->rowCount(); ++row)
        result << grid->model()->index(row, column).data().toString();
    return result;
}

// The days of the shown month drawn bold, as numbers.
QList<int> markedDays(Harness &harness)
{
    auto *calendar = harness.control<QCalendarWidget>(Controls::Calendar);
    QList<int> days;
    // The format map can hold dates of other months, so only bold dates in the shown month and
    // year count; the map's date order yields the days ascending, as the data lists are written.
    const QMap<QDate, QTextCharFormat> formats = calendar->dateTextFormat();
    for (auto it = formats.begin(); it != formats.end(); ++it) {
        if (it.value().fontWeight() >= QFont::Bold && it.key().month() == calendar->monthShown()
            && it.key().year() == calendar->yearShown())
            days << it.key().day();
    }
    return days;
}

// Types text key by key, accents included.
void typeText(QWidget *box, const QString &text)
{
    // Each character goes as the event's text with no key code to match, so the box takes the
    // letter from the text alone, accented or not.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Types into the find box and returns only once the window's search text equals what was typed,
// failing the test after 3 seconds.
void typeSearch(Harness &harness, const QString &text)
{
    typeText(harness.control(Controls::FindBox), text);
    // The search runs once typing pauses.
    QTRY_COMPARE_WITH_TIMEOUT(harness.window()->state().searchText, text, 3000);
}

} // namespace

void TestKeyboard::keysPerformTheirCommands_data()
{
    // outcome is compared with snapshot() and focus with focusName(), right after the single key
    // press.
    QTest::addColumn<bool>("panelOpen");
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("focus");

    // Today is 19/06/2001; 27/06/2001 is picked before the key.
    QTest::newRow("Ctrl+T Oggi") << false << (Qt::CTRL | Qt::Key_T) << "giorno 19/06/2001" << Controls::Calendar;
    QTest::newRow("Ctrl+N Inserimento") << false << (Qt::CTRL | Qt::Key_N) << "giorno 27/06/2001 pannello"
                                        << Controls::NoteBox;
    // Canc only asks here; the test body still checks that the stored row is unchanged.
    QTest::newRow("Canc Cancella") << false << QKeyCombination(Qt::Key_Delete) << "giorno 27/06/2001 domanda"
                                   << Controls::Calendar;
    QTest::newRow("Ctrl+P Stampa") << false << (Qt::CTRL | Qt::Key_P) << "giorno 27/06/2001 stampa"
                                   << Controls::Calendar;
    QTest::newRow("Ctrl+U Prossimi") << false << (Qt::CTRL | Qt::Key_U) << "prossimi 27/06/2001" << Controls::Calendar;
    QTest::newRow("Ctrl+F Cerca") << false << (Qt::CTRL | Qt::Key_F) << "giorno 27/06/2001 ricerca"
                                  << Controls::FindBox;
    QTest::newRow("Ctrl+G Agenda") << false << (Qt::CTRL | Qt::Key_G) << "agenda 27/06/2001" << Controls::Agenda;
    QTest::newRow("F1 elenco dei tasti") << false << QKeyCombination(Qt::Key_F1) << "giorno 27/06/2001 aiuto"
                                         << Controls::Calendar;
    QTest::newRow("Ctrl+Q Uscita") << false << (Qt::CTRL | Qt::Key_Q) << "giorno 27/06/2001 chiusa"
                                   << "-";
    QTest::newRow("Esc Uscita") << false << QKeyCombination(Qt::Key_Escape) << "giorno 27/06/2001 chiusa"
                                << "-";

    // With the entry panel open, Ctrl+T still goes to today and keeps the panel, Ctrl+N keeps it,
    // Canc, Ctrl+P, Ctrl+U, Ctrl+F and Ctrl+G do nothing, and Esc closes the panel instead of the
    // program.
    QTest::newRow("pannello: Ctrl+T Oggi")
        << true << (Qt::CTRL | Qt::Key_T) << "giorno 19/06/2001 pannello" << Controls::Calendar;
    QTest::newRow("pannello: Ctrl+N resta")
        << true << (Qt::CTRL | Qt::Key_N) << "giorno 27/06/2001 pannello" << Controls::NoteBox;
    QTest::newRow("pannello: Canc disattivato")
        << true << QKeyCombination(Qt::Key_Delete) << "giorno 27/06/2001 pannello" << Controls::Calendar;
    QTest::newRow("pannello: Ctrl+P disattivato")
        << true << (Qt::CTRL | Qt::Key_P) << "giorno 27/06/2001 pannello" << Controls::Calendar;
    QTest::newRow("pannello: Ctrl+U disattivato")
        << true << (Qt::CTRL | Qt::Key_U) << "giorno 27/06/2001 pannello" << Controls::Calendar;
    QTest::newRow("pannello: Ctrl+F disattivato")
        << true << (Qt::CTRL | Qt::Key_F) << "giorno 27/06/2001 pannello" << Controls::Calendar;
    QTest::newRow("pannello: Ctrl+G disattivato")
        << true << (Qt::CTRL | Qt::Key_G) << "giorno 27/06/2001 pannello" << Controls::Calendar;
    QTest::newRow("pannello: Esc come Chiudi")
        << true << QKeyCombination(Qt::Key_Escape) << "giorno 27/06/2001" << Controls::Calendar;
    QTest::newRow("pannello: Ctrl+Q Uscita") << true << (Qt::CTRL | Qt::Key_Q) << "giorno 27/06/2001 pannello chiusa"
                                             << "-";
}

void TestKeyboard::keysPerformTheirCommands()
{
    QFETCH(bool, panelOpen);
    QFETCH(QKeyCombination, keys);
    QFETCH(QString, outcome);
    QFETCH(QString, focus);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("27/06/2001"), QStringLiteral("27/06/2001"));
    harness.openActive();
    int previews = 0;
    // Previews are counted through the hook instead of being shown, and the count feeds the stampa
    // word of the snapshot.
    harness.window()->report()->setPreviewHook([&previews](tivra::PreviewWindow &) { ++previews; });
    // The 27th is picked first so each command acts on a day other than today, which lets Ctrl+T
    // show its effect.
    harness.clickDay(27);
    if (panelOpen)
        harness.click(Controls::Insert);
    // Focus is put on the calendar after the panel opens, so every press starts from the calendar.
    harness.control(Controls::Calendar)->setFocus();
    QVERIFY(harness.errors.isEmpty());

    press(keys);
    QCOMPARE(snapshot(harness, previews), outcome);
    QCOMPARE(focusName(), focus);
    // No key here may change the book, Canc included.
    QCOMPARE(harness.rows(), QStringList{"rata|27/06/2001|27/06/2001"});
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join('\n')));
    // F1's first message must name each command key and the navigation keys.
    if (keys == QKeyCombination(Qt::Key_F1)) {
        for (const char *key : {"Ctrl+T", "Ctrl+N", "Canc", "Ctrl+P", "Ctrl+U", "Ctrl+G", "Ctrl+F", "Ctrl+Q", "Esc",
                                "Tab", "F2", "Pag Su", "Pag Giù", "Frecce"})
            QVERIFY2(harness.informed.value(0).contains(QString::fromUtf8(key)), key);
    }
}

// The whole entry by keyboard: Ctrl+N, the note, Return; the panel stays
// open for the next one, and an empty note is not saved.
void TestKeyboard::returnInTheNoteBoxSaves()
{
    Harness harness;
    harness.openActive();
    press(Qt::CTRL | Qt::Key_N);
    QCOMPARE(focusName(), QString::fromLatin1(Controls::NoteBox));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bollo auto"));
    press(QKeyCombination(Qt::Key_Return));
    // The second Return, with the note box now empty, must save nothing: one row only, dated and
    // keyed today.
    press(QKeyCombination(Qt::Key_Return));
    QCOMPARE(harness.rows(), QStringList{"bollo auto|19/06/2001|19/06/2001"});
    QVERIFY(harness.control(Controls::EntryPanel)->isVisible());
    QCOMPARE(focusName(), QString::fromLatin1(Controls::NoteBox));
    // Esc closes only the panel; the window stays and the day's list shows the saved note.
    press(QKeyCombination(Qt::Key_Escape));
    QVERIFY(!harness.control(Controls::EntryPanel)->isVisible());
    QCOMPARE(listed(harness), QStringList{"bollo auto"});
    QVERIFY(harness.window()->isVisible());
}

void TestKeyboard::cellBeingEditedKeepsCancAndEscape_data()
{
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<QStringList>("stored");
    // Home puts the caret before the r, so Canc removes it and Return stores "ata".
    QTest::newRow("Canc cancella un carattere")
        << QKeyCombination(Qt::Key_Delete) << QStringList{"ata|19/06/2001|19/06/2001"};
    // Esc drops the correction, and the row stays "rata" after the Return that follows.
    QTest::newRow("Esc annulla la correzione")
        << QKeyCombination(Qt::Key_Escape) << QStringList{"rata|19/06/2001|19/06/2001"};
}

// While a cell is being corrected, Canc and Escape belong to the cell: no
// deletion is asked for and the program does not end.
void TestKeyboard::cellBeingEditedKeepsCancAndEscape()
{
    QFETCH(QKeyCombination, keys);
    QFETCH(QStringList, stored);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.openActive();
    auto *grid = harness.control<QTableView>(Controls::Grid);
    grid->setFocus();
    // F2 starts editing the grid's current cell; the focused QLineEdit is its editor.
    press(QKeyCombination(Qt::Key_F2));
    QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    press(QKeyCombination(Qt::Key_Home));
    press(keys);
    press(QKeyCombination(Qt::Key_Return));
    QTRY_COMPARE(harness.rows(), stored);
    // Whichever key was sent, no deletion question is raised and the window stays open.
    QVERIFY(harness.questions.isEmpty());
    QVERIFY(harness.window()->isVisible());
}

void TestKeyboard::tabLeavesTheCalendarAndComesBack_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<QStringList>("chain");
    // Each chain lists the focus after each Tab, starting from the calendar and ending back on it.
    QTest::newRow("lista del giorno") << "" << QStringList{Controls::Grid, Controls::Calendar};
    // The three options are one stop, as radio buttons are; arrows move among them.
    QTest::newRow("pannello di inserimento")
        << "pannello" << QStringList{Controls::CloseButton, Controls::AnnualOption, Controls::NoteBox,
                                     Controls::DateBox,     Controls::SaveButton,   Controls::Calendar};
    QTest::newRow("ricerca") << "ricerca" << QStringList{Controls::FindBox, Controls::Grid, Controls::Calendar};
}

void TestKeyboard::tabLeavesTheCalendarAndComesBack()
{
    QFETCH(QString, open);
    QFETCH(QStringList, chain);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.openActive();
    if (open == QLatin1String("pannello"))
        harness.click(Controls::Insert);
    if (open == QLatin1String("ricerca")) {
        press(Qt::CTRL | Qt::Key_F);
        typeSearch(harness, QStringLiteral("rata"));
    }
    harness.control(Controls::Calendar)->setFocus();
    QStringList visited;
    // Tab is pressed once per expected stop and the names are joined, so a failure prints the
    // whole chain.
    for (qsizetype i = 0; i < chain.size(); ++i) {
        press(QKeyCombination(Qt::Key_Tab));
        visited << focusName();
    }
    QCOMPARE(visited.join(' '), chain.join(' '));
}

void TestKeyboard::commandLabelsAreButtonsToAssistiveTechnology()
{
    // As with a screen reader running: interfaces are made while the window is built.
    QAccessible::setActive(true);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.openActive();
    // Each command's object name, accessible name (its caption) and accessible description (its
    // tooltip).
    const struct {
        const char *name;
        const char *caption;
        const char *tooltip;
    } labels[] = {
        {Controls::Today, "Oggi", "Data odierna"},
        {Controls::Insert, "Inserimento", "Inserimento nuove scadenze"},
        {Controls::Delete, "Cancella", "Cancella il record corrente"},
        {Controls::Print, "Stampa", "Stampa tutte le scadenze"},
        {Controls::Upcoming, "Prossimi", "Visualizza le prossime scadenze"},
        {Controls::Exit, "Esc", "Uscita"},
    };
    // Each must be a Button whose only action is press.
    for (const auto &label : labels) {
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(harness.control(label.name));
        QVERIFY2(button, label.name);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QString::fromUtf8(label.caption));
        QCOMPARE(button->text(QAccessible::Description), QString::fromUtf8(label.tooltip));
        QVERIFY(button->actionInterface());
        QCOMPARE(button->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }

    // Pressing through assistive technology is a click: nothing while disabled.
    QAccessibleInterface *deleteButton = QAccessible::queryAccessibleInterface(harness.control(Controls::Delete));
    // Insert opens the panel, which disables Delete; Close enables it again, and only then does
    // the press raise the one deletion question.
    harness.click(Controls::Insert);
    QVERIFY(deleteButton->state().disabled);
    deleteButton->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(harness.questions.isEmpty());
    harness.click(Controls::CloseButton);
    QVERIFY(!deleteButton->state().disabled);
    deleteButton->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(harness.questions.size(), 1);
}

void TestKeyboard::marksTheDaysWithEntries_data()
{
    QTest::addColumn<QStringList>("book"); // note|date|key
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QList<int>>("marked");

    // In February 2001 only the annual 05/02 and the once-only 10/02/2001 fall, since there is no
    // 29th or 31st; leap 2004 adds the annual 29/02; March has the monthly 31; April has no 31st
    // and nothing else; in 2003 the once-only 12/02/2003 replaces the 10th.
    const QStringList book{"fine mese|31/01/2001|31", "bisestile|29/02/2000|29/02", "una volta|10/02/2001|10/02/2001",
                           "altro anno|12/02/2003|12/02/2003", "annuale|05/02/1999|05/02"};
    QTest::newRow("febbraio non bisestile") << book << QDate(2001, 2, 1) << QList<int>{5, 10};
    QTest::newRow("febbraio bisestile") << book << QDate(2004, 2, 1) << QList<int>{5, 29};
    QTest::newRow("mese di 31 giorni") << book << QDate(2001, 3, 1) << QList<int>{31};
    QTest::newRow("mese di 30 giorni") << book << QDate(2001, 4, 1) << QList<int>{};
    QTest::newRow("una volta in un altro anno") << book << QDate(2003, 2, 1) << QList<int>{5, 12};
    QTest::newRow("libro vuoto") << QStringList{} << QDate(2001, 6, 1) << QList<int>{};
}

void TestKeyboard::marksTheDaysWithEntries()
{
    QFETCH(QStringList, book);
    QFETCH(QDate, month);
    QFETCH(QList<int>, marked);
    // The harness is given the month's first day as today, so the calendar opens on that month.
    Harness harness(month);
    for (const QString &row : book) {
        const QStringList f = row.split(QLatin1Char('|'));
        harness.add(f[0], f[1], f[2]);
    }
    harness.openActive();
    QCOMPARE(markedDays(harness), marked);
    // Every marked day lists something, and no other day does.
    auto *calendar = harness.control<QCalendarWidget>(Controls::Calendar);
    // Walks every day of the month by setting the calendar's selection directly; the loop ends
    // when addDays crosses into the next month.
    for (QDate day = month; day.month() == month.month(); day = day.addDays(1)) {
        calendar->setSelectedDate(day);
        QCOMPARE(!listed(harness).isEmpty() && harness.control(Controls::ListFrame)->isVisible(),
                 marked.contains(day.day()));
    }
}

void TestKeyboard::marksFollowSavesDeletionsAndMonths()
{
    Harness harness;
    harness.add(QStringLiteral("luglio"), QStringLiteral("03/07/2001"), QStringLiteral("03/07/2001"));
    // With answer set to true, the later Canc goes through to deletion, as the vanished mark
    // shows.
    harness.answer = true;
    harness.openActive();
    QCOMPARE(markedDays(harness), QList<int>{});

    // Saved on the 25th by keyboard: marked at once.
    harness.clickDay(25);
    press(Qt::CTRL | Qt::Key_N);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dentista"));
    press(QKeyCombination(Qt::Key_Return));
    QCOMPARE(markedDays(harness), QList<int>{25});
    press(QKeyCombination(Qt::Key_Escape));

    // The next month by PageDown, then back by the calendar's own arrow.
    harness.control(Controls::Calendar)->setFocus();
    // From 25/06 PageDown shows July, where the once-only 03/07 entry marks the 3rd.
    press(QKeyCombination(Qt::Key_PageDown));
    QCOMPARE(markedDays(harness), QList<int>{3});
    auto *calendar = harness.control<QCalendarWidget>(Controls::Calendar);
    calendar->showPreviousMonth();
    QCOMPARE(markedDays(harness), QList<int>{25});

    // A date corrected in place: the mark stays with the day whose key the
    // entry holds after the correction.
    harness.clickDay(25);
    auto *grid = harness.control<QTableView>(Controls::Grid);
    QVERIFY(grid->model()->setData(grid->model()->index(0, tivra::RowSet::DateColumn), QStringLiteral("26/06/2001")));
    // The test does not fix whether the key follows the new date. It reads the day from the stored
    // key's first two characters, 25 if the key kept 25/06/2001 and 26 if it moved, and expects
    // that day marked.
    const int keyDay
        = harness.rows().filter(QStringLiteral("dentista")).value(0).section(QLatin1Char('|'), 2).left(2).toInt();
    QCOMPARE(markedDays(harness), QList<int>{keyDay});

    // Deleted by Canc: the mark goes.
    harness.clickDay(keyDay);
    harness.control(Controls::Calendar)->setFocus();
    press(QKeyCombination(Qt::Key_Delete));
    // One question is asked; with the yes answer the entry is gone and so is its mark, also after
    // Ctrl+T brings the calendar back to today's month.
    QCOMPARE(harness.questions.size(), 1);
    QCOMPARE(markedDays(harness), QList<int>{});
    press(Qt::CTRL | Qt::Key_T);
    QCOMPARE(markedDays(harness), QList<int>{});
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join('\n')));
}

void TestKeyboard::searchListsTheNotesContainingTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("caption");

    // Matching ignores accents and case. The caption counts results, singular scadenza for one and
    // nessuna scadenza for none, and in these rows it adds ( Mensile ) or ( Annuale ) only when
    // the single result has a monthly or annual key.
    QTest::newRow("accenti") << "perche" << QStringList{"Perché no", "perché sì"} << "Cerca: «perche» – 2 scadenze";
    QTest::newRow("maiuscole") << "RATA" << QStringList{"rata mutuo"} << "Cerca: «RATA» – 1 scadenza  ( Mensile )";
    // Quotes and SQL words are searched for as plain text: nothing is found, and the body checks
    // the book unchanged.
    QTest::newRow("virgolette e SQL") << "\"x' OR 1=1 --" << QStringList{}
                                      << "Cerca: «\"x' OR 1=1 --» – nessuna scadenza";
    QTest::newRow("due caratteri") << "sì" << QStringList{"perché sì"} << "Cerca: «sì» – 1 scadenza  ( Annuale )";
    QTest::newRow("nessun risultato") << "assicurazione" << QStringList{}
                                      << "Cerca: «assicurazione» – nessuna scadenza";
}

void TestKeyboard::searchListsTheNotesContainingTheText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    QFETCH(QString, caption);
    Harness harness;
    harness.add(QStringLiteral("Perché no"), QStringLiteral("03/07/2001"), QStringLiteral("03/07/2001"));
    harness.add(QStringLiteral("rata mutuo"), QStringLiteral("05/01/2001"), QStringLiteral("05"));
    harness.add(QStringLiteral("perché sì"), QStringLiteral("19/06/1990"), QStringLiteral("19/06"));
    harness.add(QStringLiteral("bollo"), QStringLiteral("01/01/2002"), QStringLiteral("01/01/2002"));
    harness.openActive();
    const QStringList before = harness.rows();

    press(Qt::CTRL | Qt::Key_F);
    typeSearch(harness, text);
    // A search switches to the Search view and shows the wide layout with the date column visible.
    // It keeps focus in the find box and writes nothing to the book.
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Search);
    QCOMPARE(listed(harness), found);
    QVERIFY(harness.control(Controls::ListFrame)->isVisible());
    QVERIFY(harness.isWide());
    QCOMPARE(harness.caption(), caption);
    QVERIFY(!harness.control<QTableView>(Controls::Grid)->isColumnHidden(tivra::RowSet::DateColumn));
    QCOMPARE(focusName(), QString::fromLatin1(Controls::FindBox));
    QCOMPARE(harness.rows(), before);
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join('\n')));
}

void TestKeyboard::searchEndsOnEscapeOrAnEmptiedField_data()
{
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<bool>("boxStaysOpen");
    // Esc closes the find box; Backspace empties the one-letter text "r", which also ends the
    // search but leaves the box open.
    QTest::newRow("Esc") << QKeyCombination(Qt::Key_Escape) << false;
    QTest::newRow("campo svuotato") << QKeyCombination(Qt::Key_Backspace) << true;
}

// Back to the picked day, not to today, with the day's own caption and columns.
void TestKeyboard::searchEndsOnEscapeOrAnEmptiedField()
{
    QFETCH(QKeyCombination, keys);
    QFETCH(bool, boxStaysOpen);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("27/06/2001"), QStringLiteral("27/06/2001"));
    harness.add(QStringLiteral("rata bis"), QStringLiteral("01/01/2001"), QStringLiteral("01/01"));
    harness.openActive();
    harness.clickDay(27);
    press(Qt::CTRL | Qt::Key_F);
    typeSearch(harness, QStringLiteral("r"));
    QCOMPARE(listed(harness), (QStringList{"rata", "rata bis"}));

    press(keys);
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Day);
    // Only rata has the key of 27/06/2001; rata bis, keyed 01/01, matched the search but not the
    // day.
    QCOMPARE(listed(harness), QStringList{"rata"});
    QCOMPARE(harness.caption(), QStringLiteral("Scadenze del 27/06/2001"));
    QVERIFY(harness.control<QTableView>(Controls::Grid)->isColumnHidden(tivra::RowSet::DateColumn));
    QCOMPARE(harness.control(Controls::FindBox)->isVisible(), boxStaysOpen);
    QVERIFY(harness.window()->isVisible());
    // After Esc, focus returns to the calendar and the list frame's top edge is back at 0.
    if (!boxStaysOpen) {
        QCOMPARE(focusName(), QString::fromLatin1(Controls::Calendar));
        QCOMPARE(harness.control(Controls::ListFrame)->geometry().top(), 0);
    }
}

void TestKeyboard::deletingASearchResultUpdatesTheCount()
{
    Harness harness;
    harness.add(QStringLiteral("rata uno"), QStringLiteral("01/03/2001"), QStringLiteral("01/03/2001"));
    harness.add(QStringLiteral("rata due"), QStringLiteral("02/03/2001"), QStringLiteral("02/03/2001"));
    harness.answer = true;
    harness.openActive();
    press(Qt::CTRL | Qt::Key_F);
    typeSearch(harness, QStringLiteral("rata"));
    // The caption's count follows each deletion, from 2 to 1 to none; Canc on the grid deletes its
    // current row, here the first result.
    QCOMPARE(harness.caption(), QStringLiteral("Cerca: «rata» – 2 scadenze"));
    harness.control(Controls::Grid)->setFocus();
    press(QKeyCombination(Qt::Key_Delete));
    QCOMPARE(harness.rows(), QStringList{"rata due|02/03/2001|02/03/2001"});
    QCOMPARE(listed(harness), QStringList{"rata due"});
    QCOMPARE(harness.caption(), QStringLiteral("Cerca: «rata» – 1 scadenza"));
    press(QKeyCombination(Qt::Key_Delete));
    QVERIFY(harness.rows().isEmpty());
    QCOMPARE(harness.caption(), QStringLiteral("Cerca: «rata» – nessuna scadenza"));
}

void TestKeyboard::windowAnswersWhileTheIndexIsMade_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("la ricerca aspetta l'indice")
        << ""
        << "Cerca: «rata» – 1 scadenza  ( Mensile )" << QStringList{"rata mutuo"};
    QTest::newRow("un altro testo la sostituisce") << "bollo"
                                                   << "Cerca: «bollo» – 1 scadenza" << QStringList{"bollo auto"};
    // Today is 27/06/2001 in this test, so Oggi lists bollo auto; Esc returns to the picked 05/06,
    // whose monthly rata mutuo adds ( Mensile ).
    QTest::newRow("Oggi non va perso") << "Oggi"
                                       << "Scadenze del 27/06/2001" << QStringList{"bollo auto"};
    QTest::newRow("Esc chiude la ricerca") << "Esc"
                                           << "Scadenze del 05/06/2001  ( Mensile )" << QStringList{"rata mutuo"};
}

// The first search of a book makes its index on another thread, slowed here:
// meanwhile the window answers at once, and when the index is ready it
// searches the text then in the box, unless the search was left.
void TestKeyboard::windowAnswersWhileTheIndexIsMade()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, caption);
    QFETCH(QStringList, found);
    Harness harness(QDate(2001, 6, 27));
    harness.add(QStringLiteral("rata mutuo"), QStringLiteral("05/01/2001"), QStringLiteral("05"));
    harness.add(QStringLiteral("bollo auto"), QStringLiteral("27/06/2001"), QStringLiteral("27/06/2001"));
    // setIndexStepPause(700) slows the index build so the actions below happen while it runs.
    harness.openActive()->setIndexStepPause(700);
    harness.clickDay(5);
    press(Qt::CTRL | Qt::Key_F);
    typeText(harness.control(Controls::FindBox), QStringLiteral("rata"));
    // While the index is made, the caption says so and the view stays Day.
    QTRY_VERIFY_WITH_TIMEOUT(harness.caption().startsWith(QStringLiteral("Preparazione dell'indice di ricerca")), 3000);
    QCOMPARE(harness.window()->state().viewMode, tivra::ViewMode::Day);

    // Times only the Oggi and Esc answers, which must show within 1000 ms while the build still
    // runs.
    QElapsedTimer answered;
    answered.start();
    if (meanwhile == QLatin1String("Oggi")) {
        harness.click(Controls::Today);
    } else if (meanwhile == QLatin1String("Esc")) {
        press(QKeyCombination(Qt::Key_Escape));
    } else if (!meanwhile.isEmpty()) {
        auto *box = harness.control<QLineEdit>(Controls::FindBox);
        box->selectAll();
        typeText(box, meanwhile);
    }
    if (meanwhile == QLatin1String("Oggi") || meanwhile == QLatin1String("Esc")) {
        QCOMPARE(harness.caption(), caption);
        QVERIFY(answered.elapsed() < 1000);
    }
    // A separate TextSearch on the same book path reports when the index exists, allowing up to 10
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(tivra::TextSearch(harness.bookPath()).isIndexed(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(harness.caption(), caption, 5000);
    QCOMPARE(listed(harness), found);
    // A 100 ms wait and a second check make sure no late search result replaces the caption once
    // it has settled, above all after Oggi or Esc.
    QTest::qWait(100);
    QCOMPARE(harness.caption(), caption);
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join('\n')));
}

// QTEST_MAIN provides main; the moc include is needed for the Q_OBJECT class declared in this
// .cpp.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
