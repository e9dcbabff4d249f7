// How Form1 is put together: every control, where it stands, how it looks.
#include "window/commandlabel.h"
#include "window/deadlinegrid.h"
#include "window/focusring.h"
#include "window/mainwindow.h"
#include "window/monthcalendar.h"
#include "window/twips.h"
#include "window/wholecharacters.h"

#include "data/datasource.h"
#include "printing/reportcomponent.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>

namespace tivra {

namespace {

// Makes a group box with its own font and colours, hidden until the caller shows it;
// autoFillBackground is what lets the Window colour fill the box instead of the parent showing
// through.
QGroupBox *frame(const QString &name, const QString &caption, quint32 back, quint32 fore, qreal points, QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    box->setFont(sansSerif(points, true));
    box->setAutoFillBackground(true);
    QPalette colours = box->palette();
    colours.setColor(QPalette::Window, bgr(back));
    colours.setColor(QPalette::WindowText, bgr(fore));
    box->setPalette(colours);
    box->setVisible(false);
    return box;
}

// Caption text sits at the top left of its geometry, bold at 8.25 points, in the same colour value
// used for the option text and the focus ring.
QLabel *captionLabel(const QString &name, const QString &caption, const QRect &geometry, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setFont(sansSerif(8.25, true));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, bgr(0x0000FFFF));
    label->setPalette(colours);
    label->setGeometry(geometry);
    return label;
}

// Every text box shares one bold 9.75-point font; callers add read-only state, length limits or
// validators.
QLineEdit *textBox(const QString &name, const QRect &geometry, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFont(sansSerif(9.75, true));
    box->setGeometry(geometry);
    return box;
}

// Both the Window and Button roles get the panel colour, and both text roles the caption colour,
// so the option keeps its colours whichever role the style paints with.
QRadioButton *option(const QString &name, const QString &caption, const QRect &geometry, QWidget *parent)
{
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    button->setFont(sansSerif(8.25, true));
    button->setAutoFillBackground(true);
    QPalette colours = button->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        colours.setColor(role, bgr(0x000000C0));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        colours.setColor(role, bgr(0x0000FFFF));
    button->setPalette(colours);
    button->setGeometry(geometry);
    return button;
}

QPushButton *pushButton(const QString &name, const QString &caption, const QRect &geometry, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setFont(sansSerif(9.75, true));
    // Without auto-default no button becomes one that Enter presses; Enter in the note box reaches
    // returnPressed, which the constructor connects to saveEntry.
    button->setAutoDefault(false);
    button->setGeometry(geometry);
    return button;
}

// A ring in yellow round the control with the focus: plain to see on the
// blue panel and on the options' dark red.
void ringFocus(QWidget *control, QStyle *style)
{
    // FocusRingStyle reads the Highlight role of the control it draws, so the style and this
    // palette entry work only together; one style object is shared by every ringed control.
    control->setStyle(style);
    QPalette colours = control->palette();
    colours.setColor(QPalette::Highlight, bgr(0x0000FFFF));
    control->setPalette(colours);
}

void styleCalendar(QCalendarWidget *calendar)
{
    // Italian locale and Monday first set the month and day names and the column order; the
    // minimum and maximum span years 1 to 9999 so navigation can reach any of them.
    calendar->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setMinimumDate(QDate(1, 1, 1));
    calendar->setMaximumDate(QDate(9999, 12, 31));
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(true);
    // Digits typed on the calendar would open a date box of its own.
    calendar->setDateEditEnabled(false);
    calendar->setFont(sansSerif(8.25, false));

    QPalette colours = calendar->palette();
    const QColor teal = bgr(0x00808000);
    colours.setColor(QPalette::Base, teal);
    colours.setColor(QPalette::AlternateBase, teal);
    colours.setColor(QPalette::Window, teal);
    colours.setColor(QPalette::Text, bgr(0x0000FFFF));
    colours.setColor(QPalette::Disabled, QPalette::Text, bgr(0x0000C0C0));
    colours.setColor(QPalette::Mid, calendar->palette().color(QPalette::Dark));
    calendar->setPalette(colours);

    // Day-name headers get their own colour and a larger bold font than the 8.25-point day
    // numbers.
    QTextCharFormat dayNames;
    dayNames.setForeground(bgr(0x0000FF00));
    dayNames.setFont(sansSerif(9.75, true));
    calendar->setHeaderTextFormat(dayNames);
    // Weekends look like every other day.
    calendar->setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
    calendar->setWeekdayTextFormat(Qt::Sunday, QTextCharFormat());

    // The navigation bar is found by Qt's internal object name; if no child has that name,
    // findChild returns null and the bar keeps its default look with no error.
    if (QWidget *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        bar->setStyleSheet(QStringLiteral("QWidget#qt_calendar_navigationbar { background-color: #d4d0c8; }"
                                          "QToolButton { color: #0000a0; background: transparent; border: none; }"
                                          "QToolButton:hover, QToolButton:pressed { background-color: #e8e4dc; }"));
        const QFont title = sansSerif(12, true);
        // Month and year buttons, also found by internal name, get the 12-point title font; either
        // one not found is skipped.
        for (const char *name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
            if (auto *button = bar->findChild<QToolButton *>(QLatin1String(name)))
                button->setFont(title);
        }
    }
}

} // namespace

// Creates every child of the window, places them in twips through px and twipRect, and ends by
// fixing the Tab order; the constructor calls it before connecting any signal, since every connect
// uses the pointers it fills.
void MainWindow::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tivra"));
    move(px(1875), px(2040));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, bgr(0x00404000));
    setPalette(colours);

    m_report = new ReportComponent(this);

    // This geometry lasts only until load, which widens the panel to 7710 twips.
    m_entryPanel = frame(QStringLiteral("Frame2"), QStringLiteral("Inserimento"), 0x00FF0000, 0x0000FF00, 8.25, this);
    m_entryPanel->setGeometry(twipRect(2790, 0, 6270, 3615));
    m_saveButton
        = pushButton(QStringLiteral("Command2"), QStringLiteral("Salva"), twipRect(270, 2745, 1005, 330), m_entryPanel);
    m_dateEdit = textBox(QStringLiteral("Text1"), twipRect(225, 675, 1230, 330), m_entryPanel);
    // Read-only: the date comes from the calendar through calendarPicked and openEntryPanel, and
    // saveEntry builds the key from this text.
    m_dateEdit->setReadOnly(true);
    m_noteEdit = textBox(QStringLiteral("Text2"), twipRect(225, 1305, 5865, 375), m_entryPanel);
    m_noteEdit->setMaxLength(kMaxNoteLength);
    m_noteEdit->setValidator(new WholeCharacterValidator(m_noteEdit));
    m_onceOption
        = option(QStringLiteral("Option3"), QStringLiteral("Una volta"), twipRect(270, 2070, 1590, 285), m_entryPanel);
    // With Once checked from the start, one of the three exclusive options is always checked, so
    // saveEntry always has a recurrence to build a key from.
    m_onceOption->setChecked(true);
    m_monthlyOption
        = option(QStringLiteral("Option2"), QStringLiteral("Mensile"), twipRect(2430, 2070, 1590, 285), m_entryPanel);
    m_annualOption
        = option(QStringLiteral("Option1"), QStringLiteral("Annuale"), twipRect(4500, 2070, 1590, 285), m_entryPanel);
    m_closeButton = pushButton(QStringLiteral("Command1"), QStringLiteral("Chiudi"), twipRect(5085, 2745, 1005, 330),
                               m_entryPanel);
    m_noteCaption
        = captionLabel(QStringLiteral("Label5"), QStringLiteral("Testo"), twipRect(225, 1080, 510, 240), m_entryPanel);
    m_dateCaption
        = captionLabel(QStringLiteral("Label2"), QStringLiteral("Data"), twipRect(225, 450, 510, 240), m_entryPanel);
    // Each caption names the box below it for assistive technology.
    m_noteCaption->setBuddy(m_noteEdit);
    m_dateCaption->setBuddy(m_dateEdit);
    m_dateEdit->setAccessibleDescription(QStringLiteral("Il giorno scelto nel calendario"));
    m_noteEdit->setAccessibleDescription(
        QStringLiteral("La nota della scadenza, al massimo 50 caratteri; Invio salva"));
    for (QRadioButton *button : {m_onceOption, m_monthlyOption, m_annualOption})
        button->setAccessibleDescription(QStringLiteral("Ricorrenza della scadenza"));
    m_saveButton->setAccessibleDescription(QStringLiteral("Salva la scadenza"));
    m_closeButton->setAccessibleDescription(QStringLiteral("Chiude l'inserimento"));
    // One style object serves all five controls; setStyle does not take ownership, so parenting it
    // to the window keeps it alive for as long as they are.
    auto *focusRing = new FocusRingStyle;
    focusRing->setParent(this);
    for (QWidget *control :
         std::initializer_list<QWidget *>{m_saveButton, m_closeButton, m_onceOption, m_monthlyOption, m_annualOption})
        ringFocus(control, focusRing);

    // Placeholder geometry: load calls placeListFrame, which sets the frame and the grid from
    // whether the find box is open.
    m_listFrame = frame(QStringLiteral("Frame1"), QString(), 0x00808000, 0x0000FFFF, 9.75, this);
    m_listFrame->setGeometry(twipRect(675, 5715, 4695, 735));
    m_grid = new DeadlineGrid(m_listFrame);
    m_grid->setGeometry(twipRect(90, 270, 7500, 3180));
    m_grid->setAccessibleName(QStringLiteral("Elenco delle scadenze"));
    m_grid->setAccessibleDescription(
        QStringLiteral("F2 corregge la cella, Canc cancella la scadenza, Invio mostra il suo giorno"));

    // The agenda stands in the grid's place while it is shown.
    m_agendaModel = new QStandardItemModel(this);
    // The agenda is a second table in the same frame; copying the grid's font, row height and
    // palette after the grid is made keeps rows the same size and colour in both.
    m_agendaView = new RingedTable(m_listFrame);
    m_agendaView->setObjectName(QStringLiteral("Agenda1"));
    m_agendaView->setModel(m_agendaModel);
    // Read-only, whole-row, single selection, and Tab leaves the table instead of moving between
    // cells.
    m_agendaView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_agendaView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_agendaView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_agendaView->setTabKeyNavigation(false);
    m_agendaView->setWordWrap(false);
    m_agendaView->horizontalHeader()->hide();
    m_agendaView->verticalHeader()->hide();
    m_agendaView->setFont(m_grid->font());
    m_agendaView->verticalHeader()->setDefaultSectionSize(m_grid->verticalHeader()->defaultSectionSize());
    m_agendaView->setPalette(m_grid->palette());
    m_agendaView->setAccessibleName(QStringLiteral("Agenda"));
    m_agendaView->setAccessibleDescription(QStringLiteral("Invio mostra il giorno della scadenza"));
    m_agendaView->hide();

    // Its recordsetChanged and currentKeyChanged signals are connected in the constructor, after
    // this function returns.
    m_dataSource = new DataSource(this);

    // The find box lies across the top of the right-hand area, kFindBoxTwips high; placeListFrame
    // pushes the list down by the same height while it shows.
    m_findEdit = textBox(QStringLiteral("Text3"), twipRect(2790, 0, 7710, kFindBoxTwips), this);
    // Same limit as a note, so the text of any note can be typed whole as a search.
    m_findEdit->setMaxLength(kMaxNoteLength);
    m_findEdit->setAccessibleName(QStringLiteral("Cerca"));
    m_findEdit->setAccessibleDescription(QStringLiteral("Cerca nel testo delle scadenze; Esc torna al giorno"));
    m_findEdit->setPlaceholderText(QStringLiteral("Cerca nel testo delle scadenze"));
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->hide();
    // Typing searches once the keys pause.
    m_findTimer = new QTimer(this);
    m_findTimer->setSingleShot(true);
    m_findTimer->setInterval(300);

    m_calendar = new MonthCalendar(this);
    m_calendar->setObjectName(QStringLiteral("Calendar1"));
    m_calendar->setGeometry(twipRect(0, 360, 2775, 2895));
    styleCalendar(m_calendar);
    // A fixed starting date; load moves the calendar to the environment's today.
    m_calendar->setSelectedDate(QDate(2001, 1, 15));

    // Each command label is reached by its click signal or its shortcut, never by Tab, since
    // setTabOrder takes away their focus.
    m_exitCommand = new CommandLabel(QStringLiteral("Label8"), QStringLiteral("Esc"), 0x00000000, 0x0000FFFF, 9.75,
                                     QStringLiteral("Uscita"), this);
    m_exitCommand->setGeometry(twipRect(2160, 3285, 615, 330));
    m_upcomingCommand = new CommandLabel(QStringLiteral("Label7"), QStringLiteral("Prossimi"), 0x0000FFFF, 0x00000000,
                                         9.75, QStringLiteral("Visualizza le prossime scadenze"), this);
    m_upcomingCommand->setGeometry(twipRect(990, 3285, 1155, 330));
    m_printCommand = new CommandLabel(QStringLiteral("Label6"), QStringLiteral("Stampa"), 0x00C000C0, 0x00FFFFFF, 9.75,
                                      QStringLiteral("Stampa tutte le scadenze"), this);
    m_printCommand->setGeometry(twipRect(0, 3285, 975, 330));
    m_deleteCommand = new CommandLabel(QStringLiteral("Label4"), QStringLiteral("Cancella"), 0x000000FF, 0x0000FFFF,
                                       8.25, QStringLiteral("Cancella il record corrente"), this);
    m_deleteCommand->setGeometry(twipRect(1890, 0, 885, 330));
    m_insertCommand = new CommandLabel(QStringLiteral("Label3"), QStringLiteral("Inserimento"), 0x0000C000, 0x00C00000,
                                       8.25, QStringLiteral("Inserimento nuove scadenze"), this);
    m_insertCommand->setGeometry(twipRect(720, 0, 1155, 330));
    m_todayCommand = new CommandLabel(QStringLiteral("Label1"), QStringLiteral("Oggi"), 0x00FF0000, 0x0000FFFF, 9.75,
                                      QStringLiteral("Data odierna"), this);
    m_todayCommand->setGeometry(twipRect(0, 0, 720, 330));

    // Where two controls overlap, the one made first lies on top.
    m_entryPanel->raise();
    for (QWidget *below : {static_cast<QWidget *>(m_dateCaption), static_cast<QWidget *>(m_noteCaption)})
        below->lower();

    setTabOrder();
}

// Chains the focusable controls in the order listed, calendar first and save button last; hidden
// ones, such as the agenda or a closed find box, are passed over by Qt's focus chain.
void MainWindow::setTabOrder()
{
    const QList<QWidget *> order
        = {m_calendar,      m_findEdit,   m_grid,     m_agendaView, m_closeButton, m_annualOption,
           m_monthlyOption, m_onceOption, m_noteEdit, m_dateEdit,   m_saveButton};
    // Each adjacent pair is linked, so the eleven controls need ten setTabOrder calls.
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order.at(i), order.at(i + 1));
    // Labels and frames never take the focus: commands are reached through their keys, and the
    // frames only hold other controls.
    for (QWidget *label : std::initializer_list<QWidget *>{m_todayCommand, m_insertCommand, m_deleteCommand,
                                                           m_printCommand, m_upcomingCommand, m_exitCommand,
                                                           m_dateCaption, m_noteCaption, m_listFrame, m_entryPanel})
        label->setFocusPolicy(Qt::NoFocus);
}

} // namespace tivra
