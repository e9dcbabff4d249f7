#pragma once

#include "window/environment.h"
#include "window/windowstate.h"

#include <QWidget>

class QCalendarWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSqlError;

namespace tivra {

class CommandLabel;
class DataSource;
class DeadlineGrid;
class ReportComponent;
class RowSet;
struct Filter;

// Form1, the deadline book's one window.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(WindowEnvironment environment, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Runs the start-up: opens the book in the data folder and shows today's
    // entries. False when the book cannot be opened; the user has been told why.
    bool load();

    // Reads the shown list again, after another program changed the book;
    // nothing happens while the entry panel is open.
    void reloadEntries();

    const WindowState &state() const { return m_state; }
    DataSource *dataSource() const { return m_dataSource; }
    ReportComponent *report() const { return m_report; }

    static constexpr int kNarrowClientTwips = 2790;
    static constexpr int kWideClientTwips = 10545;
    static constexpr int kClientHeightTwips = 3660;

private:
    void buildControls();
    void setTabOrder();

    // Commands
    void searchPickedDay();
    void calendarPicked();
    void goToToday();
    void openEntryPanel();
    void saveEntry();
    void closeEntryPanel();
    void deleteCurrent();
    void showUpcoming();
    void print();
    void updateCaption(const QString &key);

    // Steps shared by the commands
    void storeSelectedDate();
    bool showList(const Filter &filter);
    void setWide(bool wide);
    void setCommandsEnabled(bool enabled);
    void setCalendarDate(const QDate &date);
    void bindGrid(RowSet *rows);
    void fail(const QString &what, const QSqlError &error);

    void onCalendarSelectionChanged();
    void onCalendarClicked();

    WindowEnvironment m_environment;
    WindowState m_state;
    bool m_clickAlreadyPicked = false;

    ReportComponent *m_report = nullptr;
    DataSource *m_dataSource = nullptr;
    QGroupBox *m_listFrame = nullptr;
    QGroupBox *m_entryPanel = nullptr;
    DeadlineGrid *m_grid = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QLineEdit *m_dateEdit = nullptr;
    QLineEdit *m_noteEdit = nullptr;
    QRadioButton *m_annualOption = nullptr;
    QRadioButton *m_monthlyOption = nullptr;
    QRadioButton *m_onceOption = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_dateCaption = nullptr;
    QLabel *m_noteCaption = nullptr;
    CommandLabel *m_todayCommand = nullptr;
    CommandLabel *m_insertCommand = nullptr;
    CommandLabel *m_deleteCommand = nullptr;
    CommandLabel *m_printCommand = nullptr;
    CommandLabel *m_upcomingCommand = nullptr;
    CommandLabel *m_exitCommand = nullptr;
};

} // namespace tivra
