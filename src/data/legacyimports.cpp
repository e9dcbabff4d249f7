#include "data/legacyimports.h"

#include "data/store.h"

#include <QDateTime>
#include <QSqlError>

namespace tivra {

LegacyImports::LegacyImports(Store &store)
    : m_store(store)
{
}

QSqlError LegacyImports::contains(const QByteArray &sha256, bool *found)
{
    *found = false;
    QList<QVariantList> tables, rows;
    if (QSqlError error = m_store.execute(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='TivraImportati'"), {}, &tables);
        error.isValid() || tables.isEmpty())
        return error;
    if (QSqlError error = m_store.execute(QStringLiteral("SELECT 1 FROM TivraImportati WHERE sha256=?"),
                                          {QString::fromLatin1(sha256.toHex())}, &rows);
        error.isValid())
        return error;
    *found = !rows.isEmpty();
    return {};
}

QSqlError LegacyImports::record(const QByteArray &sha256, const QString &fileName, qint64 rows)
{
    if (QSqlError error = m_store.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS TivraImportati "
                                                         "(sha256 TEXT PRIMARY KEY, file TEXT, righe INTEGER, "
                                                         "importato TEXT)"),
                                          {});
        error.isValid())
        return error;
    return m_store.execute(
        QStringLiteral("INSERT OR IGNORE INTO TivraImportati (sha256, file, righe, importato) "
                       "VALUES (?, ?, ?, ?)"),
        {QString::fromLatin1(sha256.toHex()), fileName, rows, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
}

} // namespace tivra
