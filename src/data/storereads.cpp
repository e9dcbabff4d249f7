#include "data/filters.h"
#include "data/store.h"
#include "data/storesql.h"

#include <sqlite3.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

// The reads of the book: pages in each order, seeks, counts, and the rows of
// a set of keys.
namespace tivra {

using namespace storesql;

namespace {

// A part counted first is read through its index when fewer rows than this match it.
constexpr int kFewRows = 512;

} // namespace

namespace {

enum class ReadDirection { Forward, Backward };

struct OrderedRead {
    QString sql; // without its LIMIT
    QVariantList values;
    int keyColumn = 0; // where the sort value and whether it is a text stand
};

// The rows of filter in the given order, after position when reading forward,
// from the last one when reading backward. The columns come first, rowid among
// them as the first one, then the row's sort value and whether it is a text.
// The position is compared in SQLite's own order of values (numbers, texts by
// their bytes, blobs), as ORDER BY sorts them.
OrderedRead orderedRead(const QString &table, const Filter &filter, SortOrder order, const PagePosition &position,
                        ReadDirection direction, const QStringList &columnList)
{
    const QString columns = columnList.join(QStringLiteral(", "));
    const bool after = position.started && direction == ReadDirection::Forward;
    const QString descending = direction == ReadDirection::Backward ? QStringLiteral(" DESC") : QString();
    const QString key = position.keyIsText ? QStringLiteral("CAST(? AS TEXT)") : QStringLiteral("?");
    const int columnCount = int(columnList.size());
    OrderedRead read;
    read.values = filter.values;
    if (order == SortOrder::Natural) {
        read.sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3) AND %4 ORDER BY rowid%5")
                       .arg(columns, table, filter.where, after ? QStringLiteral("rowid>?") : QStringLiteral("1"),
                            descending);
        if (after)
            read.values << position.rowid;
    } else if (order == SortOrder::ByDate) {
        // Rows with a null date sort as '', after numbers and before the real
        // dates. Ordered by coalesce(data,'') the index on data is no use,
        // every page sorts the whole table and printing a book takes time
        // growing with the square of its size. Two parts read in index order
        // instead, merged by SQLite: the dated rows from the position on, and
        // the rows without a date (a book Tivra wrote has none).
        const QString dated = after ? QStringLiteral("(data, rowid)>(%1, ?)").arg(key) : QStringLiteral("1");
        const QString undated = after ? QStringLiteral("('', rowid)>(%1, ?)").arg(key) : QStringLiteral("1");
        read.sql
            = QStringLiteral("SELECT %1, data AS sortkey, %2 FROM %3 WHERE (%4) AND data IS NOT NULL AND %5 "
                             "UNION ALL "
                             "SELECT %1, '', %6 FROM %3 WHERE (%4) AND data IS NULL AND %7 "
                             "ORDER BY %8%9, 1%9")
                  .arg(columns, sortKeyColumns(QStringLiteral("data")), table, filter.where, dated,
                       sortKeyColumns(QStringLiteral("''")), undated, QString::number(columnCount + 1), descending);
        if (after)
            read.values << position.key << position.rowid;
        read.values << filter.values;
        if (after)
            read.values << position.key << position.rowid;
        read.keyColumn = columnCount + 1;
        return read;
    } else {
        // Rows with a null note come first, as coalesce makes them ''.
        const QString from
            = after ? QStringLiteral("(coalesce(note,''), rowid)>(%1, ?)").arg(key) : QStringLiteral("1");
        read.sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE (%4) AND %5 ORDER BY coalesce(note,'')%6, rowid%6")
                       .arg(columns, sortKeyColumns(QStringLiteral("coalesce(note,'')")), table, filter.where, from,
                            descending);
        if (after)
            read.values << position.key << position.rowid;
    }
    read.keyColumn = columnCount;
    return read;
}

// Takes the sort value of the row query stands on into position.
void keepSortValue(const QSqlQuery &query, int keyColumn, PagePosition *position)
{
    position->key = query.value(keyColumn);
    position->keyIsText = query.value(keyColumn + 1).toBool();
    // Qt reads an empty blob as a null array, which would be bound as NULL.
    if (position->key.typeId() == QMetaType::QByteArray && position->key.toByteArray().isNull())
        position->key = QByteArray("", 0);
}

} // namespace

Error Store::fetch(const Filter &filter, SortOrder order, PagePosition *position, int limit, QList<Deadline> *rows)
{
    if (order == SortOrder::Natural && !filter.anyOf.isEmpty())
        return fetchParts(filter, position, limit, rows);
    const OrderedRead read = orderedRead(
        m_table, filter, order, *position, ReadDirection::Forward,
        {QStringLiteral("rowid"), QStringLiteral("note"), QStringLiteral("data"), QStringLiteral("ricorre"), kStamp});
    return readRows(read.sql + QStringLiteral(" LIMIT ?"), read.values + QVariantList{limit}, order, read.keyColumn,
                    position, rows);
}

Error Store::seek(const Filter &filter, SortOrder order, qint64 skip, bool fromEnd, PagePosition *position, bool *found)
{
    *found = false;
    if (skip < 1)
        return {};
    const OrderedRead read
        = orderedRead(m_table, filter, order, fromEnd ? PagePosition() : *position,
                      fromEnd ? ReadDirection::Backward : ReadDirection::Forward, {QStringLiteral("rowid")});
    const QString text = QStringLiteral("Impossibile leggere le scadenze dall'archivio.");
    Error error;
    RunningQuery query
        = run(read.sql + QStringLiteral(" LIMIT 1 OFFSET ?"), read.values + QVariantList{skip - 1}, text, &error);
    if (!query)
        return error;
    if (query->next()) {
        *found = true;
        position->started = true;
        position->rowid = query->value(0).toLongLong();
        if (order != SortOrder::Natural)
            keepSortValue(*query, read.keyColumn, position);
    } else if (query->lastError().isValid()) {
        error = explained(text, query->lastError());
    }
    return error;
}

Error Store::changeCounter(qint64 *result)
{
    const QString text = QStringLiteral("Impossibile leggere lo stato dell'archivio.");
    Error error;
    RunningQuery query = run(QStringLiteral("PRAGMA data_version"), {}, text, &error);
    if (!query)
        return error;
    if (query->next())
        *result = query->value(0).toLongLong();
    else
        error = explained(text, query->lastError());
    return error;
}

namespace {

// A column as QtSql's SQLite driver reads it into a QVariant.
QVariant nativeValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QString(static_cast<const QChar *>(sqlite3_column_text16(statement, column)),
                       sqlite3_column_bytes16(statement, column) / 2);
    }
}

// A text column as QVariant::toString() gives the driver's value.
QString nativeText(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT)
        return nativeValue(statement, column).toString();
    // Most texts are plain ASCII, which needs no conversion by SQLite.
    const unsigned char *bytes = sqlite3_column_text(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (std::all_of(bytes, bytes + size, [](unsigned char c) { return c < 0x80; }))
        return QString::fromLatin1(reinterpret_cast<const char *>(bytes), size);
    return QString(static_cast<const QChar *>(sqlite3_column_text16(statement, column)),
                   sqlite3_column_bytes16(statement, column) / 2);
}

// Binds values in order as QtSql's SQLite driver would.
void bindNative(sqlite3_stmt *statement, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        const int index = i + 1;
        if (value.isNull()) {
            sqlite3_bind_null(statement, index);
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QString text = value.toString();
            sqlite3_bind_text16(statement, index, text.utf16(), int(text.size()) * 2, SQLITE_TRANSIENT);
            break;
        }
        }
    }
}

} // namespace

// Each part gives at most limit rows after the position in rowid order, through
// its own index; the page is the first limit of them all.
Error Store::fetchParts(const Filter &filter, PagePosition *position, int limit, QList<Deadline> *rows)
{
    const qint64 after = position->started ? position->rowid : std::numeric_limits<qint64>::min();
    QStringList with, parts;
    QVariantList withValues, partValues;
    for (int i = 0; i < filter.anyOf.size(); ++i) {
        const FilterPart &part = filter.anyOf.at(i);
        if (position->fewParts.size() <= i) {
            bool few = false;
            if (part.fewFirst) {
                const QString counting = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE (%2) LIMIT %3)")
                                             .arg(m_table, part.where)
                                             .arg(kFewRows);
                Error error;
                sqlite3_stmt *statement = nativeStatement(counting, &error);
                if (!statement)
                    return error;
                bindNative(statement, part.values);
                const int code = sqlite3_step(statement);
                const qint64 matching = code == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
                if (code != SQLITE_ROW && code != SQLITE_DONE)
                    error = explained(QStringLiteral("Impossibile leggere le scadenze dall'archivio."),
                                      QSqlError({}, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))),
                                                QSqlError::StatementError, QString::number(code)));
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
                if (error.isError())
                    return error;
                few = matching < kFewRows;
            }
            position->fewParts.append(few);
        }
        if (position->fewParts.at(i)) {
            // Materialized, so that SQLite reads the part through its index and
            // sorts the few rows instead of walking the table in rowid order.
            with << QStringLiteral("p%1 AS MATERIALIZED (SELECT rowid AS id FROM %2 WHERE (%3))")
                        .arg(QString::number(i), m_table, part.where);
            withValues << part.values;
            parts << QStringLiteral("SELECT id FROM (SELECT id FROM p%1 WHERE id>? ORDER BY id LIMIT ?)").arg(i);
        } else {
            parts << QStringLiteral("SELECT id FROM (SELECT rowid AS id FROM %1 WHERE (%2) AND rowid>? ORDER BY "
                                    "rowid LIMIT ?)")
                         .arg(m_table, part.where);
            partValues << part.values;
        }
        partValues << after << limit;
    }
    const QString sql
        = (with.isEmpty() ? QString() : QStringLiteral("WITH ") + with.join(QStringLiteral(", ")) + QLatin1Char(' '))
        + QStringLiteral("SELECT rowid, note, data, ricorre, %1 FROM %2 WHERE rowid IN (%3) ORDER BY rowid LIMIT ?")
              .arg(kStamp, m_table, parts.join(QStringLiteral(" UNION ALL ")));
    return readRows(sql, withValues + partValues + QVariantList{limit}, SortOrder::Natural, 0, position, rows);
}

// The pages of the lists and of printing are read on SQLite's own interface:
// QtSql's cost for each value read was most of a page's time.
Error Store::readRows(const QString &sql, const QVariantList &values, SortOrder order, int keyColumn,
                      PagePosition *position, QList<Deadline> *rows)
{
    const QString text = QStringLiteral("Impossibile leggere le scadenze dall'archivio.");
    Error error;
    sqlite3_stmt *statement = nativeStatement(sql, &error);
    if (!statement)
        return error;
    bindNative(statement, values);
    int code = SQLITE_OK;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        Deadline row;
        row.rowid = sqlite3_column_int64(statement, 0);
        row.note = nativeText(statement, 1);
        row.data = nativeText(statement, 2);
        row.ricorre = nativeText(statement, 3);
        row.stamp = nativeText(statement, 4);
        position->started = true;
        position->rowid = row.rowid;
        if (order != SortOrder::Natural) {
            position->key = nativeValue(statement, keyColumn);
            position->keyIsText = sqlite3_column_int(statement, keyColumn + 1) != 0;
            // An empty blob must stay a blob, not become a null.
            if (position->key.typeId() == QMetaType::QByteArray && position->key.toByteArray().isNull())
                position->key = QByteArray("", 0);
        }
        rows->append(std::move(row));
    }
    if (code != SQLITE_DONE)
        error = explained(text,
                          QSqlError({}, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))),
                                    QSqlError::StatementError, QString::number(code)));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return error;
}

Error Store::count(const Filter &filter, qint64 *result)
{
    const QString text = QStringLiteral("Impossibile contare le scadenze dell'archivio.");
    Error error;
    // Without a WHERE, SQLite counts the entries of its smallest index without
    // reading a row; even "WHERE 1" makes it step through every one.
    const bool everyRow = filter.where == wholeTable().where && filter.values.isEmpty();
    RunningQuery query = run(everyRow ? QStringLiteral("SELECT count(*) FROM %1").arg(m_table)
                                      : QStringLiteral("SELECT count(*) FROM %1 WHERE (%2)").arg(m_table, filter.where),
                             filter.values, text, &error);
    if (!query)
        return error;
    if (query->next())
        *result = query->value(0).toLongLong();
    else
        error = explained(text, query->lastError());
    return error;
}

Error Store::visitByKeys(const QStringList &keys, const std::function<void(const Deadline &)> &visit)
{
    if (keys.isEmpty())
        return {};
    const QString text = QStringLiteral("Impossibile leggere le scadenze dall'archivio.");
    QString marks = QStringLiteral("?");
    for (qsizetype i = 1; i < keys.size(); ++i)
        marks += QStringLiteral(",?");
    QVariantList values;
    for (const QString &key : keys)
        values << key;
    Error error;
    RunningQuery query
        = run(QStringLiteral("SELECT rowid, note, data, ricorre FROM %1 WHERE ricorre IN (%2) ORDER BY rowid")
                  .arg(m_table, marks),
              values, text, &error);
    if (!query)
        return error;
    Deadline row;
    while (query->next()) {
        row.rowid = query->value(0).toLongLong();
        row.note = query->value(1).toString();
        row.data = query->value(2).toString();
        row.ricorre = query->value(3).toString();
        visit(row);
    }
    if (query->lastError().isValid())
        error = explained(text, query->lastError());
    return error;
}

Error Store::presentKeys(const QStringList &keys, QStringList *found)
{
    if (keys.isEmpty())
        return {};
    const QString text = QStringLiteral("Impossibile leggere le scadenze dall'archivio.");
    QString rows = QStringLiteral("(?)");
    for (qsizetype i = 1; i < keys.size(); ++i)
        rows += QStringLiteral(",(?)");
    // A month's marks bind some ninety keys: QtSql's cost for each would be
    // most of the time.
    Error error;
    sqlite3_stmt *statement = nativeStatement(QStringLiteral("SELECT column1 FROM (VALUES %1) "
                                                             "WHERE EXISTS (SELECT 1 FROM %2 WHERE ricorre=column1)")
                                                  .arg(rows, m_table),
                                              &error);
    if (!statement)
        return error;
    std::vector<QByteArray> values;
    values.reserve(std::size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        values.push_back(keys.at(i).toUtf8());
        sqlite3_bind_text(statement, int(i + 1), values.back().constData(), int(values.back().size()), SQLITE_STATIC);
    }
    int code = SQLITE_OK;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        found->append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                                        sqlite3_column_bytes(statement, 0)));
    if (code != SQLITE_DONE)
        error = explained(text,
                          QSqlError({}, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))),
                                    QSqlError::StatementError, QString::number(code)));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return error;
}

} // namespace tivra
