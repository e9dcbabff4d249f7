#include "data/datasource.h"

#include "data/deadline.h"
#include "data/filters.h"
#include "data/rowset.h"
#include "data/store.h"

#include <QSqlError>

namespace tivra {

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Data1"));
}

DataSource::~DataSource()
{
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

QSqlError DataSource::refresh()
{
    if (!m_store || !m_store->isOpen() || m_store->path() != m_databaseName) {
        m_recordset.reset();
        m_store.reset();
        auto store = std::make_unique<Store>();
        if (QSqlError error = store->open(m_databaseName, m_recordSource); error.isValid()) {
            Q_EMIT recordsetChanged(nullptr);
            return error;
        }
        m_store = std::move(store);
    }
    // A search replaces this row set at once, so only its first row, the one
    // made current, is read now; a view that shows it asks for the rest.
    auto rows = std::make_unique<RowSet>(m_store.get(), wholeTable());
    if (QSqlError error = rows->load(1); error.isValid())
        return error;
    setRecordset(std::move(rows));
    return {};
}

QSqlError DataSource::openRecordset(const Filter &filter, std::unique_ptr<RowSet> *result)
{
    if (!store())
        return QSqlError(QStringLiteral("L'archivio non è aperto."), {}, QSqlError::ConnectionError);
    auto rows = std::make_unique<RowSet>(m_store.get(), filter);
    if (QSqlError error = rows->load(); error.isValid())
        return error;
    *result = std::move(rows);
    return {};
}

void DataSource::setRecordset(std::unique_ptr<RowSet> rows)
{
    std::unique_ptr<RowSet> previous = std::move(m_recordset);
    m_recordset = std::move(rows);
    if (m_recordset) {
        connect(m_recordset.get(), &RowSet::currentRowChanged, this, &DataSource::announceCurrent);
    }
    Q_EMIT recordsetChanged(m_recordset.get());
    previous.reset();
    announceCurrent();
}

void DataSource::announceCurrent()
{
    const Deadline *row = m_recordset ? m_recordset->current() : nullptr;
    Q_EMIT currentKeyChanged(row ? row->ricorre : QString());
}

QSqlError DataSource::addNew(const QString &note, const QString &dateText, const QString &key)
{
    if (!store())
        return QSqlError(QStringLiteral("L'archivio non è aperto."), {}, QSqlError::ConnectionError);
    return m_store->add(note, dateText, key);
}

QSqlError DataSource::deleteCurrent()
{
    if (!m_recordset || !m_recordset->current())
        return QSqlError(QStringLiteral("Nessuna scadenza selezionata."), {}, QSqlError::StatementError);
    return m_recordset->removeCurrent();
}

QVariant DataSource::field(const QString &name) const
{
    const Deadline *row = m_recordset ? m_recordset->current() : nullptr;
    if (!row)
        return {};
    const QString lowered = name.toLower();
    if (lowered == QLatin1String("note"))
        return row->note;
    if (lowered == QLatin1String("ricorre"))
        return row->ricorre;
    if (lowered == QLatin1String("data")) {
        const QDate date = fromIsoDate(row->data);
        return date.isValid() ? QVariant(date) : QVariant(row->data);
    }
    return {};
}

} // namespace tivra
