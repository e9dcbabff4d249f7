/*
 * Reads and writes the sync state kept in the book's tables TivraSyncCalendar and TivraSync
 * through the Store it was given. Each step is one SQL statement, and any failure comes back as
 * the returned Error. url and remember handle the single calendar row, id 1. links, keep and
 * forget handle the one row per linked entry. remember calls url first and clears every link when
 * the calendar changes, so the links of one calendar are never matched against the events of
 * another.
 */
#include "calendar/syncstate.h"

#include "data/store.h"

#include "data/error.h"

namespace tivra {

SyncState::SyncState(Store &store)
    : m_store(store)
{
}

Error SyncState::url(QString *url)
{
    // url is cleared first, so a book that never synced, with no table at all, answers empty and
    // without error instead of failing on the missing table.
    url->clear();
    QList<QVariantList> rows;
    if (Error error = m_store.execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                                     "name='TivraSyncCalendar'"),
                                      {}, &rows);
        error.isError() || rows.isEmpty())
        return error;
    rows.clear();
    if (Error error = m_store.execute(QStringLiteral("SELECT url FROM TivraSyncCalendar WHERE id = 1"), {}, &rows);
        error.isError())
        return error;
    // Only the row with id 1 is read, so at most one URL comes back.
    if (!rows.isEmpty())
        *url = rows.first().first().toString();
    return {};
}

Error SyncState::remember(const QString &url)
{
    QString current;
    if (Error error = this->url(&current); error.isError())
        return error;
    // The same URL leaves the links in place and writes nothing.
    if (current == url)
        return {};
    // The links are dropped before the new URL is written, so a failed deletion leaves the old URL
    // remembered.
    if (Error error = m_store.execute(QStringLiteral("DELETE FROM TivraSync"), {}); error.isError())
        return error;
    return m_store.execute(QStringLiteral("INSERT OR REPLACE INTO TivraSyncCalendar (id, url) VALUES (1, ?)"), {url});
}

Error SyncState::links(QList<SyncLink> *links)
{
    QList<QVariantList> rows;
    if (Error error = m_store.execute(QStringLiteral("SELECT riga, uid, href, etag, confirmed, note, data, "
                                                     "ricorre FROM TivraSync ORDER BY riga"),
                                      {}, &rows);
        error.isError())
        return error;
    for (const QVariantList &row : rows) {
        SyncLink link;
        // base.rowid is taken from riga, since TivraSync stores no separate rowid for the content.
        link.riga = row.at(0).toLongLong();
        link.uid = row.at(1).toString();
        link.href = row.at(2).toString();
        link.etag = row.at(3).toString();
        // confirmed is stored as an integer, and any nonzero value reads as true.
        link.confirmed = row.at(4).toInt() != 0;
        link.base.rowid = link.riga;
        link.base.note = row.at(5).toString();
        link.base.data = row.at(6).toString();
        link.base.ricorre = row.at(7).toString();
        links->append(link);
    }
    return {};
}

Error SyncState::keep(const SyncLink &link)
{
    // href is unique, so any other row holding this href is removed first. INSERT OR REPLACE then
    // replaces the row with the same riga. The link ends as the only row for both its riga and its
    // href.
    if (Error error
        = m_store.execute(QStringLiteral("DELETE FROM TivraSync WHERE href = ? AND riga <> ?"), {link.href, link.riga});
        error.isError())
        return error;
    return m_store.execute(QStringLiteral("INSERT OR REPLACE INTO TivraSync (riga, uid, href, etag, confirmed, note, "
                                          "data, ricorre) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                           {link.riga, link.uid, link.href, link.etag, link.confirmed ? 1 : 0, link.base.note,
                            link.base.data, link.base.ricorre});
}

Error SyncState::forget(qint64 riga)
{
    return m_store.execute(QStringLiteral("DELETE FROM TivraSync WHERE riga = ?"), {riga});
}

} // namespace tivra
