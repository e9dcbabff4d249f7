#pragma once

#include "data/error.h"

#include "data/deadline.h"
#include "data/filters.h"
#include "data/store.h"

#include <QAbstractTableModel>
#include <QList>

namespace tivra {

// The rows of the table that match one filter, in insertion order, read a page
// at a time as the view asks for them, with a current row. The grid shows the
// note, the date as dd/mm/yyyy and the key; note and date can be corrected in
// place, the key only follows a corrected date. A correction or deletion of a
// row that another program changed meanwhile is refused.
class RowSet : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NoteColumn = 0, DateColumn = 1, KeyColumn = 2 };
    // The first read covers more than a screen of the grid; the view asks for
    // further pages as it scrolls.
    static constexpr int kFirstPageSize = 64;
    static constexpr int kPageSize = 256;

    RowSet(Store *store, Filter filter, QObject *parent = nullptr);

    // Reads the first rows, at most firstPage of them, and makes the first one
    // current; the rest come as the view asks for them.
    Error load(int firstPage = kFirstPageSize);

    const Filter &filter() const { return m_filter; }

    // -1 when the set is empty.
    int currentRow() const { return m_current; }
    // Moves the current row; out-of-range rows are ignored.
    void setCurrentRow(int row);
    // The current row, or nullptr when there is none.
    const Deadline *current() const;

    // Deletes the current row from the table, then from the set; the row that
    // took its place (or the new last one) becomes current.
    Error removeCurrent();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

Q_SIGNALS:
    // A row became current (row is -1 when the set became empty).
    void currentRowChanged(int row);
    // An in-place correction was refused; the stored value is kept.
    // error.is(Error::Kind::ChangedElsewhere) tells a row another program changed.
    void writeFailed(const Error &error);
    // Reading a further page failed; the rows already read stay.
    void readFailed(const Error &error);

private:
    Error readPage(int limit);

    Store *m_store;
    Filter m_filter;
    QList<Deadline> m_rows;
    PagePosition m_position;
    bool m_atEnd = false;
    int m_current = -1;
};

} // namespace tivra
