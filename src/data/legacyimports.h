#pragma once

#include "data/error.h"

#include <QByteArray>
#include <QString>

namespace tivra {

class Store;

// The older program's books already brought into this book, told apart by
// the SHA-256 of their bytes, so that the same file is never imported twice.
class LegacyImports {
public:
    explicit LegacyImports(Store &store);

    // Whether a file with these bytes was imported; reads only, and a book
    // without the record (not yet brought up to date) has imported none.
    Error contains(const QByteArray &sha256, bool *found);

    // Records an imported file, inside the transaction that added its rows.
    Error record(const QByteArray &sha256, const QString &fileName, qint64 rows);

private:
    Store &m_store;
};

} // namespace tivra
