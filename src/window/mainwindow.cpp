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

QString dateValueText(const QVariant &value)
{
    return value.typeId() == QMetaType::QDate ? dateText(value.toDate()) : value.toString();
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
    connect(m_label1, &CommandLabel::clicked, this, &MainWindow::goToToday);
    connect(m_label3, &CommandLabel::clicked, this, &MainWindow::openEntryPanel);
    connect(m_label4, &CommandLabel::clicked, this, &MainWindow::deleteCurrent);
    connect(m_label6, &CommandLabel::clicked, this, &MainWindow::print);
    connect(m_label7, &CommandLabel::clicked, this, &MainWindow::showUpcoming);
    connect(m_label8, &CommandLabel::clicked, this, &QWidget::close);
    connect(m_command2, &QPushButton::clicked, this, &MainWindow::saveEntry);
    connect(m_command1, &QPushButton::clicked, this, &MainWindow::closeEntryPanel);
    connect(m_data1, &DataSource::recordsetChanged, this, &MainWindow::bindGrid);
    connect(m_data1, &DataSource::currentKeyChanged, this, &MainWindow::updateCaption);
}

MainWindow::~MainWindow() = default;

bool MainWindow::load()
{
    m_state.viewMode = ViewMode::Day;
    m_state.entryMode = EntryMode::Closed;
    if (const QSqlError error = enterDataFolder(m_environment.dataFolder); error.isValid()) {
        m_environment.showError(this, error.text());
        return false;
    }
    if (const ReportError error = writeDefaultDefinition(m_environment.dataFolder); error.isError())
        m_environment.showError(this, error.text);
    setCalendarDate(m_environment.today());
    m_data1->setDatabaseName(databaseFile(m_environment.dataFolder));
    m_data1->setRecordSource(QStringLiteral("Appunti"));
    if (const QSqlError error = m_data1->refresh(); error.isValid()) {
        m_environment.showError(this, error.text());
        return false;
    }
    const QRect frameBox = twipRect(2790, 0, 7710, 3615);
    m_frame1->setGeometry(frameBox);
    m_frame2->setGeometry(frameBox);
    riCerca();
    m_calendar->setFocus();
    return true;
}

void MainWindow::storeSelectedDate()
{
    m_state.selectedDate = m_calendar->selectedDate();
    m_state.monthlyKey = monthlyKey(dateText(m_calendar->selectedDate()));
    m_state.annualKey = annualKey(dateText(m_calendar->selectedDate()));
}

void MainWindow::riCerca()
{
    storeSelectedDate();
    m_frame1->hide();
    if (!refresh())
        return;
    const Filter filter = dayFilter(dateText(m_state.selectedDate), m_state.monthlyKey, m_state.annualKey);
    if (!filterAndInstall(filter))
        return;
    m_grid->setColumnWidth(RowSet::NoteColumn, px(7000));
    m_grid->setColumnHidden(RowSet::DateColumn, true);
    m_grid->setColumnHidden(RowSet::KeyColumn, true);
    if (!currentNote().isEmpty()) {
        setWide(true);
        m_frame1->show();
    } else {
        setWide(false);
    }
}

void MainWindow::calendarPicked()
{
    m_state.viewMode = ViewMode::Day;
    if (m_state.entryMode == EntryMode::Closed)
        riCerca();
    m_text1->setText(dateText(m_calendar->selectedDate()));
}

void MainWindow::goToToday()
{
    setCalendarDate(m_environment.today());
    riCerca();
}

void MainWindow::openEntryPanel()
{
    setWide(true);
    m_label6->setEnabled(false);
    m_label7->setEnabled(false);
    m_label4->setEnabled(false);
    m_state.entryMode = EntryMode::Open;
    m_frame1->hide();
    m_frame2->show();
    m_text1->setText(dateText(m_calendar->selectedDate()));
}

void MainWindow::saveEntry()
{
    if (m_text2->text().isEmpty())
        return;
    QString key;
    if (m_option1->isChecked())
        key = keyFor(Recurrence::Annual, m_text1->text());
    if (m_option2->isChecked())
        key = keyFor(Recurrence::Monthly, m_text1->text());
    if (m_option3->isChecked())
        key = keyFor(Recurrence::Once, m_text1->text());
    if (const QSqlError error = m_data1->addNew(m_text2->text(), m_text1->text(), key); error.isValid()) {
        fail(QStringLiteral("La scadenza non è stata salvata."), error);
        return;
    }
    m_text2->clear();
}

void MainWindow::closeEntryPanel()
{
    setWide(false);
    m_frame2->hide();
    m_frame1->show();
    m_text2->clear();
    riCerca();
    m_state.entryMode = EntryMode::Closed;
    m_label4->setEnabled(true);
    m_label6->setEnabled(true);
    m_label7->setEnabled(true);
}

void MainWindow::deleteCurrent()
{
    m_grid->commitEdit();
    if (currentNote().isEmpty())
        return;
    const QString prompt
        = QStringLiteral("Cancellare il record...") + leftWhole(m_data1->field(QStringLiteral("note")).toString(), 30);
    if (!m_environment.confirm(this, QStringLiteral("Attenzione"), prompt))
        return;
    if (const QSqlError error = m_data1->deleteCurrent(); error.isValid())
        fail(QStringLiteral("La scadenza non è stata cancellata."), error);
}

void MainWindow::showUpcoming()
{
    setWide(false);
    m_state.viewMode = ViewMode::Upcoming;
    storeSelectedDate();
    m_frame1->hide();
    if (!refresh())
        return;
    m_state.todayLiteral = todayLiteral(dateText(m_environment.today()));
    if (!filterAndInstall(upcomingFilter(m_state.todayLiteral)))
        return;
    m_grid->setColumnWidth(RowSet::DateColumn, px(1200));
    m_grid->setColumnWidth(RowSet::NoteColumn, px(6000));
    m_grid->setColumnHidden(RowSet::DateColumn, false);
    m_grid->setColumnHidden(RowSet::KeyColumn, true);
    if (!currentNote().isEmpty()) {
        setWide(true);
        m_frame1->show();
    }
}

void MainWindow::print()
{
    m_report1->setClock(m_environment.today);
    const ReportError error = m_report1->print(definitionFile(m_environment.dataFolder), QRect(15, 50, 600, 400));
    if (error.isError() && !error.cancelled)
        m_environment.showError(this, error.text);
}

void MainWindow::updateCaption(const QString &key)
{
    if (key.isEmpty())
        return;
    QString caption = m_frame1->title();
    const auto labelled = [this](QString text) {
        const QString ricorre = m_data1->field(QStringLiteral("ricorre")).toString();
        switch (classifyKey(ricorre, m_state.viewMode, m_state.monthlyKey, m_state.annualKey)) {
        case KeyKind::Monthly:
            return text + QStringLiteral("  ( ") + QStringLiteral("Mensile") + QStringLiteral(" )");
        case KeyKind::Annual:
            return text + QStringLiteral("  ( ") + QStringLiteral("Annuale") + QStringLiteral(" )");
        case KeyKind::Plain:
            break;
        }
        return text;
    };
    if (m_state.viewMode == ViewMode::Day)
        caption = labelled(QStringLiteral("Scadenze del ") + dateText(m_state.selectedDate));
    if (m_state.viewMode == ViewMode::Upcoming)
        caption
            = labelled(QStringLiteral("Prossimi impegni : ") + dateValueText(m_data1->field(QStringLiteral("data"))));
    m_frame1->setTitle(caption);
}

bool MainWindow::refresh()
{
    m_grid->commitEdit();
    if (const QSqlError error = m_data1->refresh(); error.isValid()) {
        fail(QStringLiteral("Impossibile leggere le scadenze."), error);
        return false;
    }
    return true;
}

bool MainWindow::filterAndInstall(const Filter &filter)
{
    std::unique_ptr<RowSet> rows;
    QSqlError error;
    {
        BusyPointer busy;
        error = m_data1->openRecordset(filter, &rows);
        if (!error.isValid())
            m_data1->setRecordset(std::move(rows));
    }
    if (error.isValid()) {
        fail(QStringLiteral("Impossibile leggere le scadenze."), error);
        return false;
    }
    return true;
}

QString MainWindow::currentNote() const
{
    const QAbstractItemModel *model = m_grid->model();
    if (!model || !m_grid->currentIndex().isValid())
        return {};
    return model->index(m_grid->currentIndex().row(), RowSet::NoteColumn).data().toString();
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
