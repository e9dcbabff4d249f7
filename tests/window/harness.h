/*
 * Builds a MainWindow over a temporary book whose environment sends today, confirmations, errors
 * and notices to members of the Harness, so tests can fix the date, script the answer to each
 * question and read back what the window said. open() or openActive() must come first: control,
 * click, clickDay, caption and isWide all go through the window it creates. The lambdas handed to
 * the window capture this, and the Harness owns the window, so the window never outlives what it
 * calls back; setToday changes the date the window reads from then on.
 */
#pragma once

#include "bookfixture.h"
#include "controls.h"
#include "data/datasource.h"
#include "data/deadline.h"
#include "data/store.h"
#include "window/mainwindow.h"

#include "data/error.h"
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QGroupBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A window on a book in a temporary folder, with a fixed today and scripted
// answers to its questions.
class Harness {
public:
    explicit Harness(QDate today = QDate(2001, 6, 19))
        : m_today(today)
    {
    }

    QString bookPath() const { return m_book.path(); }
    const Book &book() const { return m_book; }

    // Runs raw SQL on the book, as another program would.
    void sql(const QString &statement, const QVariantList &values = {}) const { m_book.sql(statement, values); }

    // Adds one entry as note, date, key, written straight to the book as another program would.
    void add(const QString &note, const QString &date, const QString &key) const { m_book.insert({{note, date, key}}); }

    // Every stored row as "note|dd/mm/yyyy|key", in insertion order.
    QStringList rows() const { return m_book.rows(); }

    tivra::MainWindow *open()
    {
        tivra::WindowEnvironment environment;
        environment.dataFolder = m_book.folder();
        environment.today = [this] { return m_today; };
        environment.confirm = [this](QWidget *, const QString &title, const QString &text) {
            questions << title + QLatin1Char('|') + text;
            return answer;
        };
        environment.showError = [this](QWidget *, const QString &text) { errors << text; };
        environment.inform = [this](QWidget *, const QString &title, const QString &text) {
            informed << title + QLatin1Char('|') + text;
        };
        // Read once here, so a test must set changeCheckMilliseconds before calling open().
        environment.changeCheckMilliseconds = changeCheckMilliseconds;
        m_window = std::make_unique<tivra::MainWindow>(environment);
        // If load fails the window is still returned but never shown; loaded tells tests which
        // happened.
        loaded = m_window->load();
        if (loaded) {
            m_window->show();
            if (!QTest::qWaitForWindowExposed(m_window.get()))
                qWarning("window not exposed");
        }
        return m_window.get();
    }

    // Opens the window and makes it the active one, as keys need.
    tivra::MainWindow *openActive()
    {
        tivra::MainWindow *window = open();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            qWarning("window not active");
        return window;
    }

    tivra::MainWindow *window() const { return m_window.get(); }

    template <typename T = QWidget>
    T *control(const char *name) const
    {
        // Null when no child has that object name or it is of another type.
        return m_window->findChild<T *>(QLatin1String(name));
    }

    void click(const char *name) const
    {
        QWidget *widget = control(name);
        // QVERIFY2 here returns from click only, not from the calling test, though the failure is
        // still recorded.
        QVERIFY2(widget, name);
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // Clicks the day of the shown month in the calendar, as the user does.
    void clickDay(int day) const
    {
        auto *calendar = control<QCalendarWidget>(Controls::Calendar);
        // qt_calendar_calendarview is the object name QCalendarWidget gives its inner day table.
        auto *view = calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(view);
        QAbstractItemModel *model = view->model();
        bool inMonth = false;
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const int number = index.data().toInt();
                // The grid can start with trailing days of the month before; each day numbered 1
                // flips inMonth, so the first 1 opens the shown month and the next 1 closes it.
                // With 28 to 31 of the month before leading, a request for 30 skips them and
                // clicks the 30 after the first 1.
                if (number == 1)
                    inMonth = !inMonth;
                // Row 0 holds the weekday headings and is never clicked.
                if (inMonth && number == day && row > 0) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                    return;
                }
            }
        }
        QFAIL("day not shown");
    }

    QString caption() const { return control<QGroupBox>(Controls::ListFrame)->title(); }
    // The wide layout's width is given in twips; 15 twips make a pixel at 96 dpi.
    bool isWide() const { return m_window->width() == tivra::MainWindow::kWideClientTwips / 15; }

    void setToday(QDate today) { m_today = today; }

    // Texts shown through showError, in order.
    QStringList errors;
    // Each question asked, as title|text.
    QStringList questions;
    // Each notice shown, as title|text.
    QStringList informed;
    // Returned by every confirmation question.
    bool answer = false;
    bool loaded = false;
    // Interval handed to the window's change check when open() runs.
    int changeCheckMilliseconds = 3000;

private:
    Book m_book;
    QDate m_today;
    std::unique_ptr<tivra::MainWindow> m_window;
};
