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

    // Picks day in the calendar, as the user's click on it does.
    void showDay(const QDate &day);

    const WindowState &state() const { return m_state; }
    DataSource *dataSource() const { return m_data1; }
    ReportComponent *report() const { return m_report1; }

    static constexpr int kNarrowClientTwips = 2790;
    static constexpr int kWideClientTwips = 10545;
    static constexpr int kClientHeightTwips = 3660;

private:
    void buildControls();
    void setTabOrder();

    // Commands
    void riCerca();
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
    bool refresh();
    bool filterAndInstall(const Filter &filter);
    QString currentNote() const;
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

    ReportComponent *m_report1 = nullptr;
    DataSource *m_data1 = nullptr;
    QGroupBox *m_frame1 = nullptr;
    QGroupBox *m_frame2 = nullptr;
    DeadlineGrid *m_grid = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QLineEdit *m_text1 = nullptr;
    QLineEdit *m_text2 = nullptr;
    QRadioButton *m_option1 = nullptr;
    QRadioButton *m_option2 = nullptr;
    QRadioButton *m_option3 = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_label5 = nullptr;
    CommandLabel *m_label1 = nullptr;
    CommandLabel *m_label3 = nullptr;
    CommandLabel *m_label4 = nullptr;
    CommandLabel *m_label6 = nullptr;
    CommandLabel *m_label7 = nullptr;
    CommandLabel *m_label8 = nullptr;
};

} // namespace tivra
