#pragma once

#include <QTableView>

namespace tivra {

// The list of entries: no header row, a record selector at the left that marks
// the current row, cells corrected in place, Tab leaving the grid.
class DeadlineGrid : public QTableView {
    Q_OBJECT
public:
    explicit DeadlineGrid(QWidget *parent);

    // Writes a cell that is still being edited, so that nothing typed is lost.
    void commitEdit();
    // Whether a cell is being edited.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

    void setModel(QAbstractItemModel *model) override;

protected:
    // While the grid has the focus a ring in the text's colour goes round it
    // and round the current cell.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

} // namespace tivra
