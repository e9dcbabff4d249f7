#pragma once

#include "data/deadline.h"
#include "data/error.h"

#include <QString>

class QSqlError;
class QSqlQuery;

// What the store's files share: how rows are read and how the database's
// failures are told to the user.
namespace tivra::storesql {

// A row's three values exactly as stored: quote() keeps type, bytes and full
// precision, hex() keeps bytes that are not UTF-8 through Qt's strings.
extern const QString kStamp;

// The columns rowid, note, data, ricorre, stamp from first on.
Deadline rowAt(const QSqlQuery &query, int first);

// A sort value as a SELECT column, and as that column's type.
QString sortKeyColumns(const QString &value);

// A failure told by our own sentence alone.
Error failure(const QString &text, Error::Kind kind = Error::Kind::InvalidInput);

// Our own sentence, then what the database said, in Italian where it can be.
Error explained(const QString &what, const QSqlError &cause);

// SQLite's result code as the kind of failure it tells.
Error::Kind kindOf(const QString &code);

} // namespace tivra::storesql
