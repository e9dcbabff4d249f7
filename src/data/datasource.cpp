/*
 * Ties the book's Store and the installed RowSet together for the window. open() keeps a store
 * already open on the same file and otherwise replaces it. search() builds and loads a new RowSet
 * and installs it only when the load succeeds. install() connects the row set's signals so that
 * each change of the current row is announced as its ricorre key. Each reset in this file drops
 * the row set before the store.
 */
#include "data/datasource.h"

#include "data/deadline.h"
#include "data/filters.h"
#include "data/rowset.h"
#include "data/store.h"

#include "data/error.h"

namespace tivra {

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Data1"));
}

DataSource::~DataSource()
{
    // The row set goes first because it was built with a raw pointer to the store.
    m_recordset.reset();
    m_store.reset();
}

void DataSource::setDatabaseName(const QString &path)
{
    m_databaseName = path;
}

void DataSource::setRecordSource(const QString &table)
{
    m_recordSource = table;
}

Store *DataSource::store() const
{
    return m_store && m_store->isOpen() ? m_store.get() : nullptr;
}

Error DataSource::open()
{
    if (m_store && m_store->isOpen() && m_store->path() == m_databaseName)
        return {};
    m_recordset.reset();
    m_store.reset();
    // Listeners get a null row set so that they let go of rows from the store just closed.
    Q_EMIT recordsetChanged(nullptr);
    auto store = std::make_unique<Store>();
    if (Error error = store->open(m_databaseName, m_recordSource); error.isError())
        return error;
    m_store = std::move(store);
    return {};
}

Error DataSource::search(const Filter &filter)
{
    if (Error error = open(); error.isError())
        return error;
    auto rows = std::make_unique<RowSet>(m_store.get(), filter);
    if (Error error = rows->load(); error.isError())
        return error;
    install(std::move(rows));
    return {};
}

void DataSource::install(std::unique_ptr<RowSet> rows)
{
    // The old row set stays alive until listeners have heard of the new one, so none holds a
    // dangling pointer while the signal runs.
    std::unique_ptr<RowSet> previous = std::move(m_recordset);
    m_recordset = std::move(rows);
    connect(m_recordset.get(), &RowSet::currentRowChanged, this, &DataSource::announceCurrent);
    // A corrected date may give the current row another key.
    connect(m_recordset.get(), &RowSet::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        const int row = m_recordset ? m_recordset->currentRow() : -1;
        // Only a change that covers the current row is announced; edits to other rows stay silent.
        if (row >= first.row() && row <= last.row())
            announceCurrent();
    });
    Q_EMIT recordsetChanged(m_recordset.get());
    previous.reset();
    // Announced without comparing keys, so a key equal to the one already shown is still reported.
    announceCurrent();
}

const Deadline *DataSource::current() const
{
    return m_recordset ? m_recordset->current() : nullptr;
}

void DataSource::announceCurrent()
{
    const Deadline *row = current();
    Q_EMIT currentKeyChanged(row ? row->ricorre : QString());
}

Error DataSource::addNew(const QString &note, const QString &dateText, const QString &key)
{
    if (!store())
        return Error(Error::Kind::File, QStringLiteral("L'archivio non è aperto."));
    return m_store->add(note, dateText, key);
}

Error DataSource::deleteCurrent()
{
    if (!m_recordset || !m_recordset->current())
        return Error(Error::Kind::InvalidInput, QStringLiteral("Nessuna scadenza selezionata."));
    return m_recordset->removeCurrent();
}

} // namespace tivra
