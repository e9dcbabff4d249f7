/*
 * Opens a SQLite book of deadlines through Qt's SQL module and performs the reads and writes on
 * its table. open() checks the file's first bytes and creates a missing book through a temporary
 * file. It then opens one named connection per Store and checks or migrates the table. All later
 * work goes through run(), which caches prepared statements by their SQL text. writeOne makes
 * single edits: it takes the lock, writes, checks that exactly one row changed and reads the row
 * back, all in one transaction. insert, replace and erase take no transaction of their own, so
 * callers wrap them in begin()/commit() or transaction().
 */
#include "data/store.h"

#include "data/filesystem.h"
#include "data/filters.h"
#include "data/schema.h"
#include "data/storesql.h"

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

using namespace storesql;

namespace {

// Gives each Store a distinct connection name; the counter is atomic, so Stores made on different
// threads never share a name.
QAtomicInt connectionCounter;

const QStringList kFields = {QStringLiteral("note"), QStringLiteral("data"), QStringLiteral("ricorre")};

Error unreadable(const QString &shown, const QSqlError &cause)
{
    // Only the low byte of the native code is kept, so an extended SQLite result code is matched
    // by its primary code.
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
    // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts
    // as two.
    if (note.size() > kMaxNoteLength)
        return failure(QStringLiteral("Il testo della scadenza supera i %1 caratteri.").arg(kMaxNoteLength));
    // A lone surrogate, such as half of a pair cut off by a length limit, is refused here.
    if (!QStringView(note).isValidUtf16())
        return failure(QStringLiteral("Il testo della scadenza contiene un carattere spezzato a metà."));
    return {};
}

Error checkedIso(const QString &dateText, QString *iso)
{
    const auto date = parseDateText(dateText);
    // The assignment inside the condition fills iso only when parsing worked, and an empty ISO
    // text from a parsed date is refused too.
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

// Reads size bytes starting at offset as an unsigned big-endian number; the caller must supply at
// least offset+size bytes. Example: the bytes 0x10 0x00 give 4096.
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
    // A header shorter than 100 bytes is not judged, and neither is a book with a rollback journal
    // beside it.
    if (head.size() < 100 || QFileInfo::exists(path + QStringLiteral("-journal")))
        return false;
    // Offset 16 holds the page size in two bytes, where 1 stands for 65536 because 65536 does not
    // fit in two bytes.
    const quint32 pageSize = bigEndian(head, 16, 2) == 1 ? 65536 : bigEndian(head, 16, 2);
    const quint32 pages = bigEndian(head, 28, 4);
    // The page count at offset 28 is used only when the counters at offsets 24 and 92 agree.
    const bool current = bigEndian(head, 24, 4) == bigEndian(head, 92, 4);
    // Example: 4096-byte pages and 10 pages need 40960 bytes, so a 32768-byte file is truncated. A
    // page count of 0 is never judged.
    return current && pages > 0 && qint64(pageSize) * pages > size;
}

// Refuses, before SQLite sees it, a file that is not a SQLite 3 database.
Error checkFileKind(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // Something other than a regular file at the path is refused, named as otherThanFile describes
    // it, before anything is read.
    if (const QString other = otherThanFile(path); !other.isEmpty())
        return failure(QStringLiteral("Al posto dell'archivio %1 c'è %2.").arg(shown, other), Error::Kind::File);
    // A missing path passes here; the open mode decides whether it may be created.
    if (!info.exists())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Impossibile leggere l'archivio %1: %2.").arg(shown, file.errorString()),
                       Error::Kind::File);
    const QByteArray head = file.read(100);
    // An empty file is refused rather than handed to SQLite, which would open it as a new empty
    // database.
    if (head.isEmpty())
        return failure(QStringLiteral("L'archivio %1 è un file vuoto, non un archivio di Tivra.").arg(shown),
                       Error::Kind::File);
    // The literal includes its explicit NUL, so all 16 bytes of the SQLite header string are
    // compared.
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return isTruncated(path, head, info.size()) ? failure(
                   QStringLiteral("L'archivio %1 è troncato: manca una parte del file.").arg(shown), Error::Kind::File)
                                                    : Error();
    // The older database format named in the message is recognized by these header bytes, so the
    // user is pointed to the import command instead of a generic error.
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
    // Embedded double quotes are doubled, so any name becomes one SQL identifier: a"b becomes
    // "a""b".
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Creates the table of deadlines and everything beside it in one transaction.
Error createTable(QSqlDatabase &db, const QString &table, const QString &shown)
{
    const QString what = QStringLiteral("Impossibile creare l'archivio %1.").arg(shown);
    if (!db.transaction())
        return explained(what, db.lastError());
    // On failure the transaction is rolled back, and the schema's message is prefixed with what
    // while its kind is kept.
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
    // The temporary file is named after the book's path with a random suffix, so it lies in the
    // same folder as the book.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // errno is cleared so that only an error set by this open is reported as the system reason.
    errno = 0;
    if (!file.open()) {
        const QString cause = errno != 0 ? systemReason(errno) : file.errorString();
        return failure(QStringLiteral("Impossibile creare l'archivio %1 (%2).").arg(shown, cause), Error::Kind::File);
    }
    // Only the name is needed; the handle is closed before SQLite opens the file by name.
    file.close();
    Error error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file.fileName());
        // synchronous=FULL is set before the table is made, as it is for the book opened later.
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
    // placed is compared as an errno code, where 0 means the file was placed and EEXIST means the
    // path was already taken.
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
    // Native statements are finalized and cached queries dropped before the connection is closed
    // and removed, because both depend on it.
    finalizeNative();
    m_statements.clear();
    if (QSqlDatabase::contains(m_connection)) {
        // The false argument fetches the connection without opening it again.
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
    // A Store holds one book at a time.
    if (isOpen())
        return failure(QStringLiteral("L'archivio %1 è già aperto.").arg(shown), Error::Kind::File);
    if (Error error = checkFileKind(path); error.isError())
        return error;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return failure(QStringLiteral("Manca il driver SQLite di Qt (pacchetto libqt6sql6-sqlite)."),
                       Error::Kind::File);

    // m_path and m_table are set before the existence check and stay set even when the open fails.
    m_path = path;
    m_table = quotedIdentifier(table);
    // Only CreateIfMissing makes a missing book; every other mode refuses it.
    if (mode != OpenMode::CreateIfMissing && !QFileInfo::exists(path))
        return failure(QStringLiteral("L'archivio %1 non esiste.").arg(shown), Error::Kind::File);
    if (!QFileInfo::exists(path)) {
        // The new book gets its own connection name, so it never clashes with the connection
        // opened below.
        if (Error error = createBook(path, m_table, m_connection + QStringLiteral("-new")); error.isError())
            return error;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // Waits up to 5000 ms for another program's lock before reporting the book busy.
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
    // On any failure the connection is undone in full: statements first, then the local db copy is
    // emptied so that removeDatabase finds no copy still in use.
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

    // An empty field list means the table is missing. A read-only open cannot make it, while the
    // other modes create it in the existing file.
    if (fields.isEmpty() && mode == OpenMode::ReadOnly)
        return failure(
            QStringLiteral("Il file %1 non è un archivio di Tivra: manca la tabella delle scadenze.").arg(shown),
            Error::Kind::File);
    if (fields.isEmpty())
        return createTable(db, m_table, shown);

    QStringList lowered;
    for (const QString &field : fields)
        lowered << field.toLower();
    // Names are compared in order as well as by spelling, with case ignored.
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
    // A book that is read-only or locked right now opens at its older version instead of failing.
    if (error.is(Error::Kind::ReadOnly) || error.is(Error::Kind::Locked))
        return {};
    return error;
}

QSqlQuery *Store::prepared(const QString &sql, Error *error)
{
    // Statements are cached by their exact SQL text for the life of the connection, and the same
    // text always returns the same QSqlQuery. A caller must therefore finish one run before
    // starting another with the same SQL.
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second.get();
    auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
    // Forward-only means rows are not buffered for going back, which the next() loops never do.
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        *error = explained(QStringLiteral("Errore nell'interrogazione dell'archivio."), query->lastError());
        return nullptr;
    }
    return m_statements.emplace(sql, std::move(query)).first->second.get();
}

sqlite3_stmt *Store::nativeStatement(const QString &sql, Error *error)
{
    // Cached by SQL text like prepared(); the map owns the handles until finalizeNative.
    if (const auto found = m_nativeStatements.find(sql); found != m_nativeStatements.end())
        return found->second;
    sqlite3 *db = connectionHandle();
    if (!db) {
        *error = failure(QStringLiteral("L'archivio non è aperto."), Error::Kind::File);
        return nullptr;
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    const int code
        = sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        *error = explained(
            QStringLiteral("Errore nell'interrogazione dell'archivio."),
            QSqlError({}, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError, QString::number(code)));
        // sqlite3_finalize accepts a null statement, which is what a failed prepare usually
        // leaves.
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
    // Every read and write passes through here, so a closed store fails in one place.
    if (!isOpen()) {
        *error = failure(QStringLiteral("L'archivio non è aperto."), Error::Kind::File);
        return RunningQuery(nullptr);
    }
    QSqlQuery *query = prepared(sql, error);
    if (!query)
        return RunningQuery(nullptr);
    // Because running holds the query before exec, a failed run still finishes it when running
    // goes out of scope.
    RunningQuery running(query);
    // Values bind by position to the ? placeholders, in order.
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
    // If BEGIN fails, no ROLLBACK is tried, since no transaction was opened.
    if (!run(QStringLiteral("BEGIN IMMEDIATE"), {}, refused, &error))
        return error;
    int affected = 0;
    if (RunningQuery query = run(sql, values, refused, &error)) {
        affected = query->numRowsAffected();
        if (rowid)
            *rowid = query->lastInsertId().toLongLong();
    }
    // The edits' WHERE clauses also match the stamp read with the row, so any count other than one
    // means the row was changed or deleted elsewhere. Such a write is rolled back below.
    if (!error.isError() && affected != 1)
        error = Error(Error::Kind::ChangedElsewhere,
                      QStringLiteral("Un altro programma ha cambiato o cancellato questa scadenza nel frattempo: "
                                     "l'archivio non è stato modificato."));
    if (!error.isError() && readBack) {
        // What is stored now becomes what was read, for the next change.
        RunningQuery query
            = run(QStringLiteral("SELECT rowid, note, data, ricorre, %1 FROM %2 WHERE rowid=?").arg(kStamp, m_table),
                  {readBack->rowid}, refused, &error);
        // rowAt reads from column 0 in this SELECT's order: rowid, note, data, ricorre, then the
        // stamp.
        if (query && query->next())
            *readBack = rowAt(*query, 0);
        else if (query)
            error = explained(refused, query->lastError());
    }
    if (!error.isError())
        run(QStringLiteral("COMMIT"), {}, refused, &error);
    // Every failure after BEGIN ends in ROLLBACK, whose own error is dropped so that the first
    // cause is the one returned.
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
    // rowid and stamp must both match, so a row rewritten after it was read is not deleted.
    return writeOne(QStringLiteral("DELETE FROM %1 WHERE rowid=? AND %2=?").arg(m_table, kStamp),
                    {row.rowid, row.stamp});
}

Error Store::setNote(Deadline *row, const QString &text)
{
    const QString note = cleanNote(text);
    if (Error error = checkNote(note); error.isError())
        return error;
    // The row is read back into a copy, and *row changes only on success, so a refused edit leaves
    // the caller's row and stamp as they were.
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
    // A key that names a recurrence is rebuilt for the new date with the same kind; any other key
    // is left as it is.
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
    // A failed BEGIN returns without running work.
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
    // The handle's type name is checked before the cast, so a driver whose handle is not a
    // sqlite3* gives null.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Unlike add, this runs without its own transaction and without the one-row check, for use inside
// a caller's transaction.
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
    // Unlike add, an empty note is allowed here; only a non-empty note is checked.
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

// The values are stored exactly as given, with no cleaning or checks.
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
    // The stamp is not checked, so the row is rewritten whatever another program did to it, and a
    // rowid that no longer exists changes nothing without an error.
    run(QStringLiteral("UPDATE %1 SET note=?, data=?, ricorre=? WHERE rowid=?").arg(m_table), {note, iso, key, rowid},
        QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

Error Store::erase(qint64 rowid)
{
    Error error;
    // As with replace, a missing rowid deletes nothing and reports no error.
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
    // When rows is null the statement runs but its results are never read.
    const int fields = rows ? query->record().count() : 0;
    while (rows && query->next()) {
        QVariantList row;
        for (int i = 0; i < fields; ++i)
            row << query->value(i);
        rows->append(std::move(row));
    }
    // lastError is checked after the loop, so a failure while stepping through rows is reported
    // even when some rows were already appended.
    if (query->lastError().isValid())
        error = explained(text, query->lastError());
    // finish releases the statement's read state now, while the cached query stays for reuse.
    query->finish();
    return error;
}

} // namespace tivra
