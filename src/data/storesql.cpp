#include "data/storesql.h"

#include <QSqlError>
#include <QSqlQuery>

namespace tivra::storesql {

const QString kStamp = QStringLiteral("hex(quote(note)||','||quote(data)||','||quote(ricorre))");

// The columns rowid, note, data, ricorre, stamp from first on.
Deadline rowAt(const QSqlQuery &query, int first)
{
    Deadline row;
    row.rowid = query.value(first).toLongLong();
    row.note = query.value(first + 1).toString();
    row.data = query.value(first + 2).toString();
    row.ricorre = query.value(first + 3).toString();
    row.stamp = query.value(first + 4).toString();
    return row;
}

// A sort value as a SELECT column, and as that column's type: a text comes as
// its bytes, so that a text that is not UTF-8 goes back unchanged.
QString sortKeyColumns(const QString &value)
{
    return QStringLiteral("CASE typeof(%1) WHEN 'text' THEN CAST(%1 AS BLOB) ELSE %1 END, typeof(%1)='text'")
        .arg(value);
}

Error failure(const QString &text, Error::Kind kind)
{
    return Error(kind, text);
}

namespace {

// SQLite's result codes the user may meet, said in Italian.
QString reason(const QString &code)
{
    switch (code.toInt() & 0xff) { // an extended code's low byte is its primary code
    case 3:
    case 23:
        return QStringLiteral("permesso negato");
    case 5:
    case 6:
        return QStringLiteral("l'archivio è bloccato da un altro programma");
    case 8:
        return QStringLiteral("l'archivio è di sola lettura");
    case 10:
        return QStringLiteral("errore di lettura o scrittura sul disco");
    case 11:
        return QStringLiteral("l'archivio è danneggiato");
    case 13:
        return QStringLiteral("il disco è pieno");
    case 14:
        return QStringLiteral("impossibile aprire il file");
    case 26:
        return QStringLiteral("il file non è un archivio SQLite");
    default:
        return {};
    }
}

} // namespace

Error::Kind kindOf(const QString &code)
{
    switch (code.toInt() & 0xff) {
    case 5:
    case 6:
        return Error::Kind::Locked;
    case 8:
        return Error::Kind::ReadOnly;
    case 3:
    case 10:
    case 13:
    case 14:
    case 23:
        return Error::Kind::File;
    default:
        return Error::Kind::Database;
    }
}

Error explained(const QString &what, const QSqlError &cause)
{
    QString detail = reason(cause.nativeErrorCode());
    if (detail.isEmpty())
        detail = cause.databaseText().isEmpty() ? cause.driverText() : cause.databaseText();
    QString text = what;
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return Error(kindOf(cause.nativeErrorCode()), text);
}

// What to say when the file could not be opened or read as a book.

} // namespace tivra::storesql
