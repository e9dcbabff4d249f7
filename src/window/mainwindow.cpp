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
#include "window/agenda.h"
#include "window/commandlabel.h"
#include "window/deadlinegrid.h"
#include "window/monthcalendar.h"
#include "window/placement.h"
#include "window/twips.h"

#include "data/error.h"
#include <QCalendarWidget>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

namespace tivra {

namespace {

constexpr int kAgendaDayRole = Qt::UserRole;
constexpr int kAgendaRowidRole = Qt::UserRole + 1;

QString readOnlyNotice(const QString &folder)
{
    return QStringLiteral("L'archivio %1 è in sola lettura: le scadenze si possono vedere e stampare, ma non "
                          "aggiungere, correggere o cancellare.")
        .arg(QDir::toNativeSeparators(databaseFile(folder)));
}

// The hourglass for as long as it lives.
class BusyPointer {
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

// The first n characters, without cutting a character in two.
QString leftWhole(const QString &text, int n)
{
    if (text.size() > n && n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

} // namespace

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
    connect(m_grid, &QAbstractItemView::activated, this, &MainWindow::pickFoundDay);
    connect(m_agendaView, &QAbstractItemView::activated, this, &MainWindow::pickAgendaDay);
    m_changeTimer = new QTimer(this);
    m_changeTimer->setInterval(m_environment.changeCheckMilliseconds);
    connect(m_changeTimer, &QTimer::timeout, this, &MainWindow::followChanges);
    buildKeys();
}

MainWindow::~MainWindow() = default;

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
    // A folder that cannot take the print definition prints from the built-in one.
    static_cast<void>(writeDefaultDefinition(m_environment.dataFolder));
    m_calendar->setToday(m_environment.today());
    setCalendarDate(m_environment.today());
    m_dataSource->setDatabaseName(databaseFile(m_environment.dataFolder));
    m_dataSource->setRecordSource(QString::fromLatin1(kTableName));
    if (const Error error = m_dataSource->open(); error.isError()) {
        m_environment.showError(this, error.text());
        return false;
    }
    m_readOnly = !isBookWritable(m_environment.dataFolder);
    if (m_readOnly) {
        m_environment.showError(this, readOnlyNotice(m_environment.dataFolder));
    } else if (const Error error = textSearch()->repair(); error.isError()) {
        // Left behind by another program, a half index would refuse every write.
        fail(QStringLiteral("L'indice di ricerca dell'archivio non è stato riparato: le modifiche potrebbero non "
                            "riuscire."),
             error);
    }
    if (Store *store = m_dataSource->store())
        static_cast<void>(store->changeCounter(&m_seenVersion));
    updateCommands();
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
    markDays();
    if (m_state.entryMode != EntryMode::Closed)
        return;
    m_grid->commitEdit();
    const Deadline *row = m_dataSource->current();
    const qint64 rowid = row ? row->rowid : 0;
    const int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : RowSet::NoteColumn;
    const bool focused = m_grid->hasFocus();
    searchAgain();
    if (m_state.viewMode != ViewMode::Agenda)
        selectEntry(rowid, column);
    if (focused && m_listFrame->isVisible() && m_grid->isVisible())
        m_grid->setFocus(Qt::OtherFocusReason);
}

void MainWindow::followChanges()
{
    // Changes can wait while a cell is being edited or a message is open.
    if (m_following || m_grid->isEditing())
        return;
    const QScopedValueRollback following(m_following, true);
    m_calendar->setToday(m_environment.today());
    checkWritable();
    Store *store = m_dataSource->store();
    qint64 version = 0;
    if (!store || store->changeCounter(&version).isError() || version == m_seenVersion)
        return;
    m_seenVersion = version;
    reloadEntries();
}

void MainWindow::checkWritable()
{
    const bool readOnly = !isBookWritable(m_environment.dataFolder);
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    updateCommands();
    if (readOnly)
        m_environment.showError(this, readOnlyNotice(m_environment.dataFolder));
}

void MainWindow::selectEntry(qint64 rowid, int column)
{
    RowSet *rows = m_dataSource->recordset();
    const int row = rows && rowid > 0 ? rows->rowOf(rowid) : -1;
    if (row < 0)
        return;
    rows->setCurrentRow(row);
    m_grid->setCurrentIndex(rows->index(row, column));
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
    if (!showList(dayFilter(dateText(m_state.selectedDate), m_state.monthlyKey, m_state.annualKey)))
        return;
    setWide(m_listFrame->isVisibleTo(this));
}

void MainWindow::calendarPicked()
{
    endSearch();
    m_state.viewMode = ViewMode::Day;
    if (m_state.entryMode == EntryMode::Closed)
        searchPickedDay();
    m_dateEdit->setText(dateText(m_calendar->selectedDate()));
}

void MainWindow::goToToday()
{
    endSearch();
    m_calendar->setToday(m_environment.today());
    setCalendarDate(m_environment.today());
    searchPickedDay();
}

void MainWindow::openEntryPanel()
{
    endSearch();
    setWide(true);
    m_state.entryMode = EntryMode::Open;
    updateCommands();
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
    searchPickedDay();
    m_state.entryMode = EntryMode::Closed;
    updateCommands();
}

void MainWindow::deleteCurrent()
{
    m_grid->commitEdit();
    const Deadline *row = m_dataSource->current();
    if (!row || row->note.isEmpty())
        return;
    const QString prompt = QStringLiteral("Cancellare il record...") + leftWhole(row->note, 30);
    if (!m_environment.confirm(this, QStringLiteral("Attenzione"), prompt))
        return;
    if (const Error error = m_dataSource->deleteCurrent(); error.isError()) {
        fail(QStringLiteral("La scadenza non è stata cancellata."), error);
        if (error.is(Error::Kind::ChangedElsewhere))
            searchAgain();
        return;
    }
    markDays();
    if (m_state.viewMode == ViewMode::Search) {
        if (m_foundCount <= kSearchCountCap)
            --m_foundCount;
        const Deadline *current = m_dataSource->current();
        updateCaption(current ? current->ricorre : QString());
    }
}

void MainWindow::searchAgain()
{
    if (m_state.viewMode == ViewMode::Agenda)
        showAgenda();
    else if (m_state.viewMode == ViewMode::Upcoming)
        showUpcoming();
    else if (m_state.viewMode == ViewMode::Search)
        searchText();
    else
        searchPickedDay();
}

void MainWindow::showUpcoming()
{
    endSearch();
    setWide(false);
    m_state.viewMode = ViewMode::Upcoming;
    storeSelectedDate();
    m_state.todayLiteral = todayLiteral(dateText(m_environment.today()));
    if (showList(upcomingFilter(m_environment.today())) && m_listFrame->isVisibleTo(this))
        setWide(true);
}

void MainWindow::showAgenda()
{
    Store *store = m_dataSource->store();
    if (m_state.entryMode == EntryMode::Open || !store)
        return;
    const QDate today = m_environment.today();
    // A large book may hold many more lines than anyone reads: only the
    // first ones are read.
    QList<Occurrence> found;
    bool more = false;
    Error error;
    {
        BusyPointer busy;
        error = firstOccurrences(*store, today, today.addDays(kAgendaDays - 1), kAgendaMaxRows, &found, &more);
    }
    if (error.isError()) {
        fail(QStringLiteral("Impossibile leggere l'agenda."), error);
        return;
    }
    m_grid->commitEdit();
    endSearch();
    m_state.viewMode = ViewMode::Agenda;
    storeSelectedDate();
    const QList<AgendaRow> rows = agendaRows(found, today);
    m_agendaModel->clear();
    m_agendaModel->setHorizontalHeaderLabels(
        {QStringLiteral("Data"), QStringLiteral("Nota"), QStringLiteral("Ricorrenza")});
    for (const AgendaRow &row : rows) {
        QList<QStandardItem *> items{new QStandardItem(row.date), new QStandardItem(row.note),
                                     new QStandardItem(row.repeats)};
        for (QStandardItem *item : items) {
            item->setEditable(false);
            item->setData(row.day, kAgendaDayRole);
            item->setData(row.rowid, kAgendaRowidRole);
        }
        m_agendaModel->appendRow(items);
    }
    QString count = rows.isEmpty() ? QStringLiteral("nessuna scadenza")
        : more                     ? QStringLiteral("le prime %1 scadenze").arg(rows.size())
        : rows.size() == 1         ? QStringLiteral("1 scadenza")
                                   : QStringLiteral("%1 scadenze").arg(rows.size());
    m_listFrame->setTitle(QStringLiteral("Agenda dal %1 al %2: %3")
                              .arg(dateText(today), dateText(today.addDays(kAgendaDays - 1)), count));
    m_agendaView->setColumnWidth(0, px(1200));
    m_agendaView->setColumnWidth(1, px(4800));
    m_agendaView->setColumnWidth(2, px(1100));
    m_grid->hide();
    m_agendaView->show();
    m_listFrame->show();
    setWide(true);
    if (!rows.isEmpty())
        m_agendaView->setCurrentIndex(m_agendaModel->index(0, 1));
    m_agendaView->setFocus(Qt::OtherFocusReason);
    updateCommands();
}

void MainWindow::pickAgendaDay(const QModelIndex &index)
{
    const QDate day = index.data(kAgendaDayRole).toDate();
    if (day.isValid())
        pickEntryOn(day, index.data(kAgendaRowidRole).toLongLong());
}

void MainWindow::pickFoundDay(const QModelIndex &index)
{
    if (m_state.viewMode != ViewMode::Search || !m_dataSource->recordset())
        return;
    m_grid->commitEdit();
    m_dataSource->recordset()->setCurrentRow(index.row());
    const Deadline *row = m_dataSource->current();
    if (!row)
        return;
    const QDate day = dayOfEntry(*row, m_environment.today());
    if (!day.isValid()) {
        m_environment.showError(
            this, QStringLiteral("La scadenza «%1» non ha una data che il calendario possa mostrare.").arg(row->note));
        return;
    }
    pickEntryOn(day, row->rowid);
}

// Shows day as a click on it does, with the entry of rowid current.
void MainWindow::pickEntryOn(const QDate &day, qint64 rowid)
{
    showDay(day);
    selectEntry(rowid, RowSet::NoteColumn);
    if (m_listFrame->isVisible())
        m_grid->setFocus(Qt::OtherFocusReason);
    else
        m_calendar->setFocus(Qt::OtherFocusReason);
}

void MainWindow::print()
{
    m_report->setClock(m_environment.today);
    const QString file = definitionFile(m_environment.dataFolder);
    const QRect preview(15, 50, 600, 400);
    Error error;
    if (const QFileInfo info(file); info.exists() || info.isSymLink()) {
        error = m_report->print(file, preview);
    } else {
        // The folder could not take the definition: the built-in one prints.
        ReportDefinition builtIn;
        error = parseDefinition(defaultDefinition().toUtf8(), file, &builtIn);
        if (!error.isError())
            error = m_report->print(builtIn, preview);
    }
    if (error.isError() && !error.is(Error::Kind::Cancelled))
        m_environment.showError(this, error.text());
}

void MainWindow::updateCaption(const QString &key)
{
    const Deadline *row = m_dataSource->current();
    if (m_state.viewMode == ViewMode::Search && (key.isEmpty() || !row)) {
        m_listFrame->setTitle(searchCaption());
        return;
    }
    if (key.isEmpty() || !row)
        return;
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
    // Any list of the book takes the agenda's place.
    if (m_state.viewMode == ViewMode::Agenda)
        m_state.viewMode = ViewMode::Day;
    m_agendaView->hide();
    m_grid->show();
    updateCommands();
    // Upcoming entries and search results come from many days: their date shows.
    const bool upcoming = m_state.viewMode != ViewMode::Day;
    m_grid->setColumnWidth(RowSet::NoteColumn, px(upcoming ? 6000 : 7000));
    m_grid->setColumnWidth(RowSet::DateColumn, px(1200));
    m_grid->setColumnHidden(RowSet::DateColumn, !upcoming);
    m_grid->setColumnHidden(RowSet::KeyColumn, true);
    const Deadline *row = m_dataSource->current();
    m_listFrame->setVisible(row && !row->note.isEmpty());
    return true;
}

// Delete, Print and Upcoming wait while the entry panel is open; nothing
// writes a read-only book; the agenda has no entry of the book current.
void MainWindow::updateCommands()
{
    const bool closed = m_state.entryMode == EntryMode::Closed;
    m_insertCommand->setEnabled(!m_readOnly);
    m_deleteCommand->setEnabled(closed && !m_readOnly && m_state.viewMode != ViewMode::Agenda);
    m_printCommand->setEnabled(closed);
    m_upcomingCommand->setEnabled(closed);
    // A double click on a search result leads to its day; F2 still corrects it.
    QAbstractItemView::EditTriggers triggers = QAbstractItemView::NoEditTriggers;
    if (!m_readOnly) {
        triggers = QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
        if (m_state.viewMode != ViewMode::Search)
            triggers |= QAbstractItemView::DoubleClicked;
    }
    m_grid->setEditTriggers(triggers);
}

void MainWindow::setWide(bool wide)
{
    // The find box stands above the list: while it is open the window stays wide.
    const QSize size(px(wide || isSearchOpen() ? kWideClientTwips : kNarrowClientTwips), px(kClientHeightTwips));
    if (minimumSize() != size || maximumSize() != size) {
        setFixedSize(size);
        keepOnScreen();
    }
}

void MainWindow::setCalendarDate(const QDate &date)
{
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

// Every day of the shown month on which the day view lists an entry is
// marked: bold and white on black, told apart by more than colour.
void MainWindow::markDays()
{
    Store *store = m_dataSource->store();
    if (!store)
        return;
    const QDate first(m_calendar->yearShown(), m_calendar->monthShown(), 1);
    QList<QDate> days;
    if (const Error error = daysWithEntries(*store, first, first.addMonths(1).addDays(-1), &days); error.isError()) {
        m_calendar->setMarkedDays({});
        fail(QStringLiteral("Impossibile segnare i giorni con scadenze."), error);
        return;
    }
    m_calendar->setMarkedDays(days);
}

void MainWindow::placeListFrame()
{
    const int top = isSearchOpen() ? kFindBoxTwips : 0;
    m_listFrame->setGeometry(twipRect(2790, top, 7710, 3615 - top));
    m_grid->setGeometry(twipRect(90, 270, 7500, 3180 - top));
    m_agendaView->setGeometry(m_grid->geometry());
}

TextSearch *MainWindow::textSearch()
{
    if (!m_textSearch || m_textPath != m_dataSource->databaseName()) {
        delete m_indexBuilder;
        m_indexBuilder = nullptr;
        m_indexFailed = false;
        m_textSearch = std::make_unique<TextSearch>(m_dataSource->databaseName());
        m_textPath = m_dataSource->databaseName();
    }
    return m_textSearch.get();
}

void MainWindow::startIndex()
{
    if (!m_indexBuilder) {
        m_indexBuilder = new IndexBuilder(m_textPath, this);
        connect(m_indexBuilder, &IndexBuilder::progressed, this, &MainWindow::indexProgressed);
        connect(m_indexBuilder, &IndexBuilder::finished, this, &MainWindow::indexFinished);
    }
    if (m_indexBuilder->isRunning())
        return;
    m_indexPercent = 0;
    m_indexBuilder->setStepPause(m_indexStepPause);
    m_indexBuilder->start();
}

QString MainWindow::indexCaption() const
{
    return QStringLiteral("Preparazione dell'indice di ricerca... %1%").arg(m_indexPercent);
}

void MainWindow::indexProgressed(int percent)
{
    m_indexPercent = percent;
    if (!m_waitingSearch.isEmpty() && isSearchOpen())
        m_listFrame->setTitle(indexCaption());
}

void MainWindow::indexFinished(const Error &error)
{
    // A book the index cannot be made for (read-only, say) is searched by reading it.
    m_indexFailed = error.isError();
    if (m_waitingSearch.isEmpty() || !isSearchOpen())
        return;
    m_waitingSearch.clear();
    searchText();
}

bool MainWindow::isSearchOpen() const
{
    return m_findEdit->isVisibleTo(this);
}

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
    m_waitingSearch.clear();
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
    const bool useIndex = text.toUcs4().size() >= TextSearch::kIndexedLength && !m_indexFailed;
    if (useIndex && !textSearch()->isIndexed()) {
        // The index of a large book takes a while: the window goes on
        // answering, and the text in the box when it is ready is searched.
        m_waitingSearch = text;
        startIndex();
        m_listFrame->setTitle(indexCaption());
        m_listFrame->show();
        return;
    }
    m_waitingSearch.clear();
    Filter filter;
    qint64 found = 0;
    Error error;
    {
        BusyPointer busy;
        filter = useIndex ? textSearch()->filterFor(text) : TextSearch::scanFor(text);
        error = textSearch()->count(filter, kSearchCountCap + 1, &found);
    }
    if (error.isError()) {
        fail(QStringLiteral("Impossibile cercare le scadenze."), error);
        return;
    }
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
    m_waitingSearch.clear();
    m_findEdit->hide();
    placeListFrame();
    if (m_state.viewMode == ViewMode::Search)
        m_state.viewMode = ViewMode::Day;
    m_state.searchText.clear();
}

void MainWindow::closeSearch()
{
    endSearch();
    m_state.viewMode = ViewMode::Day;
    searchPickedDay();
    m_calendar->setFocus(Qt::OtherFocusReason);
}

void MainWindow::escape()
{
    if (m_state.entryMode == EntryMode::Open)
        closeEntryPanel();
    else if (isSearchOpen())
        closeSearch();
    else
        m_exitCommand->click();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_changeTimer->start();
    keepOnScreen();
    // The frame round the window is known only once it is shown.
    QTimer::singleShot(0, this, &MainWindow::keepOnScreen);
}

// A window that runs off its screen (a small screen, a large scale) moves
// back onto it.
void MainWindow::keepOnScreen()
{
    if (!isVisible() || !screen())
        return;
    const QRect frame = frameGeometry();
    const QPoint place = placeOnScreen(frame, screen()->availableGeometry());
    if (place != frame.topLeft())
        move(pos() + (place - frame.topLeft()));
}

void MainWindow::hideEvent(QHideEvent *event)
{
    m_changeTimer->stop();
    QWidget::hideEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        followChanges();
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
