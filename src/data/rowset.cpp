/*
 * Keeps the rows that match m_filter as a growing list read from the Store a page at a time, and
 * shows them to Qt views as a three-column table. load() reads the first page and picks the
 * current row. The view then calls canFetchMore and fetchMore until a short page sets m_atEnd.
 * Edits and deletions go to the Store first, and m_rows and the model signals change only after
 * the Store accepts them, so the list matches what is stored.
 */
#include "data/rowset.h"

#include "data/error.h"

#include <algorithm>

namespace tivra {

RowSet::RowSet(Store *store, Filter filter, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_filter(std::move(filter))
{
    // Lets Error values travel in the signals that carry them, including across queued
    // connections.
    qRegisterMetaType<Error>();
}

Error RowSet::readPage(int limit)
{
    QList<Deadline> page;
    // The same m_position object is passed on every call, so the Store can carry the read position
    // from one page to the next.
    Error error = m_store->fetch(m_filter, SortOrder::Natural, &m_position, limit, &page);
    if (error.isError()) {
        // A failed read ends fetching, so the view does not retry the failing page on each scroll.
        m_atEnd = true;
        return error;
    }
    // A page shorter than asked for means no rows remain: with a limit of 256, a page of 100 ends
    // the set, while a full page of 256 leaves it open.
    m_atEnd = page.size() < limit;
    if (!page.isEmpty()) {
        // The bounds are inclusive: with 64 rows held and 10 read, rows 64 to 73 are announced.
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
        m_rows.append(std::move(page));
        endInsertRows();
    }
    return {};
}

Error RowSet::load(int firstPage)
{
    // At least one row is asked for; a limit of 0 would read nothing yet leave m_atEnd false.
    Error error = readPage(std::max(1, firstPage));
    // The current row is set from whatever rows exist even when the read failed, and no
    // currentRowChanged is emitted here.
    m_current = m_rows.isEmpty() ? -1 : 0;
    return error;
}

void RowSet::setCurrentRow(int row)
{
    if (row < 0 || row >= m_rows.size() || row == m_current)
        return;
    m_current = row;
    Q_EMIT currentRowChanged(row);
}

const Deadline *RowSet::current() const
{
    return m_current >= 0 && m_current < m_rows.size() ? &m_rows.at(m_current) : nullptr;
}

Error RowSet::removeCurrent()
{
    const Deadline *row = current();
    if (!row)
        return Error(Error::Kind::InvalidInput, QStringLiteral("Nessuna scadenza selezionata."));
    // The Store is changed first; if it refuses, the set and the current row stay as they were.
    if (Error error = m_store->remove(*row); error.isError())
        return error;
    const int removed = m_current;
    beginRemoveRows({}, removed, removed);
    m_rows.removeAt(removed);
    endRemoveRows();
    // When the removed row was the last one read and the table may hold more, another page is read
    // so the next stored row can become current. A failed read is only reported, and the deletion
    // stands.
    if (m_rows.size() <= removed && !m_atEnd) {
        if (Error error = readPage(kPageSize); error.isError())
            Q_EMIT readFailed(error);
    }
    // Example: with 5 rows, removing row 4 makes row 3 current by min(4, 3); removing row 1 makes
    // the former row 2, now row 1, current.
    m_current = m_rows.isEmpty() ? -1 : std::min<int>(removed, int(m_rows.size()) - 1);
    Q_EMIT currentRowChanged(m_current);
    return {};
}

int RowSet::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RowSet::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant RowSet::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Deadline &row = m_rows.at(index.row());
    switch (index.column()) {
    case NoteColumn:
        return row.note;
    case DateColumn:
        return shownDate(row.data);
    case KeyColumn:
        return row.ricorre;
    }
    return {};
}

bool RowSet::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size())
        return false;
    Deadline &row = m_rows[index.row()];
    const QString text = value.toString();
    Error error;
    if (index.column() == NoteColumn) {
        if (text == row.note)
            return true;
        error = m_store->setNote(&row, text);
    } else if (index.column() == DateColumn) {
        // The date is compared in the form the grid shows it, so entering the same date again
        // writes nothing.
        if (text == data(index, Qt::EditRole).toString())
            return true;
        error = m_store->setDate(&row, text); // the key follows the date
    } else {
        return false;
    }
    if (error.isError()) {
        Q_EMIT writeFailed(error);
        return false;
    }
    // All three columns are announced because a date change may rewrite the key.
    Q_EMIT dataChanged(this->index(index.row(), NoteColumn), this->index(index.row(), KeyColumn),
                       {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags RowSet::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // The key column is never edited directly.
    if (index.isValid() && index.column() != KeyColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

bool RowSet::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void RowSet::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    if (Error error = readPage(kPageSize); error.isError())
        Q_EMIT readFailed(error);
}

} // namespace tivra
