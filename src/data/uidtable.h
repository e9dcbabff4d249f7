#pragma once

#include "data/deadline.h"

#include <QList>
#include <QSet>
#include <QString>

class QSqlError;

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
// takes it over. Books written before the trigger hold records only while
// the row keeps the content it had; the first new record adds the trigger
// and drops the records that no longer hold.
class UidTable {
public:
    explicit UidTable(Store &store);

    // The UIDs of rows read in rowid order, one per row, in the same order.
    QSqlError uidsFor(const QList<Deadline> &rows, QStringList *uids);

    // Whether uid already names an entry of the book.
    QSqlError contains(const QString &uid, bool *found);

    // Which of uids already name an entry of the book, in one pass.
    QSqlError present(const QStringList &uids, QSet<QString> *found);

    // Gives uid to the row, taking it from any other row. Creates the table
    // and its trigger when first needed; call it inside a transaction.
    QSqlError keep(qint64 rowid, const QString &uid, const Deadline &content);

    // The UID a row has when no record says otherwise.
    static QString derivedUid(qint64 rowid, const Deadline &content);

private:
    QSqlError readState();
    QSqlError makeLinks();

    Store &m_store;
    bool m_checked = false;
    bool m_exists = false; // the table
    bool m_linked = false; // its trigger: records follow their rows
};

} // namespace tivra
