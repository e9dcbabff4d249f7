/*
 * Sets up the deadline grid as a table view with a record selector column, length-limited cell
 * editors and a focus ring. RecordSelector replaces the vertical header and draws a triangle
 * beside the current row. setModel ties the selection model's current-row changes to repainting
 * that header. CellDelegate caps editors by column. RingedTable rings the viewport and the current
 * cell while the table has focus.
 */
#include "window/deadlinegrid.h"

#include "data/deadline.h"
#include "data/rowset.h"
#include "window/twips.h"
#include "window/wholecharacters.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace tivra {

namespace {

// The narrow column at the left whose triangle points at the current row.
class RecordSelector : public QHeaderView {
public:
    explicit RecordSelector(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        setSectionResizeMode(QHeaderView::Interactive);
        setFixedWidth(12);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Button));
        painter->setPen(palette().color(QPalette::Dark));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->drawLine(rect.topRight(), rect.bottomRight());
        // As the view's vertical header, its parent is the table itself, whose current index picks
        // the row to mark.
        const auto *view = static_cast<const QAbstractItemView *>(parentWidget());
        if (view->currentIndex().isValid() && view->currentIndex().row() == logicalIndex) {
            const QPointF centre = QRectF(rect).center();
            QPainterPath arrow;
            // A right-pointing triangle, 5 pixels wide and 8 high, centred in the section.
            arrow.moveTo(centre.x() - 2.5, centre.y() - 4);
            arrow.lineTo(centre.x() + 2.5, centre.y());
            arrow.lineTo(centre.x() - 2.5, centre.y() + 4);
            arrow.closeSubpath();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(arrow, palette().color(QPalette::ButtonText));
        }
        painter->restore();
    }
};

// Editors that hold no more than a cell may store.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // The date column takes 10 characters and every other column kMaxNoteLength. The
            // validator is parented to the editor and goes with it.
            line->setMaxLength(index.column() == RowSet::DateColumn ? 10 : kMaxNoteLength);
            line->setValidator(new WholeCharacterValidator(line));
        }
        return editor;
    }
};

} // namespace

DeadlineGrid::DeadlineGrid(QWidget *parent)
    : RingedTable(parent)
{
    setObjectName(QStringLiteral("DBGrid1"));
    setVerticalHeader(new RecordSelector(this));
    horizontalHeader()->hide();
    setItemDelegate(new CellDelegate(this));
    // Tab leaves the grid instead of moving between its cells.
    setTabKeyNavigation(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing any key on a cell starts editing it, as do a double click and the platform's edit
    // key.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setFont(sansSerif(8.25, true));
    // Rows are at least one text line high and start six pixels taller.
    verticalHeader()->setMinimumSectionSize(QFontMetrics(font()).height());
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
    setFrameShape(QFrame::StyledPanel);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, bgr(0x000000C0));
    colours.setColor(QPalette::Text, bgr(0x0000FFFF));
    colours.setColor(QPalette::Mid, QColor(0x40, 0x40, 0x40));
    setPalette(colours);
}

void DeadlineGrid::setModel(QAbstractItemModel *model)
{
    // Each row set gets a fresh selection model; the view would keep the old ones.
    QItemSelectionModel *previous = selectionModel();
    QTableView::setModel(model);
    // It is freed only when really replaced, and through the event loop rather than at once.
    if (previous && previous != selectionModel())
        previous->deleteLater();
    if (selectionModel()) {
        // Repainting the header on each change of current index moves the triangle to the new row.
        connect(selectionModel(), &QItemSelectionModel::currentChanged, verticalHeader()->viewport(),
                qOverload<>(&QWidget::update));
    }
}

void DeadlineGrid::commitEdit()
{
    // Only an open editor has anything to commit. commitData writes its text to the model, and
    // NoHint closes it without moving to another cell.
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

} // namespace tivra

namespace tivra {

void RingedTable::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // The rings are painted over the table's own drawing, and only while it has focus.
    if (!hasFocus())
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Text), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    // The cell ring is left out while editing, when the editor covers the cell.
    if (currentIndex().isValid() && state() != QAbstractItemView::EditingState)
        painter.drawRect(QRectF(visualRect(currentIndex())).adjusted(1, 1, -1, -1));
}

void RingedTable::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // Focus changes only alter the rings, so the whole viewport is repainted to draw or erase
    // them.
    viewport()->update();
}

void RingedTable::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

} // namespace tivra
