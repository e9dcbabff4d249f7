#pragma once

#include "data/deadline.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "data/error.h"

namespace tivra {

class Store;

// What ties an entry of the book to an event on the server.
struct SyncLink {
    qint64 riga = 0; // rowid of the entry in Appunti
    QString uid;
    QString href;
    QString etag; // the server's version last seen; may be empty
    bool confirmed = false; // false while an upload has not been answered
    Deadline base; // the entry as both sides had it after the last sync
    QByteArray copy; // the server's text of the event as last seen or sent
    Deadline sent; // an edit sent and not yet answered; empty data when none
};

// A linked entry deleted in the book, waiting for its event to be deleted on
// the server. Keyed by href, so a new row that reuses the rowid has no link.
struct SyncDeletion {
    QString href;
    QString uid;
    QString etag;
    bool confirmed = false;
    Deadline base;
    Deadline sent;
};

// The sync state kept in the book, beside the entries:
//
//   TivraSync(riga INTEGER PRIMARY KEY, uid, href UNIQUE, etag, confirmed,
//             note, data, ricorre, copy,
//             sentnote, sentdata, sentricorre) -- one row per linked entry
//   TivraSyncGone(href PRIMARY KEY, uid, etag, confirmed, note, data,
//                 ricorre, sentnote, sentdata, sentricorre) -- links of deleted entries
//   TivraSyncCalendar(id = 1, url)        -- the calendar last synced
//
// The schema module makes them, and a trigger on Appunti that turns the link
// of a deleted row into a deletion, by whoever deletes it. Every change is
// meant to be made inside the transaction that changes the entries, so the
// two never disagree.
class SyncLinks {
public:
    explicit SyncLinks(Store &store);

    // The calendar remembered; empty when none.
    Error url(QString *url);
    // Remembers url; the links of another calendar are forgotten.
    Error remember(const QString &url);
    Error links(QList<SyncLink> *links);
    Error deletions(QList<SyncDeletion> *deletions);
    // Writes link in place of any other with its riga or its href.
    Error keep(const SyncLink &link);
    Error forget(qint64 riga);
    Error forgetDeletion(const QString &href);
    // Whether the row still holds expected (or is still missing, for nothing).
    Error rowIs(qint64 riga, const std::optional<Deadline> &expected, bool *same);

private:
    Error exists(const QString &table, bool *found);

    Store &m_store;
};

} // namespace tivra
