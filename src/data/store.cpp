#include "data/store.h"

#include "data/filesystem.h"
#include "data/filters.h"
#include "data/schema.h"

#include <sqlite3.h>

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <limits>
#include <vector>

#include <cerrno>

namespace tivra {

namespace {

QAtomicInt connectionCounter;

const QStringList kFields = {QStringLiteral("note"), QStringLiteral("data"), QStringLiteral("ricorre")};

// A row's three values exactly as stored: quote() keeps type, bytes and full
// precision, hex() keeps bytes that are not UTF-8 through Qt's strings.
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

Error failure(const QString &text, Error::Kind kind = Error::Kind::InvalidInput)
{
    return Error(kind, text);
}

// Puts our own sentence in front of what the database said.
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

// The kind of failure a SQLite result code tells.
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
Error unreadable(const QString &shown, const QSqlError &cause)
{
    const int code = cause.nativeErrorCode().toInt() & 0xff;
    if (code == 26 || code == 11)
        return explained(QStringLiteral("L'archivio %1 non è un archivio di Tivra o è danneggiato.").arg(shown), cause);
    if (code == 5 || code == 6)
        return explained(
            QStringLiteral("L'archivio %1 è bloccato da un altro programma: riprovare più tardi.").arg(shown), cause);
    return explained(QStringLiteral("Impossibile aprire l'archivio %1.").arg(shown), cause);
}

Error checkNote(const QString &note)
{
    if (note.isEmpty())
        return failure(QStringLiteral("Il testo della scadenza non può essere vuoto."));
    if (note.size() > kMaxNoteLength)
        return failure(QStringLiteral("Il testo della scadenza supera i %1 caratteri.").arg(kMaxNoteLength));
    if (!QStringView(note).isValidUtf16())
        return failure(QStringLiteral("Il testo della scadenza contiene un carattere spezzato a metà."));
    return {};
}

Error checkedIso(const QString &dateText, QString *iso)
{
    const auto date = parseDateText(dateText);
    if (!date || (*iso = isoDate(*date)).isEmpty())
        return failure(QStringLiteral("«%1» non è una data valida (gg/mm/aaaa).").arg(dateText));
    return {};
}

// The rules every new or rewritten entry follows; iso receives the stored date.
Error checkedEntry(const QString &note, const QString &dateText, QString *iso)
{
    if (Error error = checkNote(note); error.isError())
        return error;
    return checkedIso(dateText, iso);
}

quint32 bigEndian(const QByteArray &bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// Whether a database file is shorter than its own header says. The header's
// page count is trusted only when it is current, and a file with a journal
// beside it is left to SQLite, which rolls the interrupted write back.
bool isTruncated(const QString &path, const QByteArray &head, qint64 size)
{
    if (head.size() < 100 || QFileInfo::exists(path + QStringLiteral("-journal")))
        return false;
    const quint32 pageSize = bigEndian(head, 16, 2) == 1 ? 65536 : bigEndian(head, 16, 2);
    const quint32 pages = bigEndian(head, 28, 4);
    const bool current = bigEndian(head, 24, 4) == bigEndian(head, 92, 4);
    return current && pages > 0 && qint64(pageSize) * pages > size;
}

// Refuses, before SQLite sees it, a file that is not a SQLite 3 database.
Error checkFileKind(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (const QString other = otherThanFile(path); !other.isEmpty())
        return failure(QStringLiteral("Al posto dell'archivio %1 c'è %2.").arg(shown, other), Error::Kind::File);
    if (!info.exists())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Impossibile leggere l'archivio %1: %2.").arg(shown, file.errorString()),
                       Error::Kind::File);
    const QByteArray head = file.read(100);
    if (head.isEmpty())
        return failure(QStringLiteral("L'archivio %1 è un file vuoto, non un archivio di Tivra.").arg(shown),
                       Error::Kind::File);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return isTruncated(path, head, info.size()) ? failure(
                   QStringLiteral("L'archivio %1 è troncato: manca una parte del file.").arg(shown), Error::Kind::File)
                                                    : Error();
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return failure(QStringLiteral("Il file %1 è un archivio Access del vecchio formato, che Tivra non "
                                      "apre: per portarne le scadenze nell'archivio usare tivra --importa %1.")
                           .arg(shown),
                       Error::Kind::File);
    return failure(QStringLiteral("Il file %1 non è un archivio di Tivra o è danneggiato.").arg(shown),
                   Error::Kind::File);
}

QString quotedIdentifier(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A part counted first is read through its index when fewer rows than this match it.
constexpr int kFewRows = 512;

// Creates the table of deadlines and everything beside it in one transaction.
Error createTable(QSqlDatabase &db, const QString &table, const QString &shown)
{
    const QString what = QStringLiteral("Impossibile creare l'archivio %1.").arg(shown);
    if (!db.transaction())
        return explained(what, db.lastError());
    if (Error error = schema::create(db, table); error.isError()) {
        db.rollback();
        return Error(error.kind(), QStringLiteral("%1 %2").arg(what, error.text()));
    }
    if (!db.commit())
        return explained(what, db.lastError());
    return {};
}

// Makes a new book at path: built whole in a temporary file of the same folder
// and then renamed into place, so that an interrupted start never leaves an
// empty or half-made file where the book belongs. When another program made
// the book meanwhile, that one is kept.
Error createBook(const QString &path, const QString &table, const QString &connection)
{
    const QString shown = QDir::toNativeSeparators(path);
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    errno = 0;
    if (!file.open()) {
        const QString cause = errno != 0 ? systemReason(errno) : file.errorString();
        return failure(QStringLiteral("Impossibile creare l'archivio %1 (%2).").arg(shown, cause), Error::Kind::File);
    }
    file.close();
    Error error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file.fileName());
        if (!db.open())
            error = explained(QStringLiteral("Impossibile creare l'archivio %1.").arg(shown), db.lastError());
        else if (QSqlQuery pragma(db); !pragma.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            error = explained(QStringLiteral("Impossibile creare l'archivio %1.").arg(shown), pragma.lastError());
        else
            error = createTable(db, table, shown);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (error.isError())
        return error;
    const int placed = placeWithoutReplacing(file.fileName(), path);
    if (placed == 0 || (placed == EEXIST && QFileInfo(path).isFile()))
        return {}; // made now, or meanwhile by another program: that one is kept
    const QString other = otherThanFile(path);
    if (placed == EEXIST && !other.isEmpty())
        return failure(QStringLiteral("Impossibile creare l'archivio %1: al suo posto c'è %2.").arg(shown, other),
                       Error::Kind::File);
    return failure(QStringLiteral("Impossibile creare l'archivio %1 (%2).").arg(shown, systemReason(placed)),
                   Error::Kind::File);
}

} // namespace

Store::Store()
    : m_connection(QStringLiteral("tivra-store-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Store::~Store()
{
    finalizeNative();
    m_statements.clear();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool Store::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

Error Store::open(const QString &path, const QString &table, OpenMode mode)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (isOpen())
        return failure(QStringLiteral("L'archivio %1 è già aperto.").arg(shown), Error::Kind::File);
    if (Error error = checkFileKind(path); error.isError())
        return error;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return failure(QStringLiteral("Manca il driver SQLite di Qt (pacchetto libqt6sql6-sqlite)."),
                       Error::Kind::File);

    m_path = path;
    m_table = quotedIdentifier(table);
    if (mode != OpenMode::CreateIfMissing && !QFileInfo::exists(path))
        return failure(QStringLiteral("L'archivio %1 non esiste.").arg(shown), Error::Kind::File);
    if (!QFileInfo::exists(path)) {
        if (Error error = createBook(path, m_table, m_connection + QStringLiteral("-new")); error.isError())
            return error;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    db.setConnectOptions(mode == OpenMode::ReadOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                                    : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));

    Error error;
    if (!db.open()) {
        error = unreadable(shown, db.lastError());
    } else {
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            error = unreadable(shown, pragma.lastError());
        else
            error = checkTable(mode);
    }
    if (error.isError()) {
        finalizeNative();
        m_statements.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    return error;
}

Error Store::checkTable(OpenMode mode)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QString shown = QDir::toNativeSeparators(m_path);
    QStringList fields;
    {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(m_table)))
            return unreadable(shown, info.lastError());
        while (info.next())
            fields << info.value(1).toString();
    }

    if (fields.isEmpty() && mode == OpenMode::ReadOnly)
        return failure(
            QStringLiteral("Il file %1 non è un archivio di Tivra: manca la tabella delle scadenze.").arg(shown),
            Error::Kind::File);
    if (fields.isEmpty())
        return createTable(db, m_table, shown);

    QStringList lowered;
    for (const QString &field : fields)
        lowered << field.toLower();
    if (lowered != kFields)
        return failure(QStringLiteral("Nell'archivio %1 la tabella delle scadenze ha i campi %2 invece di "
                                      "note, data, ricorre: Tivra non la modifica.")
                           .arg(shown, fields.join(QStringLiteral(", "))),
                       Error::Kind::File);
    // A book written by an earlier version is brought up to date when it is
    // opened for writing; a read-only open never changes it. A book that cannot
    // take it now (read-only, locked) is read as it is, and what needs the
    // newer schema says so when it is used.
    if (mode == OpenMode::ReadOnly)
        return {};
    Error error = schema::migrate(db, m_table, shown);
    if (error.is(Error::Kind::ReadOnly) || error.is(Error::Kind::Locked))
        return {};
    return error;
}

QSqlQuery *Store::prepared(const QString &sql, Error *error)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second.get();
    auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        *error = explained(QStringLiteral("Errore nell'interrogazione dell'archivio."), query->lastError());
        return nullptr;
    }
    return m_statements.emplace(sql, std::move(query)).first->second.get();
}

sqlite3_stmt *Store::nativeStatement(const QString &sql, Error *error)
{
    if (const auto found = m_nativeStatements.find(sql); found != m_nativeStatements.end())
        return found->second;
    sqlite3 *db = connectionHandle();
    if (!db) {
        *error = failure(QStringLiteral("L'archivio non è aperto."), Error::Kind::File);
        return nullptr;
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const int code
        = sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        *error = explained(
            QStringLiteral("Errore nell'interrogazione dell'archivio."),
            QSqlError({}, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError, QString::number(code)));
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_nativeStatements.emplace(sql, statement);
    return statement;
}

void Store::finalizeNative()
{
    for (const auto &[sql, statement] : m_nativeStatements)
        sqlite3_finalize(statement);
    m_nativeStatements.clear();
}

// Runs one prepared statement with values bound in order. On success the query
// stands before its first row; it is finished when the result goes out of scope.
Store::RunningQuery Store::run(const QString &sql, const QVariantList &values, const QString &failureText, Error *error)
{
    if (!isOpen()) {
        *error = failure(QStringLiteral("L'archivio non è aperto."), Error::Kind::File);
        return RunningQuery(nullptr);
    }
    QSqlQuery *query = prepared(sql, error);
    if (!query)
        return RunningQuery(nullptr);
    RunningQuery running(query);
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, values.at(i));
    if (!query->exec()) {
        *error = explained(failureText, query->lastError());
        return RunningQuery(nullptr);
    }
    return running;
}

Error Store::writeOne(const QString &sql, const QVariantList &values, qint64 *rowid, Deadline *readBack)
{
    // The write lock is taken before anything is read, so that a second program
    // writing the same book makes this one wait instead of failing at once.
    const QString refused = QStringLiteral("L'archivio ha rifiutato la modifica.");
    Error error;
    if (!run(QStringLiteral("BEGIN IMMEDIATE"), {}, refused, &error))
        return error;
    int affected = 0;
    if (RunningQuery query = run(sql, values, refused, &error)) {
        affected = query->numRowsAffected();
        if (rowid)
            *rowid = query->lastInsertId().toLongLong();
    }
    if (!error.isError() && affected != 1)
        error = Error(Error::Kind::ChangedElsewhere,
                      QStringLiteral("Un altro programma ha cambiato o cancellato questa scadenza nel frattempo: "
                                     "l'archivio non è stato modificato."));
    if (!error.isError() && readBack) {
        // What is stored now becomes what was read, for the next change.
        RunningQuery query
            = run(QStringLiteral("SELECT rowid, note, data, ricorre, %1 FROM %2 WHERE rowid=?").arg(kStamp, m_table),
                  {readBack->rowid}, refused, &error);
        if (query && query->next())
            *readBack = rowAt(*query, 0);
        else if (query)
            error = explained(refused, query->lastError());
    }
    if (!error.isError())
        run(QStringLiteral("COMMIT"), {}, refused, &error);
    if (error.isError()) {
        Error ignored;
        run(QStringLiteral("ROLLBACK"), {}, refused, &ignored);
    }
    return error;
}

Error Store::add(const QString &text, const QString &dateText, const QString &key, qint64 *rowid)
{
    const QString note = cleanNote(text);
    QString iso;
    if (Error error = checkedEntry(note, dateText, &iso); error.isError())
        return error;
    return writeOne(QStringLiteral("INSERT INTO %1 (note, data, ricorre) VALUES (?, ?, ?)").arg(m_table),
                    {note, iso, key}, rowid);
}

Error Store::remove(const Deadline &row)
{
    return writeOne(QStringLiteral("DELETE FROM %1 WHERE rowid=? AND %2=?").arg(m_table, kStamp),
                    {row.rowid, row.stamp});
}

Error Store::setNote(Deadline *row, const QString &text)
{
    const QString note = cleanNote(text);
    if (Error error = checkNote(note); error.isError())
        return error;
    Deadline stored = *row;
    Error error = writeOne(QStringLiteral("UPDATE %1 SET note=? WHERE rowid=? AND %2=?").arg(m_table, kStamp),
                           {note, row->rowid, row->stamp}, nullptr, &stored);
    if (!error.isError())
        *row = stored;
    return error;
}

Error Store::setDate(Deadline *row, const QString &dateText)
{
    QString iso;
    if (Error error = checkedIso(dateText, &iso); error.isError())
        return error;
    Deadline stored = *row;
    Error error;
    if (const std::optional<Recurrence> kind = recurrenceOfKey(row->ricorre))
        error = writeOne(QStringLiteral("UPDATE %1 SET data=?, ricorre=? WHERE rowid=? AND %2=?").arg(m_table, kStamp),
                         {iso, keyFor(*kind, dateText), row->rowid, row->stamp}, nullptr, &stored);
    else
        error = writeOne(QStringLiteral("UPDATE %1 SET data=? WHERE rowid=? AND %2=?").arg(m_table, kStamp),
                         {iso, row->rowid, row->stamp}, nullptr, &stored);
    if (!error.isError())
        *row = stored;
    return error;
}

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

Error Store::begin()
{
    Error error;
    run(QStringLiteral("BEGIN IMMEDIATE"), {}, QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

Error Store::commit()
{
    Error error;
    run(QStringLiteral("COMMIT"), {}, QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

Error Store::rollback()
{
    Error error;
    run(QStringLiteral("ROLLBACK"), {}, QStringLiteral("Impossibile annullare la modifica."), &error);
    return error;
}

Error Store::transaction(const std::function<Error()> &work)
{
    if (Error error = begin(); error.isError())
        return error;
    Error error = work();
    if (!error.isError())
        error = commit();
    if (error.isError()) {
        // A failed COMMIT leaves the transaction open, holding the lock.
        Error ignored;
        run(QStringLiteral("ROLLBACK"), {}, QStringLiteral("Impossibile annullare la modifica."), &ignored);
    }
    return error;
}

sqlite3 *Store::connectionHandle() const
{
    if (!isOpen())
        return nullptr;
    const QVariant handle = QSqlDatabase::database(m_connection, false).driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

Error Store::insert(const QString &text, const QString &dateText, const QString &key, qint64 *rowid)
{
    const QString note = cleanNote(text);
    QString iso;
    if (Error error = checkedEntry(note, dateText, &iso); error.isError())
        return error;
    Error error;
    RunningQuery query = run(QStringLiteral("INSERT INTO %1 (note, data, ricorre) VALUES (?, ?, ?)").arg(m_table),
                             {note, iso, key}, QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    if (!query)
        return error;
    if (rowid)
        *rowid = query->lastInsertId().toLongLong();
    return {};
}

Error Store::insertRead(const QString &text, const QDate &date, const QString &key, qint64 *rowid)
{
    const QString note = cleanNote(text);
    if (!note.isEmpty()) {
        if (Error error = checkNote(note); error.isError())
            return error;
    }
    const QString iso = isoDate(date);
    if (iso.isEmpty())
        return failure(QStringLiteral("«%1» non è una data valida (gg/mm/aaaa).").arg(dateText(date)));
    Error error;
    RunningQuery query = run(QStringLiteral("INSERT INTO %1 (note, data, ricorre) VALUES (?, ?, ?)").arg(m_table),
                             {note.isNull() ? QStringLiteral("") : note, iso, key},
                             QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    if (!query)
        return error;
    if (rowid)
        *rowid = query->lastInsertId().toLongLong();
    return {};
}

Error Store::insertAsIs(const QVariant &note, const QVariant &storedDate, const QVariant &key)
{
    Error error;
    run(QStringLiteral("INSERT INTO %1 (note, data, ricorre) VALUES (?, ?, ?)").arg(m_table), {note, storedDate, key},
        QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

Error Store::replace(qint64 rowid, const QString &text, const QString &dateText, const QString &key)
{
    const QString note = cleanNote(text);
    QString iso;
    if (Error error = checkedEntry(note, dateText, &iso); error.isError())
        return error;
    Error error;
    run(QStringLiteral("UPDATE %1 SET note=?, data=?, ricorre=? WHERE rowid=?").arg(m_table), {note, iso, key, rowid},
        QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

Error Store::erase(qint64 rowid)
{
    Error error;
    run(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(m_table), {rowid},
        QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

Error Store::execute(const QString &sql, const QVariantList &values, QList<QVariantList> *rows)
{
    const QString text = QStringLiteral("Errore nell'interrogazione dell'archivio.");
    Error error;
    RunningQuery query = run(sql, values, text, &error);
    if (!query)
        return error;
    const int fields = rows ? query->record().count() : 0;
    while (rows && query->next()) {
        QVariantList row;
        for (int i = 0; i < fields; ++i)
            row << query->value(i);
        rows->append(std::move(row));
    }
    if (query->lastError().isValid())
        error = explained(text, query->lastError());
    query->finish();
    return error;
}

} // namespace tivra
