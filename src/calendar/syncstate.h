#pragma once

#include "data/error.h"

#include "data/deadline.h"

#include <QList>
#include <QString>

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
};

// The sync state kept in the book, beside the entries:
//
//   TivraSync(riga INTEGER PRIMARY KEY, uid, href UNIQUE, etag, confirmed,
//             note, data, ricorre)        -- one row per linked entry
//   TivraSyncCalendar(id = 1, url)        -- the calendar last synced
//
// Every change is meant to be made inside the transaction that changes the
// entries, so the two never disagree.
class SyncState {
public:
    explicit SyncState(Store &store);

    // The calendar remembered; empty when none.
    Error url(QString *url);
    // Remembers url; the links of another calendar are forgotten.
    Error remember(const QString &url);
    Error links(QList<SyncLink> *links);
    // Writes link in place of any other with its riga or its href.
    Error keep(const SyncLink &link);
    Error forget(qint64 riga);

private:
    Store &m_store;
};

} // namespace tivra
