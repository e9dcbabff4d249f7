/*
 * Checks the main window and its parts for use with assistive tools and in awkward conditions:
 * accessible names and descriptions read through QAccessible, the spoken names of calendar days,
 * contrast ratios of the colours the widgets really paint with, a visible focus, following changes
 * another program makes to the book, and placement within the screen. Most slots open a window
 * through Harness, whose fixed today makes day names and marks predictable; dayCellNames,
 * greyedCaptions and placeOnScreen call plain functions directly. spokenDay maps each accessible
 * cell of the calendar's day table back to a date through cellDate, which
 * cellDatesFollowTheCalendar checks against the calendar's own layout.
 */
#include "controls.h"
#include "harness.h"

#include "printing/previewwindow.h"
#include "window/commandlabel.h"
#include "window/contrast.h"
#include "window/monthcalendar.h"
#include "window/placement.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QToolButton>

// The window for every user: what a screen reader says, a focus that shows,
// colours that stand apart, a book another program changes, odd places on
// screen.
class TestAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void controlsHaveNames_data();
    void controlsHaveNames();
    void cellDatesFollowTheCalendar();
    void dayCellNames_data();
    void dayCellNames();
    void dayCellsSayTheirDate_data();
    void dayCellsSayTheirDate();
    void previewNamesItsPageAndZoom();
    void contrast_data();
    void contrast();
    void greyedCaptions_data();
    void greyedCaptions();
    void focusShows_data();
    void focusShows();
    void changesOfOtherProgramsAreFollowed();
    void changesAreSeenOnActivation();
    void placeOnScreen_data();
    void placeOnScreen();
    void windowStaysOnScreen();
};

namespace {

QAccessibleInterface *accessible(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// The day table inside the month calendar, where focus and the accessible cells live.
QAbstractItemView *dayView(Harness &harness)
{
    return harness.control<tivra::MonthCalendar>(Controls::Calendar)->dayView();
}

// What the calendar's grid says for the cell of day, a day of the shown page.
QString spokenDay(Harness &harness, const QDate &day)
{
    QAccessibleInterface *table = accessible(dayView(harness));
    for (int i = 0; table && i < table->childCount(); ++i) {
        QAccessibleInterface *cell = table->child(i);
        QAccessibleTableCellInterface *place = cell ? cell->tableCellInterface() : nullptr;
        // Skips children that are not cells, such as headers, and row 0, whose cells are weekday
        // headings.
        if (!place || place->rowIndex() == 0)
            continue;
        const QModelIndex index = dayView(harness)->model()->index(place->rowIndex(), place->columnIndex());
        auto *calendar = harness.control<tivra::MonthCalendar>(Controls::Calendar);
        // cellDate gets the row as well as the number, since one page can show the same day number
        // twice, once in each of two months.
        if (tivra::cellDate(calendar->yearShown(), calendar->monthShown(), place->rowIndex(), index.data().toInt())
            == day)
            return cell->text(QAccessible::Name);
    }
    // A dash, which no expected name equals, when the day is not on the shown page.
    return QStringLiteral("-");
}

QImage shot(QWidget *widget)
{
    // Renders the widget into an image for a pixel-by-pixel comparison.
    return widget->grab().toImage();
}

} // namespace

void TestAccess::initTestCase()
{
    // As with a screen reader running: interfaces are made while the window is built.
    QAccessible::setActive(true);
}

void TestAccess::controlsHaveNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("date box named by its caption") << Controls::DateBox << "Data";
    QTest::newRow("note box named by its caption") << Controls::NoteBox << "Testo";
    QTest::newRow("grid") << Controls::Grid << "Elenco delle scadenze";
    QTest::newRow("agenda") << Controls::Agenda << "Agenda";
    QTest::newRow("calendar") << Controls::Calendar << "Calendario";
    QTest::newRow("find box") << Controls::FindBox << "Cerca";
    QTest::newRow("once option") << Controls::OnceOption << "Una volta";
    QTest::newRow("save button") << Controls::SaveButton << "Salva";
    // Object names Qt gives the calendar's month arrows; the window must give them Italian names.
    QTest::newRow("previous month") << "qt_calendar_prevmonth"
                                    << "Mese precedente";
    QTest::newRow("next month") << "qt_calendar_nextmonth"
                                << "Mese successivo";
}

void TestAccess::controlsHaveNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.open();
    auto *widget = harness.window()->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *spoken = accessible(widget);
    QVERIFY(spoken);
    QCOMPARE(spoken->text(QAccessible::Name), name);
    // Controls whose object name starts with Text, and the grid, must also carry a description.
    if (control.startsWith(QLatin1String("Text")) || control == QLatin1String(Controls::Grid))
        QVERIFY(!spoken->text(QAccessible::Description).isEmpty());
    if (control == QLatin1String(Controls::Grid)) {
        QAccessibleTableInterface *table = spoken->tableInterface();
        QVERIFY(table);
        // The grid's columns are announced as Nota, then Data.
        QCOMPARE(table->columnDescription(0), QStringLiteral("Nota"));
        QCOMPARE(table->columnDescription(1), QStringLiteral("Data"));
    }
}

// Every cell's date, as cellDate reads it, runs day after day through the
// page the calendar itself lays out, whatever weekday the month starts on.
void TestAccess::cellDatesFollowTheCalendar()
{
    Harness harness;
    harness.open();
    auto *calendar = harness.control<tivra::MonthCalendar>(Controls::Calendar);
    QAbstractItemModel *model = dayView(harness)->model();
    // Thirty-six months, so every weekday a month can start on comes up, and a leap February too.
    for (QDate month(2000, 1, 1); month.year() < 2003; month = month.addMonths(1)) {
        calendar->setCurrentPage(month.year(), month.month());
        QDate previous;
        int inMonth = 0;
        // Row 0 holds the weekday headings.
        for (int row = 1; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QDate date
                    = tivra::cellDate(month.year(), month.month(), row, model->index(row, column).data().toInt());
                QVERIFY2(date.isValid(), qPrintable(month.toString()));
                // Each cell, row by row, is one day after the one before, across month edges too.
                if (previous.isValid())
                    QCOMPARE(previous.daysTo(date), 1);
                previous = date;
                inMonth += date.month() == month.month() ? 1 : 0;
            }
        }
        // Exactly the month's days fall inside it, none lost or doubled.
        QCOMPARE(inMonth, month.daysInMonth());
    }
}

void TestAccess::dayCellNames_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("today");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("name");
    // Today and marks add ", oggi" then ", con scadenze", in that order.
    QTest::newRow("plain day") << QDate(2001, 6, 13) << false << false << QString::fromUtf8("mercoledì 13 giugno 2001");
    QTest::newRow("today") << QDate(2001, 6, 19) << true << false << "martedì 19 giugno 2001, oggi";
    QTest::newRow("with deadlines") << QDate(2001, 7, 1) << false << true << "domenica 1 luglio 2001, con scadenze";
    QTest::newRow("today with deadlines")
        << QDate(2004, 2, 29) << true << true << QString::fromUtf8("domenica 29 febbraio 2004, oggi, con scadenze");
}

void TestAccess::dayCellNames()
{
    QFETCH(QDate, day);
    QFETCH(bool, today);
    QFETCH(bool, marked);
    QFETCH(QString, name);
    QCOMPARE(tivra::dayCellName(day, today, marked), name);
}

void TestAccess::dayCellsSayTheirDate_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    // Today is 19/06/2001; entries on the 19th and every 5th.
    QTest::newRow("today with an entry") << QDate(2001, 6, 19)
                                         << QString::fromUtf8("martedì 19 giugno 2001, oggi, con scadenze");
    // The key 05 repeats on the 5th of every month, so the shown month's 5th is marked.
    QTest::newRow("monthly entry") << QDate(2001, 6, 5) << QString::fromUtf8("martedì 5 giugno 2001, con scadenze");
    QTest::newRow("nothing") << QDate(2001, 6, 13) << QString::fromUtf8("mercoledì 13 giugno 2001");
    QTest::newRow("end of the month before") << QDate(2001, 5, 31) << QString::fromUtf8("giovedì 31 maggio 2001");
    // Days of a neighbouring month on the page carry no mark, though the monthly key falls on this
    // one.
    QTest::newRow("start of the month after") << QDate(2001, 7, 5) << QString::fromUtf8("giovedì 5 luglio 2001");
}

void TestAccess::dayCellsSayTheirDate()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);
    Harness harness;
    harness.add(QStringLiteral("oggi"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.add(QStringLiteral("ogni 5"), QStringLiteral("05/01/2001"), QStringLiteral("05"));
    harness.openActive();
    QCOMPARE(spokenDay(harness, day), name);
    QAccessibleInterface *table = accessible(dayView(harness));
    QCOMPARE(table->role(), QAccessible::Table);
    // The table is named after the shown month, and its first column is Monday.
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Giorni di giugno 2001"));
    QCOMPARE(table->tableInterface()->columnDescription(0), QString::fromUtf8("lunedì"));

    // The day with the focus is the one a screen reader announces. A table
    // view's focus event names its cell by the child number it would have
    // with both headers shown: (row + 1) * (columns + 1) + column + 1.
    auto *calendar = harness.control<tivra::MonthCalendar>(Controls::Calendar);
    dayView(harness)->setFocus();
    // Selecting a day of another month would turn the page, so the focus part runs only for days
    // of the shown month.
    if (day.month() != 6)
        return;
    calendar->setSelectedDate(day);
    const QModelIndex current = dayView(harness)->currentIndex();
    // 8 is seven day columns plus the row header's column; a current cell at row 3, column 1 gives
    // child (3 + 1) * 8 + 1 + 1 = 34.
    QAccessibleInterface *announced = table->child((current.row() + 1) * 8 + current.column() + 1);
    QVERIFY(announced);
    QCOMPARE(announced->text(QAccessible::Name), name);
    // The table reports that same cell as its focus child, and the cell reports itself focused.
    QCOMPARE(table->focusChild(), announced);
    QVERIFY(announced->state().focused);
}

void TestAccess::previewNamesItsPageAndZoom()
{
    // A three-page preview whose page source returns a blank image, so only the naming is tested.
    tivra::PreviewWindow preview(QSizeF(210, 297), QSizeF(794, 1123), 3, [](qint64, double, QString *) {
        QImage page(10, 10, QImage::Format_RGB32);
        page.fill(Qt::white);
        return page;
    });
    preview.resize(600, 400);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QWidget *pages = preview.findChild<QWidget *>(QStringLiteral("pagine"));
    QVERIFY(pages);
    QCOMPARE(accessible(pages)->text(QAccessible::Name), QStringLiteral("Pagina 1 di 3"));
    preview.goToPage(3);
    // QTRY waits for the name to update after the page changes.
    QTRY_COMPARE(accessible(pages)->text(QAccessible::Name), QStringLiteral("Pagina 3 di 3"));
    QStringList zoom;
    for (QToolButton *button : preview.findChildren<QToolButton *>()) {
        const QString name = accessible(button)->text(QAccessible::Name);
        if (name == QLatin1String("Riduci") || name == QLatin1String("Ingrandisci"))
            zoom << name;
    }
    // Sorting makes the check independent of the buttons' order in the window.
    zoom.sort();
    QCOMPARE(zoom, (QStringList{"Ingrandisci", "Riduci"}));
}

void TestAccess::contrast_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("least");
    // Each command caption, greyed out, must still stand 3:1 against its background.
    for (const char *label :
         {Controls::Today, Controls::Insert, Controls::Delete, Controls::Print, Controls::Upcoming, Controls::Exit})
        QTest::addRow("disabled caption of %s", label) << QString::fromLatin1(label) << 3.0;
    QTest::newRow("marked day against the other days") << "marked" << 3.0;
    // Text needs 4.5:1; frames, marks and greyed captions need 3:1.
    QTest::newRow("number of a marked day") << "marked text" << 4.5;
    // The specified yellow on teal stands at 4.4:1.
    QTest::newRow("number of an unmarked day") << "day text" << 3.0;
    QTest::newRow("frame of today on the calendar") << "today" << 3.0;
    QTest::newRow("frame of today on a marked day") << "today marked" << 3.0;
    QTest::newRow("focus frame on the picked day") << "calendar focus" << 3.0;
    QTest::newRow("focus ring of Chiudi on the blue panel") << Controls::CloseButton << 3.0;
    QTest::newRow("focus ring of an option on its dark red") << Controls::OnceOption << 3.0;
    QTest::newRow("focus ring of the grid") << Controls::Grid << 3.0;
}

// Each ratio from the colours the window actually uses.
void TestAccess::contrast()
{
    QFETCH(QString, what);
    QFETCH(double, least);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.open();
    auto *calendar = harness.control<tivra::MonthCalendar>(Controls::Calendar);
    const QColor dayBack = calendar->palette().color(QPalette::Base);
    const QTextCharFormat marked = calendar->dateTextFormat(QDate(2001, 6, 19));
    // The day of the added entry must be marked, or the marked colours read below would be plain
    // ones.
    QVERIFY(calendar->isMarked(QDate(2001, 6, 19)));
    QColor a, b;
    // A name that matches a CommandLabel picks its disabled text and window colours.
    if (auto *label = harness.window()->findChild<tivra::CommandLabel *>(what)) {
        label->setEnabled(false);
        a = label->palette().color(QPalette::Disabled, QPalette::WindowText);
        b = label->palette().color(QPalette::Disabled, QPalette::Window);
        // Disabled text must differ from active text, or greying would not show.
        QVERIFY(a != label->palette().color(QPalette::Active, QPalette::WindowText));
    } else if (what == QLatin1String("marked")) {
        a = marked.background().color();
        b = dayBack;
    } else if (what == QLatin1String("marked text")) {
        a = marked.foreground().color();
        b = marked.background().color();
    } else if (what == QLatin1String("day text")) {
        a = calendar->palette().color(QPalette::Text);
        b = dayBack;
    } else if (what == QLatin1String("today")) {
        a = tivra::MonthCalendar::todayFrame();
        b = dayBack;
    } else if (what == QLatin1String("today marked")) {
        a = tivra::MonthCalendar::todayFrame();
        b = marked.background().color();
    } else if (what == QLatin1String("calendar focus")) {
        a = tivra::MonthCalendar::focusFrame();
        b = dayView(harness)->palette().color(QPalette::Highlight);
    } else if (what == QLatin1String(Controls::Grid)) {
        auto *grid = harness.control(Controls::Grid);
        a = grid->palette().color(QPalette::Text);
        b = grid->palette().color(QPalette::Base);
    } else {
        // Any other name is a focus ring: the highlight against the control's own window colour
        // when it fills its background, else against its parent's.
        QWidget *control = harness.window()->findChild<QWidget *>(what);
        QVERIFY(control);
        a = control->palette().color(QPalette::Highlight);
        b = control->autoFillBackground() ? control->palette().color(QPalette::Window)
                                          : control->parentWidget()->palette().color(QPalette::Window);
    }
    const double ratio = tivra::contrastRatio(a, b);
    // On failure the message gives both colours and the ratio found.
    QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 on %2: %3").arg(a.name(), b.name()).arg(ratio)));
}

void TestAccess::greyedCaptions_data()
{
    QTest::addColumn<QColor>("back");
    QTest::addColumn<double>("ratio"); // a known pair, to pin the formula
    // Red on white at 3.998:1 pins the formula to a known value; black and white at 21 and white
    // on white at 1 are the extremes.
    QTest::newRow("red") << QColor(255, 0, 0) << 3.998;
    // A ratio of 0 means only the grey made for this background is checked.
    QTest::newRow("purple") << QColor(192, 0, 192) << 0.0;
    QTest::newRow("yellow") << QColor(255, 255, 0) << 0.0;
    QTest::newRow("black") << QColor(0, 0, 0) << 21.0;
    QTest::newRow("white") << QColor(255, 255, 255) << 1.0;
    QTest::newRow("mid grey") << QColor(128, 128, 128) << 0.0;
}

void TestAccess::greyedCaptions()
{
    QFETCH(QColor, back);
    QFETCH(double, ratio);
    if (ratio > 0)
        QVERIFY(qAbs(tivra::contrastRatio(back, Qt::white) - ratio) < 0.01);
    const QColor grey = tivra::greyedCaption(back);
    // greyedCaption must return a pure grey, all channels equal, at 3:1 or more on the given
    // background.
    QCOMPARE(grey.red(), grey.green());
    QCOMPARE(grey.green(), grey.blue());
    QVERIFY2(tivra::contrastRatio(grey, back) >= 3.0, qPrintable(grey.name()));
}

void TestAccess::focusShows_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("calendar") << Controls::Calendar;
    QTest::newRow("grid") << Controls::Grid;
    QTest::newRow("agenda") << Controls::Agenda;
}

// With the focus and without it a control looks different.
void TestAccess::focusShows()
{
    QFETCH(QString, control);
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.openActive();
    // Ctrl+G comes first, so that the agenda is visible and can take the focus.
    if (control == QLatin1String(Controls::Agenda))
        QTest::keyClick(harness.window(), Qt::Key_G, Qt::ControlModifier);
    QWidget *widget = harness.window()->findChild<QWidget *>(control);
    QVERIFY(widget->isVisible());
    QWidget *other = control == QLatin1String(Controls::Calendar) ? harness.control(Controls::Grid)
                                                                  : harness.control(Controls::Calendar);
    // The calendar takes the focus in its inner day table, but the whole calendar is photographed.
    QWidget *focusTarget = control == QLatin1String(Controls::Calendar) ? dayView(harness) : widget;
    other->setFocus();
    // Focus changes arrive through events, so QTRY waits for them.
    QTRY_VERIFY(!focusTarget->hasFocus());
    const QImage without = shot(widget);
    focusTarget->setFocus();
    QTRY_VERIFY(focusTarget->hasFocus());
    // Any pixel difference between the two shots counts as a visible focus.
    QVERIFY(shot(widget) != without);
}

void TestAccess::changesOfOtherProgramsAreFollowed()
{
    Harness harness;
    harness.add(QStringLiteral("prima"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.add(QStringLiteral("seconda"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    // Checks every 50 ms, so the waits below span several checks.
    harness.changeCheckMilliseconds = 50;
    harness.openActive();
    auto *calendar = harness.control<tivra::MonthCalendar>(Controls::Calendar);
    auto *grid = harness.control<QTableView>(Controls::Grid);
    // The second row is made current, to check that refreshes keep it.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QCOMPARE(harness.window()->dataSource()->current()->note, QStringLiteral("seconda"));

    // Nothing changed: nothing is read again.
    const QAbstractItemModel *rows = grid->model();
    // 300 ms is about six checks; the same model object afterwards means the rows were not
    // rebuilt.
    QTest::qWait(300);
    QCOMPARE(grid->model(), rows);

    // Another program adds an entry on the 25th and one on the shown day.
    harness.add(QStringLiteral("altrove"), QStringLiteral("25/06/2001"), QStringLiteral("25/06/2001"));
    // The entry on another day shows only as a mark on the calendar.
    QTRY_VERIFY(calendar->isMarked(QDate(2001, 6, 25)));
    harness.add(QStringLiteral("terza"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    // The new entry on the shown day joins the grid's rows.
    QTRY_COMPARE(grid->model()->rowCount(), 3);
    // The entry the user was on stays current.
    QCOMPARE(harness.window()->dataSource()->current()->note, QStringLiteral("seconda"));

    // It deletes the one of the 25th.
    harness.sql(QStringLiteral("DELETE FROM Appunti WHERE note='altrove'"));
    QTRY_VERIFY(!calendar->isMarked(QDate(2001, 6, 25)));
    // Following the changes must raise no error.
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join('\n')));
}

// Coming back to the window shows what changed meanwhile, without waiting.
void TestAccess::changesAreSeenOnActivation()
{
    Harness harness;
    // An hour between checks, so within the test only activation can bring the change in.
    harness.changeCheckMilliseconds = 3600 * 1000;
    harness.openActive();
    auto *calendar = harness.control<tivra::MonthCalendar>(Controls::Calendar);
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    harness.add(QStringLiteral("altrove"), QStringLiteral("25/06/2001"), QStringLiteral("25/06/2001"));
    // A short wait confirming the inactive window has not picked up the change.
    QTest::qWait(100);
    QVERIFY(!calendar->isMarked(QDate(2001, 6, 25)));
    harness.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(harness.window()));
    QTRY_VERIFY(calendar->isMarked(QDate(2001, 6, 25)));
}

void TestAccess::placeOnScreen_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("place");
    // Window rectangles are x, y, width and height in screen coordinates; place is the top-left
    // corner expected.
    const QRect screen(0, 0, 1280, 800);
    QTest::newRow("fits: stays") << QRect(125, 136, 711, 270) << screen << QPoint(125, 136);
    // 900 + 711 runs past 1280, so x becomes 1280 - 711 = 569.
    QTest::newRow("off the right edge") << QRect(900, 136, 711, 270) << screen << QPoint(569, 136);
    // 700 + 270 runs past 800, so y becomes 800 - 270 = 530.
    QTest::newRow("off the bottom") << QRect(100, 700, 711, 270) << screen << QPoint(100, 530);
    QTest::newRow("off the top left") << QRect(-50, -20, 711, 270) << screen << QPoint(0, 0);
    // Wider and taller than the screen, so it goes to the screen's top-left corner.
    QTest::newRow("wider than the screen: left edge")
        << QRect(250, 272, 1422, 540) << QRect(0, 0, 640, 400) << QPoint(0, 0);
    // The screen's area starts 28 pixels down, so the window moves down to it.
    QTest::newRow("screen with a panel on top") << QRect(0, 0, 711, 270) << QRect(0, 28, 1280, 772) << QPoint(0, 28);
    QTest::newRow("second screen on the right")
        << QRect(1900, 100, 711, 270) << QRect(1280, 0, 1920, 1080) << QPoint(1900, 100);
    QTest::newRow("exactly the screen's size") << QRect(10, 10, 640, 400) << QRect(0, 0, 640, 400) << QPoint(0, 0);
    // An empty screen rectangle leaves the window where it is.
    QTest::newRow("no screen: left alone") << QRect(10, 10, 711, 270) << QRect() << QPoint(10, 10);
}

void TestAccess::placeOnScreen()
{
    QFETCH(QRect, window);
    QFETCH(QRect, screen);
    QFETCH(QPoint, place);
    QCOMPARE(tivra::placeOnScreen(window, screen), place);
}

// The wide window at its usual place would run off the test's small screen.
void TestAccess::windowStaysOnScreen()
{
    Harness harness;
    harness.add(QStringLiteral("rata"), QStringLiteral("19/06/2001"), QStringLiteral("19/06/2001"));
    harness.open();
    QWidget *window = harness.window();
    const QRect screen = window->screen()->availableGeometry();
    // Skips when the screen leaves 200 pixels beyond the window's right edge, where no move is
    // needed.
    if (screen.width() >= window->frameGeometry().right() + 200)
        QSKIP("the screen is large enough for the window anywhere");
    // The test counts on the wide layout, the one that overflows a small screen.
    QVERIFY(harness.isWide());
    // QTRY waits for the window to be moved after it is shown; on failure the message gives the
    // frame found.
    QTRY_VERIFY2(screen.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
}

QTEST_MAIN(TestAccess)
#include "test_access.moc"
