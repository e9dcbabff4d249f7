#pragma once

#include <QTableView>

namespace tivra {

// A table that, while it has the focus, draws a ring in its text's colour
// round itself and round its current cell.
class RingedTable : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// The list of entries: no header row, a record selector at the left that marks
// the current row, cells corrected in place, Tab leaving the grid.
class DeadlineGrid : public RingedTable {
    Q_OBJECT
public:
    explicit DeadlineGrid(QWidget *parent);

    // Writes a cell that is still being edited, so that nothing typed is lost.
    void commitEdit();
    // Whether a cell is being edited.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    void setModel(QAbstractItemModel *model) override;
};

} // namespace tivra
