#pragma once

#include "data/deadline.h"
#include "data/error.h"

#include <QList>
#include <QSet>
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
// The record follows its row through edits in the book, and a trigger on
// Appunti drops it with the row, so that a new row reusing the rowid never
// takes it over. In a book not yet brought up to date (read-only), without
// the trigger, a record holds only while the row keeps the content it had.
class UidTable {
public:
    explicit UidTable(Store &store);

    // The UIDs of rows read in rowid order, one per row, in the same order.
    Error uidsFor(const QList<Deadline> &rows, QStringList *uids);

    // Whether uid already names an entry of the book.
    Error contains(const QString &uid, bool *found);

    // Which of uids already name an entry of the book, in one pass.
    Error present(const QStringList &uids, QSet<QString> *found);

    // Gives uid to the row, taking it from any other row; call it inside a
    // transaction.
    Error keep(qint64 rowid, const QString &uid, const Deadline &content);

    // The UID a row has when no record says otherwise.
    static QString derivedUid(qint64 rowid, const Deadline &content);

private:
    Error readState();

    Store &m_store;
    bool m_checked = false;
    bool m_exists = false; // the table
    bool m_linked = false; // its trigger: records follow their rows
};

} // namespace tivra
