#pragma once

#include <QCalendarWidget>
#include <QColor>
#include <QDate>
#include <QList>
#include <QSet>

class QAbstractItemView;

namespace tivra {

// The day a cell of the calendar's grid shows: weekRow counts the rows of days
// from 1, dayNumber is the number written in the cell, year and month are the
// page shown. The first two rows may show the end of the month before, the
// rows from the fourth on the start of the month after.
QDate cellDate(int year, int month, int weekRow, int dayNumber);

// What a screen reader says for a day: the full date, then whether it is
// today and whether it has deadlines.
QString dayCellName(const QDate &day, bool today, bool marked);

// Calendar1: the month calendar, with the days that have deadlines marked,
// today framed, and the picked day framed while the calendar has the focus.
// Assistive technology reads each day cell by its full date.
class MonthCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    explicit MonthCalendar(QWidget *parent);

    void setToday(const QDate &today);
    QDate today() const { return m_today; }

    // Marks exactly these days, the others lose their mark.
    void setMarkedDays(const QList<QDate> &days);
    bool isMarked(const QDate &day) const { return m_marked.contains(day); }

    // The grid of days inside the calendar.
    QAbstractItemView *dayView() const;

    // How a marked day is drawn, and the frames of today and of the focus.
    static QColor markedBackground();
    static QColor markedText();
    static QColor todayFrame();
    static QColor focusFrame();

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDate m_today;
    QSet<QDate> m_marked;
};

} // namespace tivra
