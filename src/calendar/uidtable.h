#pragma once

#include "data/error.h"

#include "data/deadline.h"

#include <QList>
#include <QString>

namespace tivra {

class Store;

// The iCalendar UID of each entry of a book.
//
// An entry Tivra made has a UID derived from its rowid and its content
// ("tivra-<rowid>-<hash>"): the same across exports and restarts, with nothing
// written, and different for a row another program replaced (SQLite reuses
// rowids) or changed. A UID that came from elsewhere, an imported event for
// instance, is kept in the side table TivraUid of the same book:
//
//   TivraUid(riga INTEGER PRIMARY KEY,  -- rowid of the entry in Appunti
//            uid TEXT NOT NULL UNIQUE,
//            note, data, ricorre)       -- the entry's content when the UID was given
//
// A record holds only while the row still has that content; otherwise the
// row has its derived UID again. Records of deleted rows stay until their
// rowid is used again, so a UID is never reused for a different entry.
class UidTable {
public:
    explicit UidTable(Store &store);

    // The UIDs of rows read in rowid order, one per row, in the same order.
    Error uidsFor(const QList<Deadline> &rows, QStringList *uids);

    // Whether uid already names an entry of the book with the content it had
    // when the UID was given.
    Error contains(const QString &uid, bool *found);

    // Gives uid to the row with this content, taking it from any other row.
    // Creates the table when first needed; call it inside a transaction.
    Error keep(qint64 rowid, const QString &uid, const Deadline &content);

    // The UID a row has when no record says otherwise.
    static QString derivedUid(qint64 rowid, const Deadline &content);

private:
    Error tableExists(bool *exists);

    Store &m_store;
    bool m_checked = false;
    bool m_exists = false;
};

} // namespace tivra
