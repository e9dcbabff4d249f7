#pragma once

#include "data/error.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tivra {

// Whether the file starts as an Access database does (Jet 3, Jet 4 or ACE),
// whatever its name.
bool isAccessFile(const QString &path);

// A date as Access keeps it, days since 30/12/1899 with the time of day as
// the fraction, in the book's stored form; nullopt outside Access's years.
std::optional<QString> storedDateOfJet(double days);

// One row of the older program's table, as the book stores it: the date as
// yyyy-mm-dd, a missing value as a null QVariant.
struct LegacyRow {
    QVariant note;
    QVariant date;
    QVariant key;
};

// The older program's book: an Access file with the table Appunti (note,
// data, ricorre), read through libmdb.
class LegacyBook {
public:
    LegacyBook();
    ~LegacyBook();
    LegacyBook(const LegacyBook &) = delete;
    LegacyBook &operator=(const LegacyBook &) = delete;

    // Checks the file before any row is read: a whole, unencrypted Access
    // file whose table Appunti has the three fields. Says in Italian what
    // was found otherwise.
    Error open(const QString &path);

    // The rows the table says it holds.
    qint64 rowCount() const;

    // Hands every row to take in the file's order; stops at the first
    // failure of take, or when the file turns out damaged.
    Error read(const std::function<Error(const LegacyRow &)> &take);

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QString m_shown;
};

} // namespace tivra
