#pragma once

#include "data/error.h"

#include "window/environment.h"
#include "window/windowstate.h"

#include <QDate>
#include <QList>
#include <QWidget>

#include <memory>

class QCalendarWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tivra {

class CommandLabel;
class DataSource;
class DeadlineGrid;
class ReportComponent;
class RowSet;
class TextSearch;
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
    // Reads the shown list again, after another program changed the book;
    // nothing happens while the entry panel is open.
    void reloadEntries();

    const WindowState &state() const { return m_state; }
    DataSource *dataSource() const { return m_dataSource; }
    ReportComponent *report() const { return m_report; }

    static constexpr int kNarrowClientTwips = 2790;
    static constexpr int kWideClientTwips = 10545;
    static constexpr int kClientHeightTwips = 3660;
    // Search results are counted no further than this.
    static constexpr qint64 kSearchCountCap = 1000;
    // Height of the find box, above the list while a search is open.
    static constexpr int kFindBoxTwips = 375;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void setTabOrder();
    void buildKeys();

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
    void openSearch();
    void findEdited(const QString &text);
    void searchText();
    void closeSearch();
    void showKeys();
    void escape();

    // Steps shared by the commands
    void storeSelectedDate();
    // Reads the shown list again, as the day view or the upcoming view.
    void searchAgain();
    bool showList(const Filter &filter);
    void setWide(bool wide);
    void setCommandsEnabled(bool enabled);
    void setCalendarDate(const QDate &date);
    void bindGrid(RowSet *rows);
    void fail(const QString &what, const Error &error);
    void markDays();
    void placeListFrame();
    bool isSearchOpen() const;
    void endSearch();
    QString searchCaption() const;
    TextSearch *textSearch();

    void onCalendarSelectionChanged();
    void onCalendarClicked();

    WindowEnvironment m_environment;
    WindowState m_state;
    bool m_clickAlreadyPicked = false;
    QList<QDate> m_markedDays;
    qint64 m_foundCount = 0;
    std::unique_ptr<TextSearch> m_textSearch;
    QString m_textPath;

    ReportComponent *m_report = nullptr;
    DataSource *m_dataSource = nullptr;
    QGroupBox *m_listFrame = nullptr;
    QGroupBox *m_entryPanel = nullptr;
    DeadlineGrid *m_grid = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QLineEdit *m_dateEdit = nullptr;
    QLineEdit *m_noteEdit = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QTimer *m_findTimer = nullptr;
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
