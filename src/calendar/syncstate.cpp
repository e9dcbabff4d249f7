#include "calendar/syncstate.h"

#include "data/store.h"

#include <QSqlError>

namespace tivra {

SyncState::SyncState(Store &store)
    : m_store(store)
{
}

QSqlError SyncState::prepare()
{
    if (QSqlError error = m_store.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS TivraSync (riga INTEGER PRIMARY "
                                                         "KEY, uid TEXT NOT NULL, href TEXT NOT NULL UNIQUE, etag "
                                                         "TEXT, confirmed INTEGER NOT NULL, note TEXT, data TEXT, "
                                                         "ricorre TEXT)"),
                                          {});
        error.isValid())
        return error;
    return m_store.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS TivraSyncCalendar (id INTEGER PRIMARY KEY "
                                          "CHECK (id = 1), url TEXT NOT NULL)"),
                           {});
}

QSqlError SyncState::url(QString *url)
{
    url->clear();
    QList<QVariantList> rows;
    if (QSqlError error = m_store.execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                                         "name='TivraSyncCalendar'"),
                                          {}, &rows);
        error.isValid() || rows.isEmpty())
        return error;
    rows.clear();
    if (QSqlError error = m_store.execute(QStringLiteral("SELECT url FROM TivraSyncCalendar WHERE id = 1"), {}, &rows);
        error.isValid())
        return error;
    if (!rows.isEmpty())
        *url = rows.first().first().toString();
    return {};
}

QSqlError SyncState::remember(const QString &url)
{
    QString current;
    if (QSqlError error = this->url(&current); error.isValid())
        return error;
    if (current == url)
        return {};
    if (QSqlError error = m_store.execute(QStringLiteral("DELETE FROM TivraSync"), {}); error.isValid())
        return error;
    return m_store.execute(QStringLiteral("INSERT OR REPLACE INTO TivraSyncCalendar (id, url) VALUES (1, ?)"), {url});
}

QSqlError SyncState::links(QList<SyncLink> *links)
{
    QList<QVariantList> rows;
    if (QSqlError error = m_store.execute(QStringLiteral("SELECT riga, uid, href, etag, confirmed, note, data, "
                                                         "ricorre FROM TivraSync ORDER BY riga"),
                                          {}, &rows);
        error.isValid())
        return error;
    for (const QVariantList &row : rows) {
        SyncLink link;
        link.riga = row.at(0).toLongLong();
        link.uid = row.at(1).toString();
        link.href = row.at(2).toString();
        link.etag = row.at(3).toString();
        link.confirmed = row.at(4).toInt() != 0;
        link.base.rowid = link.riga;
        link.base.note = row.at(5).toString();
        link.base.data = row.at(6).toString();
        link.base.ricorre = row.at(7).toString();
        links->append(link);
    }
    return {};
}

QSqlError SyncState::keep(const SyncLink &link)
{
    if (QSqlError error
        = m_store.execute(QStringLiteral("DELETE FROM TivraSync WHERE href = ? AND riga <> ?"), {link.href, link.riga});
        error.isValid())
        return error;
    return m_store.execute(QStringLiteral("INSERT OR REPLACE INTO TivraSync (riga, uid, href, etag, confirmed, note, "
                                          "data, ricorre) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                           {link.riga, link.uid, link.href, link.etag, link.confirmed ? 1 : 0, link.base.note,
                            link.base.data, link.base.ricorre});
}

QSqlError SyncState::forget(qint64 riga)
{
    return m_store.execute(QStringLiteral("DELETE FROM TivraSync WHERE riga = ?"), {riga});
}

} // namespace tivra
