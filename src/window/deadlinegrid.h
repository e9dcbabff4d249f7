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

    void setModel(QAbstractItemModel *model) override;
};

} // namespace tivra
