/*
 * Reads and writes the sync state kept beside the entries, through the shared Store: the
 * remembered calendar url, one link per synced entry, and the server deletions still pending,
 * keyed by href. Each method runs its own statements, returns the first Error met and hands
 * results back through pointer arguments. remember wipes every link and deletion when the calendar
 * changes. keep replaces a link by riga or href and drops any pending deletion of the same href.
 * rowIs compares an entry of the book with a remembered copy.
 */
#include "data/synclinks.h"

#include "data/store.h"

#include "data/error.h"

namespace tivra {

SyncLinks::SyncLinks(Store &store)
    : m_store(store)
{
}

Error SyncLinks::exists(const QString &table, bool *found)
{
    QList<QVariantList> rows;
    // The table is looked up in sqlite_master; a failed query leaves rows empty, so *found is
    // false alongside the error.
    Error error = m_store.execute(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                  {table}, &rows);
    *found = !rows.isEmpty();
    return error;
}

Error SyncLinks::url(QString *url)
{
    url->clear();
    bool found = false;
    // A book without the calendar table has no url: the empty string comes back with no error.
    if (Error error = exists(QStringLiteral("TivraSyncCalendar"), &found); error.isError() || !found)
        return error;
    QList<QVariantList> rows;
    if (Error error = m_store.execute(QStringLiteral("SELECT url FROM TivraSyncCalendar WHERE id = 1"), {}, &rows);
        error.isError())
        return error;
    // Only the row with id 1 is read; with none, *url stays empty.
    if (!rows.isEmpty())
        *url = rows.first().first().toString();
    return {};
}

Error SyncLinks::remember(const QString &url)
{
    QString current;
    if (Error error = this->url(&current); error.isError())
        return error;
    // The same url keeps every link. Any other url, including a first one after none, deletes all
    // links and pending deletions first, since they name events of the old calendar.
    if (current == url)
        return {};
    for (const QString &statement :
         {QStringLiteral("DELETE FROM TivraSync"), QStringLiteral("DELETE FROM TivraSyncGone")}) {
        if (Error error = m_store.execute(statement, {}); error.isError())
            return error;
    }
    // The calendar row is always id 1, so INSERT OR REPLACE overwrites the previous url.
    return m_store.execute(QStringLiteral("INSERT OR REPLACE INTO TivraSyncCalendar (id, url) VALUES (1, ?)"), {url});
}

Error SyncLinks::links(QList<SyncLink> *links)
{
    QList<QVariantList> rows;
    if (Error error
        = m_store.execute(QStringLiteral("SELECT riga, uid, href, etag, confirmed, note, data, "
                                         "ricorre, copy, sentnote, sentdata, sentricorre FROM TivraSync ORDER BY riga"),
                          {}, &rows);
        error.isError())
        return error;
    // links is appended to, not cleared. Both base and sent take riga as their rowid, and copy is
    // read as raw bytes.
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
        link.copy = row.at(8).toByteArray();
        link.sent.rowid = link.riga;
        link.sent.note = row.at(9).toString();
        link.sent.data = row.at(10).toString();
        link.sent.ricorre = row.at(11).toString();
        links->append(link);
    }
    return {};
}

Error SyncLinks::deletions(QList<SyncDeletion> *deletions)
{
    bool found = false;
    // Without TivraSyncGone nothing is pending: *deletions is left untouched and no error is
    // returned.
    if (Error error = exists(QStringLiteral("TivraSyncGone"), &found); error.isError() || !found)
        return error;
    QList<QVariantList> rows;
    if (Error error = m_store.execute(QStringLiteral("SELECT href, uid, etag, confirmed, note, data, ricorre, "
                                                     "sentnote, sentdata, sentricorre FROM TivraSyncGone "
                                                     "ORDER BY href"),
                                      {}, &rows);
        error.isError())
        return error;
    for (const QVariantList &row : rows) {
        SyncDeletion deletion;
        // Deletions carry no rowid, so base and sent keep their default one.
        deletion.href = row.at(0).toString();
        deletion.uid = row.at(1).toString();
        deletion.etag = row.at(2).toString();
        deletion.confirmed = row.at(3).toInt() != 0;
        deletion.base.note = row.at(4).toString();
        deletion.base.data = row.at(5).toString();
        deletion.base.ricorre = row.at(6).toString();
        deletion.sent.note = row.at(7).toString();
        deletion.sent.data = row.at(8).toString();
        deletion.sent.ricorre = row.at(9).toString();
        deletions->append(deletion);
    }
    return {};
}

Error SyncLinks::keep(const SyncLink &link)
{
    // Any other row for this href is removed first, so the href ends up tied to this riga alone.
    if (Error error
        = m_store.execute(QStringLiteral("DELETE FROM TivraSync WHERE href = ? AND riga <> ?"), {link.href, link.riga});
        error.isError())
        return error;
    // The href is live again, so a deletion waiting on it is dropped and will not remove the event
    // from the server.
    if (Error error = forgetDeletion(link.href); error.isError())
        return error;
    // An empty sent.data means no edit in flight: the three sent columns are written as NULL,
    // which links() reads back as empty strings.
    const bool sent = !link.sent.data.isEmpty();
    return m_store.execute(QStringLiteral("INSERT OR REPLACE INTO TivraSync (riga, uid, href, etag, confirmed, note, "
                                          "data, ricorre, copy, sentnote, sentdata, sentricorre) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           {link.riga, link.uid, link.href, link.etag, link.confirmed ? 1 : 0, link.base.note,
                            link.base.data, link.base.ricorre, link.copy, sent ? QVariant(link.sent.note) : QVariant(),
                            sent ? QVariant(link.sent.data) : QVariant(),
                            sent ? QVariant(link.sent.ricorre) : QVariant()});
}

Error SyncLinks::forget(qint64 riga)
{
    // Forgetting a riga that has no link is not an error.
    return m_store.execute(QStringLiteral("DELETE FROM TivraSync WHERE riga = ?"), {riga});
}

Error SyncLinks::forgetDeletion(const QString &href)
{
    return m_store.execute(QStringLiteral("DELETE FROM TivraSyncGone WHERE href = ?"), {href});
}

Error SyncLinks::rowIs(qint64 riga, const std::optional<Deadline> &expected, bool *same)
{
    QList<QVariantList> rows;
    // The entry is read from the Store's own table by rowid, not from the link tables.
    if (Error error = m_store.execute(
            QStringLiteral("SELECT note, data, ricorre FROM %1 WHERE rowid = ?").arg(m_store.quotedTable()), {riga},
            &rows);
        error.isError())
        return error;
    // With no row or no expected value, the answer is true only when both are absent. A missing
    // row with nullopt is the same; a present row with nullopt, or a missing row with a value, is
    // not.
    if (rows.isEmpty() || !expected) {
        *same = rows.isEmpty() && !expected;
        return {};
    }
    const QVariantList &row = rows.first();
    *same = row.at(0).toString() == expected->note && row.at(1).toString() == expected->data
        && row.at(2).toString() == expected->ricorre;
    return {};
}

} // namespace tivra
