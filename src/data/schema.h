#pragma once

#include "data/error.h"

#include <QList>
#include <QString>

#include <utility>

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

// One object of the book as SQLite keeps it in sqlite_master.
struct Object {
    QString name;
    QString type;
    QString sql;
};

// The search index of the notes of bookTable (quoted for SQL), named
// indexName, as it is made: its table first, then the triggers that keep it
// in step with every write, from any program. While it is being built
// (building), the triggers add only the notes up to where the record in
// progressTable (quoted) says the build stands. The statements are compared
// with what a book holds, so they never change for a book already indexed.
QList<Object> searchIndex(const QString &bookTable, const QString &indexName, const QString &progressTable,
                          bool building);

// Creates the one-row record of how far a build of the search index stands.
QString searchProgress(const QString &progressTable);

// Each Latin-1 letter with an accent, and the plain letter the search index
// holds in its place.
const QList<std::pair<QChar, QChar>> &accentedLetters();

} // namespace schema

} // namespace tivra
