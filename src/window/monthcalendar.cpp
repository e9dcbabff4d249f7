/*
 * Gives the month calendar Italian accessible names and its own drawing of marked days, today and
 * the focused picked day. An accessibility factory, installed once before the first calendar
 * builds its grid, wraps the grid's item view in a table interface. That table creates cell
 * interfaces on demand and caches them by row and column; each cell reads its date through the
 * parent MonthCalendar with cellDate and dayCellName. The deadline marks are drawn through date
 * text formats, and paintCell then adds frames for today and, while the grid has the focus, for
 * the picked day. The event filter repaints the grid when the focus changes, so that frame follows
 * the focus.
 */
#include "window/monthcalendar.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTextCharFormat>
#include <QToolButton>

#include <map>

namespace tivra {

namespace {

// Every spoken day name and date is built with this locale, whatever the system locale is.
QLocale italian()
{
    return QLocale(QLocale::Italian, QLocale::Italy);
}

class CalendarViewAccessible;

// One cell of the grid of days: a day name in the first row, a day below it.
// Row -1 and column -1 stand for the table's own headers, which the calendar
// hides: item views number their cells as if those headers were there.
class CalendarCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // The view is held through a QPointer, so a cell interface that outlives its grid reports
    // itself invalid and returns empty values instead of reaching a deleted view.
    CalendarCellAccessible(QAbstractItemView *view, int row, int column)
        : m_view(view)
        , m_row(row)
        , m_column(column)
    {
    }

    bool isValid() const override { return !m_view.isNull(); }
    // A cell is not a QObject; the table keeps it alive through the id it registered in slot().
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void setText(QAccessible::Text, const QString &) override {}

    bool isHeaderSlot() const { return m_row < 0 || m_column < 0; }

    // Only the Name text is given. When the view's parent is not a MonthCalendar, the model's own
    // cell text is returned as it is.
    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !m_view || isHeaderSlot())
            return {};
        const auto *calendar = qobject_cast<const MonthCalendar *>(m_view->parentWidget());
        const QModelIndex index = m_view->model()->index(m_row, m_column);
        if (!calendar)
            return index.data().toString();
        if (m_row == 0) {
            // Qt::DayOfWeek runs from 1 for Monday to 7 for Sunday. With the week starting on
            // Saturday (6), column 2 gives (6 - 1 + 2) % 7 + 1 = 1, Monday.
            const int day = (int(calendar->firstDayOfWeek()) - 1 + m_column) % 7 + 1;
            return italian().dayName(day, QLocale::LongFormat);
        }
        // Rows of days start at 1, below the day-name row, so m_row is already the weekRow that
        // cellDate counts.
        const QDate date = cellDate(calendar->yearShown(), calendar->monthShown(), m_row, index.data().toInt());
        return dayCellName(date, date == calendar->today(), calendar->isMarked(date));
    }

    QRect rect() const override
    {
        if (!m_view || isHeaderSlot())
            return {};
        // visualRect is in viewport coordinates; shifting it by the viewport's global origin gives
        // the screen rectangle that accessibility clients expect.
        const QRect cell = m_view->visualRect(m_view->model()->index(m_row, m_column));
        return cell.translated(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    // Row 0 holds the day names, so its cells answer as column headers.
    QAccessible::Role role() const override { return m_row == 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

    // Header slots are always reported invisible. Only rows of days can be selected or focused.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_view || isHeaderSlot()) {
            state.invisible = true;
            return state;
        }
        state.selectable = m_row > 0;
        state.focusable = m_row > 0;
        const QModelIndex index = m_view->model()->index(m_row, m_column);
        state.selected = isSelected();
        // Focused matches what the table's focusChild reports: the view has the focus and its
        // current index is this cell.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == index;
        state.invisible = !m_view->isVisible();
        return state;
    }

    // Only the table-cell interface is offered; any other kind yields nullptr.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override
    {
        return m_view && !isHeaderSlot() && m_view->selectionModel()
            && m_view->selectionModel()->isSelected(m_view->model()->index(m_row, m_column));
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QPointer<QAbstractItemView> m_view;
    int m_row;
    int m_column;
};

// The grid of days as a table whose cells say their full dates.
class CalendarViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CalendarViewAccessible(QAbstractItemView *view)
        : QAccessibleWidget(view, QAccessible::Table)
    {
    }

    // The cells were registered with QAccessible, so they are released through their ids and not
    // deleted directly.
    ~CalendarViewAccessible() override
    {
        for (const auto &[place, id] : m_cells)
            QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }

    // The name is the page's month name and year, read from the calendar; other texts, or a grid
    // outside a MonthCalendar, fall back to the widget's default.
    QString text(QAccessible::Text kind) const override
    {
        const auto *calendar = qobject_cast<const MonthCalendar *>(view()->parentWidget());
        if (kind == QAccessible::Name && calendar) {
            const QDate page(calendar->yearShown(), calendar->monthShown(), 1);
            return QStringLiteral("Giorni di ") + italian().toString(page, QStringLiteral("MMMM yyyy"));
        }
        return QAccessibleWidget::text(kind);
    }

    // Numbered as the view numbers them in its focus events: a header row
    // and a header column first, hidden or not.
    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }

    // With 7 columns each row holds 8 children. Index 9 gives 9 / 8 - 1 = 0 and 9 % 8 - 1 = 0, the
    // first day-name cell, while index 0 is the corner slot (-1, -1).
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return slot(index / (columnCount() + 1) - 1, index % (columnCount() + 1) - 1);
    }

    // Inverse of child(): (row + 1) * (columns + 1) + column + 1. Only cells already created are
    // searched, and every interface this table hands out is created by slot().
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[place, id] : m_cells) {
            if (QAccessible::accessibleInterface(id) == child)
                return (place.first + 1) * (columnCount() + 1) + place.second + 1;
        }
        return -1;
    }

    // The screen point is mapped into the viewport; points off the cells give nullptr.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }

    // Negative rows and columns are refused here, so the hidden header slots can be reached only
    // through child().
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0)
            return nullptr;
        return slot(row, column);
    }

    // Accepts -1 for the header row and column. Each cell interface is created once and kept by
    // id, so repeated queries for a place return the same interface.
    QAccessibleInterface *slot(int row, int column) const
    {
        if (row < -1 || row >= rowCount() || column < -1 || column >= columnCount())
            return nullptr;
        const auto place = std::make_pair(row, column);
        auto found = m_cells.find(place);
        if (found == m_cells.end()) {
            auto *cell = new CalendarCellAccessible(view(), row, column);
            found = m_cells.emplace(place, QAccessible::registerAccessibleInterface(cell)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }

    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        if (view()->selectionModel()) {
            for (const QModelIndex &index : view()->selectionModel()->selectedIndexes())
                cells << cellAt(index.row(), index.column());
        }
        return cells;
    }
    // A column is described by the spoken day name of its cell in row 0.
    QString columnDescription(int column) const override
    {
        QAccessibleInterface *header = cellAt(0, column);
        return header ? header->text(QAccessible::Name) : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return view()->model() ? view()->model()->columnCount() : 0; }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    // Keyed by (row, column), -1 included; filled lazily by the const slot(), hence mutable.
    mutable std::map<std::pair<int, int>, QAccessible::Id> m_cells;
};

// Day-name cells have no header of their own; any other cell points at row 0 of its column.
QList<QAccessibleInterface *> CalendarCellAccessible::columnHeaderCells() const
{
    QAccessibleInterface *table = parent();
    QAccessibleTableInterface *cells = table ? table->tableInterface() : nullptr;
    if (!cells || m_row == 0)
        return {};
    return {cells->cellAt(0, m_column)};
}

// Any other object gives nullptr, which leaves Qt's default interface for it.
QAccessibleInterface *calendarViewAccessible(const QString &className, QObject *object)
{
    // The grid of days of any calendar; it reads its days through the
    // calendar once that is a MonthCalendar.
    if (className == QLatin1String("QCalendarView") && object->isWidgetType())
        return new CalendarViewAccessible(static_cast<QAbstractItemView *>(object));
    return nullptr;
}

// Installs the factory before the calendar makes its grid, whose interface
// would otherwise be a plain table's for good.
QWidget *withAccessibleFactory(QWidget *parent)
{
    // A function-local static initialises once per process, so the factory is installed by the
    // first calendar only.
    static const bool installed = [] {
        QAccessible::installFactory(calendarViewAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Returns parent unchanged so that the call can sit in the base-class initializer and run
    // before QCalendarWidget's constructor builds the grid.
    return parent;
}

} // namespace

// Example: on a page for month M, a cell in row 1 reading 30 is past 14, so it is taken from month
// M - 1. A cell in row 5 reading 3 is taken from month M + 1. Row 3 always stays in month M. A
// number that month lacks yields an invalid QDate.
QDate cellDate(int year, int month, int weekRow, int dayNumber)
{
    const QDate first(year, month, 1);
    if (!first.isValid() || dayNumber < 1)
        return {};
    // A month's own days stand at most 14 in the first two rows and from 15
    // on in the fourth row and after.
    QDate page = first;
    if (weekRow <= 2 && dayNumber > 14)
        page = first.addMonths(-1);
    else if (weekRow >= 4 && dayNumber < 15)
        page = first.addMonths(1);
    return QDate(page.year(), page.month(), dayNumber);
}

QString dayCellName(const QDate &day, bool today, bool marked)
{
    // An invalid date, such as one cellDate could not build, gets an empty name.
    if (!day.isValid())
        return {};
    QString name = italian().toString(day, QStringLiteral("dddd d MMMM yyyy"));
    if (today)
        name += QStringLiteral(", oggi");
    if (marked)
        name += QStringLiteral(", con scadenze");
    return name;
}

// Qt's inner widgets are found by object name and renamed in Italian; any that are not found are
// skipped. The filter on the grid drives the focus repaint.
MonthCalendar::MonthCalendar(QWidget *parent)
    : QCalendarWidget(withAccessibleFactory(parent))
{
    setAccessibleName(QStringLiteral("Calendario"));
    setAccessibleDescription(QStringLiteral("Il giorno scelto mostra le sue scadenze; Pag Su e Pag Giù cambiano mese"));
    const struct {
        const char *name;
        const char *accessible;
    } buttons[] = {
        {"qt_calendar_prevmonth", "Mese precedente"},
        {"qt_calendar_nextmonth", "Mese successivo"},
        {"qt_calendar_monthbutton", "Scegli il mese"},
        {"qt_calendar_yearbutton", "Scegli l'anno"},
    };
    if (auto *bar = findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar")))
        bar->setAccessibleName(QStringLiteral("Mese mostrato"));
    if (auto *year = findChild<QWidget *>(QStringLiteral("qt_calendar_yearedit")))
        year->setAccessibleName(QStringLiteral("Anno"));
    for (const auto &button : buttons) {
        if (auto *tool = findChild<QToolButton *>(QLatin1String(button.name))) {
            tool->setAccessibleName(QString::fromUtf8(button.accessible));
            tool->setToolTip(QString::fromUtf8(button.accessible));
        }
    }
    if (QAbstractItemView *view = dayView())
        view->installEventFilter(this);
}

void MonthCalendar::setToday(const QDate &today)
{
    // An unchanged day does nothing. Otherwise only the grid's viewport is repainted, since
    // paintCell alone draws the today frame.
    if (today == m_today)
        return;
    m_today = today;
    if (QAbstractItemView *view = dayView())
        view->viewport()->update();
}

void MonthCalendar::setMarkedDays(const QList<QDate> &days)
{
    // The calendar repaints whenever its formats change: left alone when the
    // marks stay the same.
    const QSet<QDate> marked(days.begin(), days.end());
    // Duplicates in days collapse in the set, so the same days in another order also count as no
    // change.
    if (marked == m_marked)
        return;
    // A null date clears every date's format, so days that were marked before lose their look
    // before the new set is applied.
    setDateTextFormat(QDate(), QTextCharFormat());
    m_marked = marked;
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(markedText());
    format.setBackground(markedBackground());
    for (const QDate &day : days)
        setDateTextFormat(day, format);
}

QAbstractItemView *MonthCalendar::dayView() const
{
    // Looked up by Qt's internal object name; the result is nullptr when it is absent, and every
    // caller here checks for that.
    return findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
}

QColor MonthCalendar::markedBackground()
{
    return QColor(Qt::black);
}

QColor MonthCalendar::markedText()
{
    return QColor(Qt::white);
}

QColor MonthCalendar::todayFrame()
{
    return QColor(Qt::white);
}

QColor MonthCalendar::focusFrame()
{
    return QColor(Qt::black);
}

// The base paints the cell, format included, and the overlays come after. A cell that is neither
// today nor picked is left as the base drew it.
void MonthCalendar::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    QCalendarWidget::paintCell(painter, rect, date);
    const QAbstractItemView *view = dayView();
    const bool picked = date == selectedDate();
    const bool focused = view && view->hasFocus() && picked;
    if (date != m_today && !picked)
        return;
    painter->save();
    // The picked day's highlight covers the mark: a strip at its foot keeps it.
    if (picked && isMarked(date))
        painter->fillRect(QRect(rect.left(), rect.bottom() - 3, rect.width(), 4), markedBackground());
    painter->setBrush(Qt::NoBrush);
    if (focused) {
        painter->setPen(QPen(focusFrame(), 2));
        // Both frames are 2 pixels wide. The focus frame is inset by 1 and the today frame by 3,
        // so both can show on the same cell.
        painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
    }
    if (date == m_today) {
        painter->setPen(QPen(todayFrame(), 2));
        painter->drawRect(QRectF(rect).adjusted(3, 3, -3, -3));
    }
    painter->restore();
}

bool MonthCalendar::eventFilter(QObject *watched, QEvent *event)
{
    // The frame of the picked day comes and goes with the focus.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto *view = qobject_cast<QAbstractItemView *>(watched))
            view->viewport()->update();
    }
    // Every event still goes on to the base filter, so the calendar's own handling is kept.
    return QCalendarWidget::eventFilter(watched, event);
}

} // namespace tivra
