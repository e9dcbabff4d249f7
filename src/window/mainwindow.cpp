/*
 * Runs the window: a calendar pick, Today, Upcoming and the find box each build a Filter that
 * showList hands to DataSource, and recordsetChanged delivers the row set that bindGrid attaches
 * to the grid. WindowState holds the current view, the entry mode and the keys of the selected
 * date; searchAgain reads it to repeat whichever view is showing after a row changed elsewhere.
 * markDays keeps the calendar's bold days in step with the book after saves, deletes, cell edits
 * and month changes. Errors come back as Error values and reach the user through the environment's
 * showError.
 */
#include "window/mainwindow.h"

#include "data/datafolder.h"
#include "data/datasource.h"
#include "data/deadline.h"
#include "data/filters.h"
#include "data/occurrences.h"
#include "data/rowset.h"
#include "data/store.h"
#include "data/textsearch.h"
#include "printing/reportcomponent.h"
#include "printing/reportdefinition.h"
#include "window/commandlabel.h"
#include "window/deadlinegrid.h"
#include "window/twips.h"

#include "data/error.h"
#include <QCalendarWidget>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTimer>

namespace tivra {

namespace {

// The hourglass for as long as it lives.
class BusyPointer {
public:
    // Scoping an instance in a block, as showList and searchText do, ends the hourglass before any
    // error box appears.
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

// The first n characters, without cutting a character in two.
QString leftWhole(const QString &text, int n)
{
    // Steps back one place when the cut would fall inside a surrogate pair: with a four-byte
    // character at indices 2 and 3 and n = 3, index 2 holds the high surrogate, so n becomes 2 and
    // two characters are kept.
    if (text.size() > n && n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

} // namespace

// The window starts wide; the keys come last, after every control and connection exists.
MainWindow::MainWindow(WindowEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    buildControls();
    setWide(true);

    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &MainWindow::onCalendarSelectionChanged);
    connect(m_calendar, &QCalendarWidget::clicked, this, &MainWindow::onCalendarClicked);
    connect(m_todayCommand, &CommandLabel::clicked, this, &MainWindow::goToToday);
    connect(m_insertCommand, &CommandLabel::clicked, this, &MainWindow::openEntryPanel);
    connect(m_deleteCommand, &CommandLabel::clicked, this, &MainWindow::deleteCurrent);
    connect(m_printCommand, &CommandLabel::clicked, this, &MainWindow::print);
    connect(m_upcomingCommand, &CommandLabel::clicked, this, &MainWindow::showUpcoming);
    connect(m_exitCommand, &CommandLabel::clicked, this, &QWidget::close);
    connect(m_saveButton, &QPushButton::clicked, this, &MainWindow::saveEntry);
    connect(m_closeButton, &QPushButton::clicked, this, &MainWindow::closeEntryPanel);
    connect(m_dataSource, &DataSource::recordsetChanged, this, &MainWindow::bindGrid);
    connect(m_dataSource, &DataSource::currentKeyChanged, this, &MainWindow::updateCaption);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &MainWindow::markDays);
    connect(m_noteEdit, &QLineEdit::returnPressed, this, &MainWindow::saveEntry);
    connect(m_findEdit, &QLineEdit::textEdited, this, &MainWindow::findEdited);
    connect(m_findEdit, &QLineEdit::returnPressed, this, &MainWindow::searchText);
    connect(m_findTimer, &QTimer::timeout, this, &MainWindow::searchText);
    buildKeys();
}

MainWindow::~MainWindow() = default;

// Returns false, after showing the error, when the data folder cannot be entered or the data
// source fails to open; a failed default report definition is shown but does not stop loading.
bool MainWindow::load()
{
    m_state.viewMode = ViewMode::Day;
    m_state.entryMode = EntryMode::Closed;
    // Entering the folder changes the current folder, which a relative path depends on.
    m_environment.dataFolder = absoluteFolder(m_environment.dataFolder);
    if (const Error error = enterDataFolder(m_environment.dataFolder); error.isError()) {
        m_environment.showError(this, error.text());
        return false;
    }
    if (const Error error = writeDefaultDefinition(m_environment.dataFolder); error.isError())
        m_environment.showError(this, error.text());
    // The calendar moves to today before the data source opens; markDays at the end marks the
    // month once the book can be read.
    setCalendarDate(m_environment.today());
    m_dataSource->setDatabaseName(databaseFile(m_environment.dataFolder));
    m_dataSource->setRecordSource(QString::fromLatin1(kTableName));
    if (const Error error = m_dataSource->open(); error.isError()) {
        m_environment.showError(this, error.text());
        return false;
    }
    // Left behind by another program, a half index would refuse every write.
    textSearch()->repair();
    placeListFrame();
    m_entryPanel->setGeometry(twipRect(2790, 0, 7710, 3615));
    searchPickedDay();
    markDays();
    m_calendar->setFocus();
    return true;
}

void MainWindow::showDay(const QDate &day)
{
    setCalendarDate(day);
    calendarPicked();
}

void MainWindow::reloadEntries()
{
    // While the entry panel is open the list is hidden and left alone; otherwise an edit in
    // progress is written first so the requery cannot drop it.
    if (m_state.entryMode != EntryMode::Closed)
        return;
    m_grid->commitEdit();
    searchAgain();
}

void MainWindow::storeSelectedDate()
{
    m_state.selectedDate = m_calendar->selectedDate();
    m_state.monthlyKey = monthlyKey(dateText(m_calendar->selectedDate()));
    m_state.annualKey = annualKey(dateText(m_calendar->selectedDate()));
}

void MainWindow::searchPickedDay()
{
    storeSelectedDate();
    // A failed search has already shown its error and hidden the list, so the width stays as it
    // was; otherwise the window is wide only when the list has something to show.
    if (!showList(dayFilter(dateText(m_state.selectedDate), m_state.monthlyKey, m_state.annualKey)))
        return;
    setWide(m_listFrame->isVisibleTo(this));
}

void MainWindow::calendarPicked()
{
    endSearch();
    m_state.viewMode = ViewMode::Day;
    // With the entry panel open only the date box follows the calendar; the list is searched again
    // when the panel closes.
    if (m_state.entryMode == EntryMode::Closed)
        searchPickedDay();
    m_dateEdit->setText(dateText(m_calendar->selectedDate()));
}

void MainWindow::goToToday()
{
    endSearch();
    setCalendarDate(m_environment.today());
    searchPickedDay();
}

void MainWindow::openEntryPanel()
{
    endSearch();
    setWide(true);
    // Delete, print and upcoming stay disabled while entering; the list frame gives way to the
    // panel.
    setCommandsEnabled(false);
    m_state.entryMode = EntryMode::Open;
    m_listFrame->hide();
    m_entryPanel->show();
    m_dateEdit->setText(dateText(m_calendar->selectedDate()));
}

void MainWindow::saveEntry()
{
    if (m_noteEdit->text().isEmpty())
        return;
    QString key;
    if (m_annualOption->isChecked())
        key = keyFor(Recurrence::Annual, m_dateEdit->text());
    if (m_monthlyOption->isChecked())
        key = keyFor(Recurrence::Monthly, m_dateEdit->text());
    if (m_onceOption->isChecked())
        key = keyFor(Recurrence::Once, m_dateEdit->text());
    // After a failed add the note stays in the box so nothing typed is lost; after success the box
    // empties for the next entry and the calendar marks are refreshed.
    if (const Error error = m_dataSource->addNew(m_noteEdit->text(), m_dateEdit->text(), key); error.isError()) {
        fail(QStringLiteral("La scadenza non è stata salvata."), error);
        return;
    }
    m_noteEdit->clear();
    markDays();
}

void MainWindow::closeEntryPanel()
{
    setWide(false);
    m_entryPanel->hide();
    m_listFrame->show();
    m_noteEdit->clear();
    // The picked day is searched again so an entry saved in the panel appears in the list.
    searchPickedDay();
    m_state.entryMode = EntryMode::Closed;
    setCommandsEnabled(true);
}

void MainWindow::deleteCurrent()
{
    // An edit in progress is written before the current row is read, so the prompt shows the note
    // as typed; no row, or a row with an empty note, is not deleted.
    m_grid->commitEdit();
    const Deadline *row = m_dataSource->current();
    if (!row || row->note.isEmpty())
        return;
    const QString prompt = QStringLiteral("Cancellare il record...") + leftWhole(row->note, 30);
    if (!m_environment.confirm(this, QStringLiteral("Attenzione"), prompt))
        return;
    if (const Error error = m_dataSource->deleteCurrent(); error.isError()) {
        fail(QStringLiteral("La scadenza non è stata cancellata."), error);
        // When the row changed elsewhere, the view is read again so the list shows the book as it
        // is now.
        if (error.is(Error::Kind::ChangedElsewhere))
            searchAgain();
        return;
    }
    markDays();
    if (m_state.viewMode == ViewMode::Search) {
        // The count is lowered only when it is exact; above kSearchCountCap the caption says more
        // than the cap, which stays true after one delete.
        if (m_foundCount <= kSearchCountCap)
            --m_foundCount;
        const Deadline *current = m_dataSource->current();
        updateCaption(current ? current->ricorre : QString());
    }
}

void MainWindow::searchAgain()
{
    if (m_state.viewMode == ViewMode::Upcoming)
        showUpcoming();
    else if (m_state.viewMode == ViewMode::Search)
        searchText();
    else
        searchPickedDay();
}

void MainWindow::showUpcoming()
{
    // Any search ends first, the window narrows, and it widens again only if the upcoming list has
    // rows; the selected date's keys are stored because classifyKey still compares against them.
    endSearch();
    setWide(false);
    m_state.viewMode = ViewMode::Upcoming;
    storeSelectedDate();
    m_state.todayLiteral = todayLiteral(dateText(m_environment.today()));
    if (showList(upcomingFilter(m_environment.today())) && m_listFrame->isVisibleTo(this))
        setWide(true);
}

void MainWindow::print()
{
    // The report gets the same clock as the window, so a test's today reaches the printout too.
    m_report->setClock(m_environment.today);
    const Error error = m_report->print(definitionFile(m_environment.dataFolder), QRect(15, 50, 600, 400));
    if (error.isError() && !error.is(Error::Kind::Cancelled))
        m_environment.showError(this, error.text());
}

// Called with the current row's key. In the search view an empty key or missing row still sets the
// count caption, for example "Cerca: «x» – nessuna scadenza"; in the other views the title is left
// as it was.
void MainWindow::updateCaption(const QString &key)
{
    const Deadline *row = m_dataSource->current();
    if (m_state.viewMode == ViewMode::Search && (key.isEmpty() || !row)) {
        m_listFrame->setTitle(searchCaption());
        return;
    }
    if (key.isEmpty() || !row)
        return;
    // Day view names the selected date, upcoming view the row's own date, search view the search;
    // classifyKey then adds "( Mensile )" or "( Annuale )" when the row's key recurs.
    QString caption = m_state.viewMode == ViewMode::Day
        ? QStringLiteral("Scadenze del ") + dateText(m_state.selectedDate)
        : m_state.viewMode == ViewMode::Upcoming ? QStringLiteral("Prossimi impegni : ") + shownDate(row->data)
                                                 : searchCaption();
    switch (classifyKey(row->ricorre, m_state.viewMode, m_state.monthlyKey, m_state.annualKey)) {
    case KeyKind::Monthly:
        caption += QStringLiteral("  ( Mensile )");
        break;
    case KeyKind::Annual:
        caption += QStringLiteral("  ( Annuale )");
        break;
    case KeyKind::Plain:
        break;
    }
    m_listFrame->setTitle(caption);
}

bool MainWindow::showList(const Filter &filter)
{
    // The search replaces the rows being edited, so an open edit is written first. The frame shows
    // only when the current row has a note, so an empty result hides the list.
    m_grid->commitEdit();
    Error error;
    {
        BusyPointer busy;
        error = m_dataSource->search(filter);
    }
    if (error.isError()) {
        m_listFrame->hide();
        fail(QStringLiteral("Impossibile leggere le scadenze."), error);
        return false;
    }
    // Upcoming entries and search results come from many days: their date shows.
    const bool upcoming = m_state.viewMode != ViewMode::Day;
    // Widths in twips: 7000 for the note alone in the day view, 6000 beside the 1200-wide date
    // column otherwise; the key column is always hidden.
    m_grid->setColumnWidth(RowSet::NoteColumn, px(upcoming ? 6000 : 7000));
    m_grid->setColumnWidth(RowSet::DateColumn, px(1200));
    m_grid->setColumnHidden(RowSet::DateColumn, !upcoming);
    m_grid->setColumnHidden(RowSet::KeyColumn, true);
    const Deadline *row = m_dataSource->current();
    m_listFrame->setVisible(row && !row->note.isEmpty());
    return true;
}

void MainWindow::setCommandsEnabled(bool enabled)
{
    for (CommandLabel *command : {m_deleteCommand, m_printCommand, m_upcomingCommand})
        command->setEnabled(enabled);
}

void MainWindow::setWide(bool wide)
{
    // The find box stands above the list: while it is open the window stays wide.
    const QSize size(px(wide || isSearchOpen() ? kWideClientTwips : kNarrowClientTwips), px(kClientHeightTwips));
    // setFixedSize runs only when the size really changes, so a repeated setWide(true) leaves the
    // window untouched.
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
}

void MainWindow::setCalendarDate(const QDate &date)
{
    // Signals are blocked so setting the date does not run calendarPicked through
    // selectionChanged; currentPageChanged is blocked as well, so markDays is called by hand when
    // the month shown changed.
    const bool samePage = m_calendar->yearShown() == date.year() && m_calendar->monthShown() == date.month();
    {
        const QSignalBlocker quiet(m_calendar);
        m_calendar->setSelectedDate(date);
        m_calendar->setCurrentPage(date.year(), date.month());
    }
    if (!samePage)
        markDays();
}

void MainWindow::bindGrid(RowSet *rows)
{
    // A null row set leaves the grid empty with no connections. Otherwise the grid and the row set
    // follow each other's current row, and the check that the row differs stops the two signals
    // from calling each other in a loop.
    m_grid->setModel(rows);
    if (!rows)
        return;
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, rows,
            [rows](const QModelIndex &current) { rows->setCurrentRow(current.row()); });
    connect(rows, &RowSet::currentRowChanged, m_grid, [this, rows](int row) {
        if (row >= 0 && m_grid->currentIndex().row() != row)
            m_grid->setCurrentIndex(
                rows->index(row, m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0));
    });
    connect(rows, &RowSet::writeFailed, this, [this](const Error &error) {
        fail(QStringLiteral("La correzione non è stata salvata."), error);
        // The grid is still closing its editor on the row set: the list is
        // read again once that is done.
        if (error.is(Error::Kind::ChangedElsewhere))
            QTimer::singleShot(0, this, &MainWindow::searchAgain);
    });
    connect(rows, &RowSet::dataChanged, this, &MainWindow::markDays);
    connect(rows, &RowSet::readFailed, this,
            [this](const Error &error) { fail(QStringLiteral("Impossibile leggere altre scadenze."), error); });
    if (rows->currentRow() >= 0)
        m_grid->setCurrentIndex(rows->index(rows->currentRow(), RowSet::NoteColumn));
}

void MainWindow::fail(const QString &what, const Error &error)
{
    m_environment.showError(this, what + QLatin1Char('\n') + error.text());
}

// Every day of the shown month on which the day view lists an entry is drawn
// bold and in white: told apart by weight as well as by colour.
void MainWindow::markDays()
{
    Store *store = m_dataSource->store();
    if (!store)
        return;
    // Covers the first to the last day of the month shown; for February 2024 that is the 1st to
    // the 29th.
    const QDate first(m_calendar->yearShown(), m_calendar->monthShown(), 1);
    QList<QDate> days;
    const Error error = daysWithEntries(*store, first, first.addMonths(1).addDays(-1), &days);
    // The calendar repaints whenever its formats change: left alone when the
    // marks stay the same.
    if (!error.isError() && days == m_markedDays)
        return;
    // A null date clears every date format at once before the new marks are set; on error the
    // cached days are emptied so the next call redraws.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    m_markedDays = days;
    if (error.isError()) {
        m_markedDays.clear();
        fail(QStringLiteral("Impossibile segnare i giorni con scadenze."), error);
        return;
    }
    QTextCharFormat marked;
    marked.setFontWeight(QFont::Bold);
    marked.setForeground(QColor(Qt::white));
    for (const QDate &day : std::as_const(days))
        m_calendar->setDateTextFormat(day, marked);
}

void MainWindow::placeListFrame()
{
    const int top = isSearchOpen() ? kFindBoxTwips : 0;
    m_listFrame->setGeometry(twipRect(2790, top, 7710, 3615 - top));
    m_grid->setGeometry(twipRect(90, 270, 7500, 3180 - top));
}

// The search object is made on first use and again whenever the database file name changes, so it
// always matches the open book.
TextSearch *MainWindow::textSearch()
{
    if (!m_textSearch || m_textPath != m_dataSource->databaseName()) {
        m_textSearch = std::make_unique<TextSearch>(m_dataSource->databaseName());
        m_textPath = m_dataSource->databaseName();
    }
    return m_textSearch.get();
}

bool MainWindow::isSearchOpen() const
{
    return m_findEdit->isVisibleTo(this);
}

// Ignored while the entry panel is open. On first opening the list moves down under the box and
// the window widens; every call then focuses the box and selects its text so typing replaces it.
void MainWindow::openSearch()
{
    if (m_state.entryMode == EntryMode::Open)
        return;
    if (!isSearchOpen()) {
        m_findEdit->show();
        placeListFrame();
        setWide(true);
    }
    m_findEdit->setFocus(Qt::ShortcutFocusReason);
    m_findEdit->selectAll();
}

void MainWindow::findEdited(const QString &text)
{
    if (!text.isEmpty()) {
        m_findTimer->start();
        return;
    }
    // An emptied field shows the picked day again and stays open.
    m_findTimer->stop();
    if (m_state.viewMode == ViewMode::Search) {
        m_state.viewMode = ViewMode::Day;
        m_state.searchText.clear();
        searchPickedDay();
    }
}

void MainWindow::searchText()
{
    m_findTimer->stop();
    const QString text = m_findEdit->text();
    if (text.isEmpty() || !isSearchOpen())
        return;
    // The title is repainted at once so the notice shows before the index is built, which blocks
    // the window.
    if (text.toUcs4().size() >= TextSearch::kIndexedLength && !textSearch()->isIndexed()) {
        // Making the index of a large book takes a while: say so first.
        m_listFrame->setTitle(QStringLiteral("Preparazione dell'indice di ricerca..."));
        m_listFrame->show();
        m_listFrame->repaint();
    }
    Filter filter;
    qint64 found = 0;
    Error error;
    {
        // The first search of a large book makes its index first.
        BusyPointer busy;
        filter = textSearch()->filterFor(text);
        // Counting stops at the cap plus one: a result above the cap shows that there are more
        // than kSearchCountCap without counting them all.
        error = textSearch()->count(filter, kSearchCountCap + 1, &found);
    }
    if (error.isError()) {
        fail(QStringLiteral("Impossibile cercare le scadenze."), error);
        return;
    }
    // The state is saved so a failed list read leaves the previous view and count in place.
    const WindowState before = m_state;
    const qint64 countBefore = m_foundCount;
    m_state.viewMode = ViewMode::Search;
    m_state.searchText = text;
    m_foundCount = found;
    if (!showList(filter)) {
        m_state = before;
        m_foundCount = countBefore;
        return;
    }
    m_listFrame->show();
    setWide(true);
}

// With text "tassa" and 3 found the caption reads "Cerca: «tassa» – 3 scadenze"; above the cap it
// says "più di" the cap.
QString MainWindow::searchCaption() const
{
    QString count;
    if (m_foundCount == 0)
        count = QStringLiteral("nessuna scadenza");
    else if (m_foundCount == 1)
        count = QStringLiteral("1 scadenza");
    else if (m_foundCount > kSearchCountCap)
        count = QStringLiteral("più di %1 scadenze").arg(kSearchCountCap);
    else
        count = QStringLiteral("%1 scadenze").arg(m_foundCount);
    return QStringLiteral("Cerca: «%1» – %2").arg(m_state.searchText, count);
}

// Hides the find box; search results give way to the picked day's list.
void MainWindow::endSearch()
{
    if (!isSearchOpen())
        return;
    m_findTimer->stop();
    m_findEdit->hide();
    placeListFrame();
    if (m_state.viewMode == ViewMode::Search)
        m_state.viewMode = ViewMode::Day;
    m_state.searchText.clear();
}

void MainWindow::closeSearch()
{
    // Unlike endSearch this always returns to the day view and shows its list, then puts the focus
    // back on the calendar.
    endSearch();
    m_state.viewMode = ViewMode::Day;
    searchPickedDay();
    m_calendar->setFocus(Qt::OtherFocusReason);
}

void MainWindow::escape()
{
    // Escape closes the innermost thing open: the entry panel first, then the find box, and only
    // then exits through the exit label.
    if (m_state.entryMode == EntryMode::Open)
        closeEntryPanel();
    else if (isSearchOpen())
        closeSearch();
    else
        m_exitCommand->click();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Reaches the window only when the control with the focus has no use for
    // it: a cell being edited or an open popup takes its own Escape.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        escape();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::onCalendarSelectionChanged()
{
    // A click on a day moves the selection on the press; its release then
    // reports the click as well, which must not pick the day a second time.
    m_clickAlreadyPicked = QGuiApplication::mouseButtons() != Qt::NoButton;
    calendarPicked();
}

void MainWindow::onCalendarClicked()
{
    if (m_clickAlreadyPicked) {
        m_clickAlreadyPicked = false;
        return;
    }
    calendarPicked();
}

} // namespace tivra
