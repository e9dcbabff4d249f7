#include "window/mainwindow.h"

#include "data/datafolder.h"
#include "data/datasource.h"
#include "data/deadline.h"
#include "data/filters.h"
#include "data/rowset.h"
#include "printing/reportcomponent.h"
#include "printing/reportdefinition.h"
#include "window/commandlabel.h"
#include "window/deadlinegrid.h"
#include "window/twips.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSqlError>

namespace tivra {

namespace {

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
}

MainWindow::~MainWindow() = default;

bool MainWindow::load()
{
    m_state.viewMode = ViewMode::Day;
    m_state.entryMode = EntryMode::Closed;
    if (const Failure error = enterDataFolder(m_environment.dataFolder); error.isError()) {
        m_environment.showError(this, error.text());
        return false;
    }
    if (const ReportError error = writeDefaultDefinition(m_environment.dataFolder); error.isError())
        m_environment.showError(this, error.text);
    setCalendarDate(m_environment.today());
    m_dataSource->setDatabaseName(databaseFile(m_environment.dataFolder));
    m_dataSource->setRecordSource(QString::fromLatin1(kTableName));
    if (const QSqlError error = m_dataSource->open(); error.isValid()) {
        m_environment.showError(this, error.text());
        return false;
    }
    const QRect frameBox = twipRect(2790, 0, 7710, 3615);
    m_listFrame->setGeometry(frameBox);
    m_entryPanel->setGeometry(frameBox);
    searchPickedDay();
    m_calendar->setFocus();
    return true;
}

void MainWindow::reloadEntries()
{
    if (m_state.entryMode != EntryMode::Closed)
        return;
    m_grid->commitEdit();
    if (m_state.viewMode == ViewMode::Upcoming)
        showUpcoming();
    else
        searchPickedDay();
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
    m_state.viewMode = ViewMode::Day;
    if (m_state.entryMode == EntryMode::Closed)
        searchPickedDay();
    m_dateEdit->setText(dateText(m_calendar->selectedDate()));
}

void MainWindow::goToToday()
{
    setCalendarDate(m_environment.today());
    searchPickedDay();
}

void MainWindow::openEntryPanel()
{
    setWide(true);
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
    if (const QSqlError error = m_dataSource->addNew(m_noteEdit->text(), m_dateEdit->text(), key); error.isValid()) {
        fail(QStringLiteral("La scadenza non è stata salvata."), error);
        return;
    }
    m_noteEdit->clear();
}

void MainWindow::closeEntryPanel()
{
    setWide(false);
    m_entryPanel->hide();
    m_listFrame->show();
    m_noteEdit->clear();
    searchPickedDay();
    m_state.entryMode = EntryMode::Closed;
    setCommandsEnabled(true);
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
    if (const QSqlError error = m_dataSource->deleteCurrent(); error.isValid())
        fail(QStringLiteral("La scadenza non è stata cancellata."), error);
}

void MainWindow::showUpcoming()
{
    setWide(false);
    m_state.viewMode = ViewMode::Upcoming;
    storeSelectedDate();
    m_state.todayLiteral = todayLiteral(dateText(m_environment.today()));
    if (showList(upcomingFilter(m_state.todayLiteral)) && m_listFrame->isVisibleTo(this))
        setWide(true);
}

void MainWindow::print()
{
    const std::pair<int, QVariant> settings[] = {
        {ReportComponent::PreviewWidth, QVariant::fromValue<qint16>(600)},
        {ReportComponent::PreviewHeight, QVariant::fromValue<qint16>(400)},
        {ReportComponent::PreviewLeft, QVariant::fromValue<qint16>(15)},
        {ReportComponent::PreviewTop, QVariant::fromValue<qint16>(50)},
        {ReportComponent::DefinitionFile, definitionFile(m_environment.dataFolder)},
        {ReportComponent::SelectionFormula, QString()},
        {ReportComponent::Destination, QVariant::fromValue<qint32>(ReportComponent::kToWindow)},
        {ReportComponent::Action, QVariant::fromValue<qint16>(ReportComponent::kPrintReport)},
    };
    for (const auto &[number, value] : settings) {
        const ReportError error = m_report->setSetting(number, value);
        if (error.isError()) {
            if (!error.cancelled)
                m_environment.showError(this, error.text);
            return;
        }
    }
}

void MainWindow::updateCaption(const QString &key)
{
    const Deadline *row = m_dataSource->current();
    if (key.isEmpty() || !row)
        return;
    QString caption = m_state.viewMode == ViewMode::Day
        ? QStringLiteral("Scadenze del ") + dateText(m_state.selectedDate)
        : QStringLiteral("Prossimi impegni : ") + shownDate(row->data);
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
    m_listFrame->hide();
    m_grid->commitEdit();
    QSqlError error;
    {
        BusyPointer busy;
        error = m_dataSource->search(filter);
    }
    if (error.isValid()) {
        fail(QStringLiteral("Impossibile leggere le scadenze."), error);
        return false;
    }
    const bool upcoming = m_state.viewMode == ViewMode::Upcoming;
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
    setFixedSize(px(wide ? kWideClientTwips : kNarrowClientTwips), px(kClientHeightTwips));
}

void MainWindow::setCalendarDate(const QDate &date)
{
    const QSignalBlocker quiet(m_calendar);
    m_calendar->setSelectedDate(date);
    m_calendar->setCurrentPage(date.year(), date.month());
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
    connect(rows, &RowSet::writeFailed, this,
            [this](const QSqlError &error) { fail(QStringLiteral("La correzione non è stata salvata."), error); });
    connect(rows, &RowSet::readFailed, this,
            [this](const QSqlError &error) { fail(QStringLiteral("Impossibile leggere altre scadenze."), error); });
    if (rows->currentRow() >= 0)
        m_grid->setCurrentIndex(rows->index(rows->currentRow(), RowSet::NoteColumn));
}

void MainWindow::fail(const QString &what, const QSqlError &error)
{
    m_environment.showError(this, what + QLatin1Char('\n') + error.text());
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
