/*
 * Looks up and records imported legacy files by the hex SHA-256 of their bytes in the
 * TivraImportati table, through the Store's execute.
 */
#include "data/legacyimports.h"

#include "data/store.h"

#include <QDateTime>

namespace tivra {

LegacyImports::LegacyImports(Store &store)
    : m_store(store)
{
}

Error LegacyImports::contains(const QByteArray &sha256, bool *found)
{
    *found = false;
    QList<QVariantList> tables, rows;
    // The table's presence is checked first, so a book that lacks it reads as having no imports
    // instead of failing the query.
    if (Error error = m_store.execute(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='TivraImportati'"), {}, &tables);
        error.isError() || tables.isEmpty())
        return error;
    if (Error error = m_store.execute(QStringLiteral("SELECT 1 FROM TivraImportati WHERE sha256=?"),
                                      {QString::fromLatin1(sha256.toHex())}, &rows);
        error.isError())
        return error;
    *found = !rows.isEmpty();
    return {};
}

Error LegacyImports::record(const QByteArray &sha256, const QString &fileName, qint64 rows)
{
    // OR IGNORE skips a row that breaks a table constraint instead of failing the enclosing
    // transaction; the time is stored as UTC ISO text.
    return m_store.execute(
        QStringLiteral("INSERT OR IGNORE INTO TivraImportati (sha256, file, righe, importato) "
                       "VALUES (?, ?, ?, ?)"),
        {QString::fromLatin1(sha256.toHex()), fileName, rows, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
}

} // namespace tivra
