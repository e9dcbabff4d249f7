/*
 * Checks the main window's static layout and control behaviour after each test builds a fresh
 * Harness and calls open(). Row-driven tests pair a `_data` method, which fills QTest columns,
 * with a test that fetches one row at a time. Geometry is given in twips and divided by 15 to get
 * pixels. The rest covers the command labels' look, the focus chain, the entry panel's fields and
 * option buttons, and whether captions fit their labels.
 */
#include "controls.h"
#include "harness.h"

#include "window/twips.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

class TestLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void geometry_data();
    void geometry();
    void commandLabels_data();
    void commandLabels();
    void disabledLabelIgnoresClicks();
    void tabOrderStartsAtTheCalendar();
    void hiddenControlsAreNeverShown();
    void entryPanelControls();
    void captionsFitTheirLabels();
};

void TestLayout::initTestCase()
{
    // Runs once before every test, so each window built later asks for the first family and gets
    // the second; the font metrics that captionsFitTheirLabels measures depend on this
    // substitution.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

void TestLayout::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    // Each row is keyed by the control's object name, which geometry() then passes to findChild,
    // so a typo in a name shows up as a failed QVERIFY rather than a wrong rectangle.
    const auto row = [](const char *name, int left, int top, int width, int height) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(left, top, width, height);
    };
    row(Controls::Calendar, 0, 360, 2775, 2895);
    row(Controls::Today, 0, 0, 720, 330);
    row(Controls::Insert, 720, 0, 1155, 330);
    row(Controls::Delete, 1890, 0, 885, 330);
    // ListFrame and EntryPanel are given the same rectangle, so the two are expected to occupy one
    // area of the window.
    row(Controls::ListFrame, 2790, 0, 7710, 3615);
    row(Controls::Grid, 90, 270, 7500, 3180);
    row(Controls::EntryPanel, 2790, 0, 7710, 3615);
    row(Controls::CloseButton, 5085, 2745, 1005, 330);
    row(Controls::AnnualOption, 4500, 2070, 1590, 285);
    row(Controls::MonthlyOption, 2430, 2070, 1590, 285);
    row(Controls::OnceOption, 270, 2070, 1590, 285);
    row(Controls::DateCaption, 225, 450, 510, 240);
    row(Controls::NoteBox, 225, 1305, 5865, 375);
    row(Controls::NoteCaption, 225, 1080, 510, 240);
    row(Controls::DateBox, 225, 675, 1230, 330);
    row(Controls::SaveButton, 270, 2745, 1005, 330);
    row(Controls::Print, 0, 3285, 975, 330);
    row(Controls::Upcoming, 990, 3285, 1155, 330);
    row(Controls::Exit, 2160, 3285, 615, 330);
}

void TestLayout::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    Harness harness;
    harness.open();
    QWidget *widget = harness.window()->findChild<QWidget *>(name);
    QVERIFY(widget);
    // Twips become pixels by integer division by 15; the calendar's (0, 360, 2775, 2895) becomes
    // (0, 24, 185, 193). geometry() is relative to the parent widget, so a control inside a frame
    // is checked at its offset within that frame, e.g. the grid's (90, 270) becomes (6, 18).
    QCOMPARE(widget->geometry(), QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
}

void TestLayout::commandLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QColor>("back");
    QTest::addColumn<QColor>("fore");
    QTest::addColumn<qreal>("points");
    QTest::newRow("Oggi") << Controls::Today << "Oggi"
                          << "Data odierna" << QColor(Qt::blue) << QColor(Qt::yellow) << 9.75;
    QTest::newRow("Inserimento") << Controls::Insert << "Inserimento"
                                 << "Inserimento nuove scadenze" << QColor(0, 0xc0, 0) << QColor(0, 0, 0xc0) << 8.25;
    QTest::newRow("Cancella") << Controls::Delete << "Cancella"
                              << "Cancella il record corrente" << QColor(Qt::red) << QColor(Qt::yellow) << 8.25;
    QTest::newRow("Stampa") << Controls::Print << "Stampa"
                            << "Stampa tutte le scadenze" << QColor(0xc0, 0, 0xc0) << QColor(Qt::white) << 9.75;
    QTest::newRow("Prossimi") << Controls::Upcoming << "Prossimi"
                              << "Visualizza le prossime scadenze" << QColor(Qt::yellow) << QColor(Qt::black) << 9.75;
    QTest::newRow("Esc") << Controls::Exit << "Esc"
                         << "Uscita" << QColor(Qt::black) << QColor(Qt::yellow) << 9.75;
}

void TestLayout::commandLabels()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tooltip);
    QFETCH(QColor, back);
    QFETCH(QColor, fore);
    QFETCH(qreal, points);
    Harness harness;
    harness.open();
    auto *label = harness.window()->findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->toolTip(), tooltip);
    QCOMPARE(label->palette().color(QPalette::Window), back);
    QCOMPARE(label->palette().color(QPalette::WindowText), fore);
    // QCOMPARE on qreal values uses a fuzzy comparison, so 9.75 and 8.25 match the point size
    // without an exact float test.
    QCOMPARE(label->font().pointSizeF(), points);
    QVERIFY(label->font().bold());
    QCOMPARE(label->frameShape(), QFrame::Box);
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    // No '&' means the caption carries no mnemonic marker, which would otherwise be shown or
    // consume a character.
    QVERIFY(!label->text().contains(QLatin1Char('&')));
}

void TestLayout::disabledLabelIgnoresClicks()
{
    Harness harness;
    harness.add(QStringLiteral("bollo"), QStringLiteral("19/06/2001"), QStringLiteral("19"));
    harness.open();
    // Insert comes first so that Delete is already disabled when it is clicked; the entry added
    // above gives Delete a record it could act on if the click got through.
    harness.click(Controls::Insert);
    harness.click(Controls::Delete);
    // An empty questions list shows that the click on the disabled label never reached the delete
    // confirmation.
    QVERIFY(harness.questions.isEmpty());
    auto *label = harness.control<QLabel>(Controls::Delete);
    QVERIFY(!label->isEnabled());
    // The disabled text colour must differ from the active one, or a disabled label would look the
    // same as an enabled one.
    QVERIFY(label->palette().color(QPalette::Disabled, QPalette::WindowText)
            != label->palette().color(QPalette::Active, QPalette::WindowText));
}

void TestLayout::tabOrderStartsAtTheCalendar()
{
    Harness harness;
    harness.open();
    const QStringList named
        = {Controls::Calendar,      Controls::Grid,        Controls::CloseButton, Controls::AnnualOption,
           Controls::MonthlyOption, Controls::OnceOption,  Controls::NoteBox,     Controls::DateBox,
           Controls::SaveButton,    Controls::Today,       Controls::Insert,      Controls::Delete,
           Controls::Print,         Controls::Upcoming,    Controls::Exit,        Controls::ListFrame,
           Controls::EntryPanel,    Controls::DateCaption, Controls::NoteCaption};
    QWidget *start = harness.control(Controls::Calendar);
    QStringList chain;
    // The walk starts after the calendar and stops when the chain wraps back to it, so each widget
    // is visited once. Only named controls with tab focus are kept; the labels, frames and
    // captions in the list are absent from the expected chain, so they must not take tab focus.
    for (QWidget *w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
        if (named.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus))
            chain << w->objectName();
    }
    QCOMPARE(chain,
             (QStringList{Controls::Grid, Controls::CloseButton, Controls::AnnualOption, Controls::MonthlyOption,
                          Controls::OnceOption, Controls::NoteBox, Controls::DateBox, Controls::SaveButton}));
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    // QCalendarWidget holds child widgets, so initial focus may sit on one of them rather than on
    // the calendar itself.
    QVERIFY2(focus == start || start->isAncestorOf(focus), qPrintable(focus->objectName()));
}

void TestLayout::hiddenControlsAreNeverShown()
{
    Harness harness;
    harness.open();
    const QRect client = harness.window()->rect();
    for (QWidget *child : harness.window()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Only visible direct children are checked; a hidden control may lie outside the client
        // rectangle.
        if (child->isVisible())
            QVERIFY2(client.contains(child->geometry()), qPrintable(child->objectName()));
    }
    // 3660 twips give 244 pixels; the lowest rows, such as Print at 219 plus 22 and the list frame
    // at 0 plus 241, end at 241 and fit.
    QCOMPARE(harness.window()->height(), 3660 / 15);
}

void TestLayout::entryPanelControls()
{
    Harness harness;
    harness.open();
    harness.click(Controls::Insert);
    auto *text1 = harness.control<QLineEdit>(Controls::DateBox);
    auto *text2 = harness.control<QLineEdit>(Controls::NoteBox);
    // The date box is read-only but still reachable by Tab, and typing into it leaves its text as
    // it was.
    QVERIFY(text1->isReadOnly());
    QVERIFY(text1->focusPolicy() & Qt::TabFocus);
    const QString date = text1->text();
    text1->setFocus();
    QTest::keyClicks(text1, QStringLiteral("abc"));
    QCOMPARE(text1->text(), date);

    text2->setFocus();
    QTest::keyClicks(text2, QString(60, QLatin1Char('x')));
    // Sixty typed characters are cut to fifty, so the note box holds at most fifty.
    QCOMPARE(text2->text().size(), 50);
    text2->clear();
    QGuiApplication::clipboard()->setText(QString(60, QLatin1Char('y')));
    // Pasting sixty characters is cut to fifty as well, so the limit applies to pasted text and
    // not only to typed text.
    text2->paste();
    QCOMPARE(text2->text(), QString(50, QLatin1Char('y')));

    // The single-occurrence option is checked by default; clicking the monthly option must clear
    // it and leave the annual one unchecked, so the three behave as one exclusive group.
    QVERIFY(harness.control<QRadioButton>(Controls::OnceOption)->isChecked());
    harness.click(Controls::MonthlyOption);
    QVERIFY(harness.control<QRadioButton>(Controls::MonthlyOption)->isChecked());
    QVERIFY(!harness.control<QRadioButton>(Controls::OnceOption)->isChecked());
    QVERIFY(!harness.control<QRadioButton>(Controls::AnnualOption)->isChecked());
    QCOMPARE(harness.control<QGroupBox>(Controls::EntryPanel)->title(), QStringLiteral("Inserimento"));
}

void TestLayout::captionsFitTheirLabels()
{
    Harness harness;
    harness.open();
    for (QLabel *label : harness.window()->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || !label->objectName().startsWith(QLatin1String("Label")))
            continue;
        // The width needed is the text's advance plus the frame on both sides, e.g. 60 pixels of
        // text in a frame 1 pixel wide needs 62; only non-empty labels whose object name starts
        // with "Label" are checked.
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->frameWidth();
        QVERIFY2(needed <= label->width(), qPrintable(label->objectName()));
    }
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
