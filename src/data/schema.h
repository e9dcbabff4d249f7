#pragma once

#include "data/error.h"

#include <QString>

class QSqlDatabase;

namespace tivra {

// Everything the book holds besides its rows: the table of deadlines, its
// indexes, the side tables other features keep in the same file, and the
// steps that bring a book written by an earlier version up to date. The
// book's version is kept in PRAGMA user_version; a book written before
// versions were kept reads 0.
namespace schema {

// The version of the books this program writes.
int currentVersion();

// Makes the table of deadlines named table (already quoted for SQL) and
// everything beside it, inside the caller's transaction.
Error create(QSqlDatabase &db, const QString &table);

// Brings the book up to the current version in one transaction, from
// whatever version it has. A book already current, or written by a later
// version, is left as it is. shown names the book in messages.
Error migrate(QSqlDatabase &db, const QString &table, const QString &shown);

// The version the book carries; -1 when it cannot be read.
int version(QSqlDatabase &db);

} // namespace schema

} // namespace tivra
