#include "data/store.h"

#include "data/filters.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryFile>

#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tivra {

namespace {

QAtomicInt connectionCounter;

const QStringList kFields = {QStringLiteral("note"), QStringLiteral("data"), QStringLiteral("ricorre")};

QSqlError failure(const QString &text, QSqlError::ErrorType type = QSqlError::StatementError)
{
    return QSqlError(text, {}, type);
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

QSqlError explained(const QString &what, const QSqlError &cause)
{
    QString detail = reason(cause.nativeErrorCode());
    if (detail.isEmpty())
        detail = cause.databaseText().isEmpty() ? cause.driverText() : cause.databaseText();
    QString text = what;
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return QSqlError(text, {}, cause.type() == QSqlError::NoError ? QSqlError::UnknownError : cause.type(),
                     cause.nativeErrorCode());
}

// What to say when the file could not be opened or read as a book.
QSqlError unreadable(const QString &shown, const QSqlError &cause)
{
    const int code = cause.nativeErrorCode().toInt() & 0xff;
    if (code == 26 || code == 11)
        return explained(QStringLiteral("L'archivio %1 non è un archivio di Tivra o è danneggiato.").arg(shown), cause);
    if (code == 5 || code == 6)
        return explained(
            QStringLiteral("L'archivio %1 è bloccato da un altro programma: riprovare più tardi.").arg(shown), cause);
    return explained(QStringLiteral("Impossibile aprire l'archivio %1.").arg(shown), cause);
}

QSqlError checkNote(const QString &note)
{
    if (note.isEmpty())
        return failure(QStringLiteral("Il testo della scadenza non può essere vuoto."));
    if (note.size() > kMaxNoteLength)
        return failure(QStringLiteral("Il testo della scadenza supera i %1 caratteri.").arg(kMaxNoteLength));
    return {};
}

QSqlError checkedIso(const QString &dateText, QString *iso)
{
    const auto date = parseDateText(dateText);
    if (!date || (*iso = isoDate(*date)).isEmpty())
        return failure(QStringLiteral("«%1» non è una data valida (gg/mm/aaaa).").arg(dateText));
    return {};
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
QSqlError checkFileKind(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (info.isDir())
        return failure(QStringLiteral("Al posto dell'archivio %1 c'è una cartella.").arg(shown),
                       QSqlError::ConnectionError);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Impossibile leggere l'archivio %1: %2.").arg(shown, file.errorString()),
                       QSqlError::ConnectionError);
    const QByteArray head = file.read(100);
    if (head.isEmpty())
        return failure(QStringLiteral("L'archivio %1 è un file vuoto, non un archivio di Tivra.").arg(shown),
                       QSqlError::ConnectionError);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return isTruncated(path, head, info.size())
            ? failure(QStringLiteral("L'archivio %1 è troncato: manca una parte del file.").arg(shown),
                      QSqlError::ConnectionError)
            : QSqlError();
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return failure(QStringLiteral("Il file %1 è un archivio Access del vecchio formato, che Tivra non "
                                      "legge.")
                           .arg(shown),
                       QSqlError::ConnectionError);
    return failure(QStringLiteral("Il file %1 non è un archivio di Tivra o è danneggiato.").arg(shown),
                   QSqlError::ConnectionError);
}

QString quotedIdentifier(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Creates the table of deadlines and its indexes in one transaction.
QSqlError createTable(QSqlDatabase &db, const QString &table, const QString &shown)
{
    const QString what = QStringLiteral("Impossibile creare l'archivio %1.").arg(shown);
    if (!db.transaction())
        return explained(what, db.lastError());
    QSqlError cause;
    {
        QSqlQuery create(db);
        if (!create.exec(QStringLiteral("CREATE TABLE %1 (note TEXT(50), data DATE, ricorre TEXT(10))").arg(table))
            || !create.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS Appunti_ricorre ON %1 (ricorre)").arg(table))
            || !create.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS Appunti_data ON %1 (data)").arg(table)))
            cause = create.lastError();
    }
    if (cause.isValid()) {
        db.rollback();
        return explained(what, cause);
    }
    if (!db.commit())
        return explained(what, db.lastError());
    return {};
}

// Gives the file at from the name to, unless a file of that name exists: never
// replaces, never falls back to copying over another program's book.
bool moveWithoutReplacing(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                       MOVEFILE_WRITE_THROUGH);
#else
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
#endif
}

// Makes a new book at path: built whole in a temporary file of the same folder
// and then renamed into place, so that an interrupted start never leaves an
// empty or half-made file where the book belongs. When another program made
// the book meanwhile, that one is kept.
QSqlError createBook(const QString &path, const QString &table, const QString &connection)
{
    const QString shown = QDir::toNativeSeparators(path);
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return failure(QStringLiteral("Impossibile creare l'archivio %1 (%2).").arg(shown, file.errorString()),
                       QSqlError::ConnectionError);
    file.close();
    QSqlError error;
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
    if (error.isValid())
        return error;
    if (!moveWithoutReplacing(file.fileName(), path) && !QFileInfo::exists(path))
        return failure(QStringLiteral("Impossibile creare l'archivio %1.").arg(shown), QSqlError::ConnectionError);
    return {};
}

} // namespace

Store::Store()
    : m_connection(QStringLiteral("tivra-store-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Store::~Store()
{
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

QSqlError Store::open(const QString &path, const QString &table, OpenMode mode)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (isOpen())
        return failure(QStringLiteral("L'archivio %1 è già aperto.").arg(shown), QSqlError::ConnectionError);
    if (QSqlError error = checkFileKind(path); error.isValid())
        return error;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return failure(QStringLiteral("Manca il driver SQLite di Qt (pacchetto libqt6sql6-sqlite)."),
                       QSqlError::ConnectionError);

    m_path = path;
    m_table = quotedIdentifier(table);
    if (mode != OpenMode::CreateIfMissing && !QFileInfo::exists(path))
        return failure(QStringLiteral("L'archivio %1 non esiste.").arg(shown), QSqlError::ConnectionError);
    if (!QFileInfo::exists(path)) {
        if (QSqlError error = createBook(path, m_table, m_connection + QStringLiteral("-new")); error.isValid())
            return error;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    db.setConnectOptions(mode == OpenMode::ReadOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                                    : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));

    QSqlError error;
    if (!db.open()) {
        error = unreadable(shown, db.lastError());
    } else {
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            error = unreadable(shown, pragma.lastError());
        else
            error = checkTable(mode);
    }
    if (error.isValid()) {
        m_statements.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    return error;
}

QSqlError Store::checkTable(OpenMode mode)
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
            QSqlError::ConnectionError);
    if (fields.isEmpty())
        return createTable(db, m_table, shown);

    QStringList lowered;
    for (const QString &field : fields)
        lowered << field.toLower();
    if (lowered != kFields)
        return failure(QStringLiteral("Nell'archivio %1 la tabella delle scadenze ha i campi %2 invece di "
                                      "note, data, ricorre: Tivra non la modifica.")
                           .arg(shown, fields.join(QStringLiteral(", "))),
                       QSqlError::ConnectionError);
    return {};
}

QSqlQuery *Store::prepared(const QString &sql, QSqlError *error)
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

// Runs one prepared statement with values bound in order. On success the query
// stands before its first row; it is finished when the result goes out of scope.
Store::RunningQuery Store::run(const QString &sql, const QVariantList &values, const QString &failureText,
                               QSqlError *error)
{
    if (!isOpen()) {
        *error = failure(QStringLiteral("L'archivio non è aperto."), QSqlError::ConnectionError);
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

QSqlError Store::writeOne(const QString &sql, const QVariantList &values, qint64 *rowid)
{
    // The write lock is taken before anything is read, so that a second program
    // writing the same book makes this one wait instead of failing at once.
    const QString refused = QStringLiteral("L'archivio ha rifiutato la modifica.");
    QSqlError error;
    if (!run(QStringLiteral("BEGIN IMMEDIATE"), {}, refused, &error))
        return error;
    int affected = 0;
    if (RunningQuery query = run(sql, values, refused, &error)) {
        affected = query->numRowsAffected();
        if (rowid)
            *rowid = query->lastInsertId().toLongLong();
    }
    if (!error.isValid() && affected != 1)
        error = failure(QStringLiteral("La scadenza non è più nell'archivio."));
    if (!error.isValid())
        run(QStringLiteral("COMMIT"), {}, refused, &error);
    if (error.isValid()) {
        QSqlError ignored;
        run(QStringLiteral("ROLLBACK"), {}, refused, &ignored);
    }
    return error;
}

QSqlError Store::add(const QString &note, const QString &dateText, const QString &key, qint64 *rowid)
{
    if (QSqlError error = checkNote(note); error.isValid())
        return error;
    QString iso;
    if (QSqlError error = checkedIso(dateText, &iso); error.isValid())
        return error;
    return writeOne(QStringLiteral("INSERT INTO %1 (note, data, ricorre) VALUES (?, ?, ?)").arg(m_table),
                    {note, iso, key}, rowid);
}

QSqlError Store::remove(qint64 rowid)
{
    return writeOne(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(m_table), {rowid});
}

QSqlError Store::setNote(qint64 rowid, const QString &note)
{
    if (QSqlError error = checkNote(note); error.isValid())
        return error;
    return writeOne(QStringLiteral("UPDATE %1 SET note=? WHERE rowid=?").arg(m_table), {note, rowid});
}

QSqlError Store::setDate(qint64 rowid, const QString &dateText)
{
    QString iso;
    if (QSqlError error = checkedIso(dateText, &iso); error.isValid())
        return error;
    return writeOne(QStringLiteral("UPDATE %1 SET data=? WHERE rowid=?").arg(m_table), {iso, rowid});
}

QSqlError Store::fetch(const Filter &filter, SortOrder order, PagePosition *position, int limit, QList<Deadline> *rows)
{
    // Every query gives rowid, note, data, ricorre; the sorted ones then the
    // row's sort value, which is where the next page starts.
    QString sql;
    QVariantList values = filter.values;
    if (order == SortOrder::Natural) {
        sql = QStringLiteral("SELECT rowid, note, data, ricorre FROM %1 WHERE (%2) AND rowid>? ORDER BY rowid LIMIT ?")
                  .arg(m_table, filter.where);
        values << (position->started ? position->rowid : std::numeric_limits<qint64>::min());
    } else if (order == SortOrder::ByDate) {
        // Rows with a null date sort as '', before the real dates. Ordered by
        // coalesce(data,'') the index on data is no use, every page sorts the
        // whole table and printing a book takes time growing with the square
        // of its size. Two parts read in index order instead, merged by
        // SQLite: the dated rows from the position on, and the rows without a
        // date (a book Tivra wrote has none).
        const QString dated = position->started ? QStringLiteral("(data, rowid)>(?, ?)") : QStringLiteral("1");
        const QString undated = position->started ? QStringLiteral("('', rowid)>(?, ?)") : QStringLiteral("1");
        sql = QStringLiteral("SELECT rowid, note, data, ricorre, data FROM %1 WHERE (%2) AND data IS NOT NULL AND %3 "
                             "UNION ALL "
                             "SELECT rowid, note, data, ricorre, '' FROM %1 WHERE (%2) AND data IS NULL AND %4 "
                             "ORDER BY 5, 1 LIMIT ?")
                  .arg(m_table, filter.where, dated, undated);
        if (position->started)
            values << position->key << position->rowid;
        values << filter.values;
        if (position->started)
            values << position->key << position->rowid;
    } else {
        // Rows with a null note come first, as coalesce makes them ''.
        const QString after = position->started ? QStringLiteral("(coalesce(note,'')>? or (coalesce(note,'')=? and "
                                                                 "rowid>?))")
                                                : QStringLiteral("1");
        sql = QStringLiteral("SELECT rowid, note, data, ricorre, coalesce(note,'') FROM %1 WHERE (%2) AND %3 "
                             "ORDER BY coalesce(note,''), rowid LIMIT ?")
                  .arg(m_table, filter.where, after);
        if (position->started)
            values << position->key << position->key << position->rowid;
    }
    values << limit;
    QSqlError error;
    RunningQuery query = run(sql, values, QStringLiteral("Impossibile leggere le scadenze dall'archivio."), &error);
    if (!query)
        return error;
    while (query->next()) {
        Deadline row;
        row.rowid = query->value(0).toLongLong();
        row.note = query->value(1).toString();
        row.data = query->value(2).toString();
        row.ricorre = query->value(3).toString();
        position->started = true;
        position->rowid = row.rowid;
        if (order != SortOrder::Natural) {
            // A null QString would be bound as NULL, which compares with nothing.
            const QString key = query->value(4).toString();
            position->key = key.isNull() ? QStringLiteral("") : key;
        }
        rows->append(std::move(row));
    }
    if (query->lastError().isValid())
        error = explained(QStringLiteral("Impossibile leggere le scadenze dall'archivio."), query->lastError());
    return error;
}

QSqlError Store::count(const Filter &filter, qint64 *result)
{
    const QString text = QStringLiteral("Impossibile contare le scadenze dell'archivio.");
    QSqlError error;
    RunningQuery query = run(QStringLiteral("SELECT count(*) FROM %1 WHERE (%2)").arg(m_table, filter.where),
                             filter.values, text, &error);
    if (!query)
        return error;
    if (query->next())
        *result = query->value(0).toLongLong();
    else
        error = explained(text, query->lastError());
    return error;
}

QSqlError Store::begin()
{
    QSqlError error;
    run(QStringLiteral("BEGIN IMMEDIATE"), {}, QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

QSqlError Store::commit()
{
    QSqlError error;
    run(QStringLiteral("COMMIT"), {}, QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

QSqlError Store::rollback()
{
    QSqlError error;
    run(QStringLiteral("ROLLBACK"), {}, QStringLiteral("Impossibile annullare la modifica."), &error);
    return error;
}

QSqlError Store::insert(const QString &note, const QString &dateText, const QString &key, qint64 *rowid)
{
    if (QSqlError error = checkNote(note); error.isValid())
        return error;
    QString iso;
    if (QSqlError error = checkedIso(dateText, &iso); error.isValid())
        return error;
    QSqlError error;
    RunningQuery query = run(QStringLiteral("INSERT INTO %1 (note, data, ricorre) VALUES (?, ?, ?)").arg(m_table),
                             {note, iso, key}, QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    if (!query)
        return error;
    if (rowid)
        *rowid = query->lastInsertId().toLongLong();
    return {};
}

QSqlError Store::replace(qint64 rowid, const QString &note, const QString &dateText, const QString &key)
{
    if (QSqlError error = checkNote(note); error.isValid())
        return error;
    QString iso;
    if (QSqlError error = checkedIso(dateText, &iso); error.isValid())
        return error;
    QSqlError error;
    run(QStringLiteral("UPDATE %1 SET note=?, data=?, ricorre=? WHERE rowid=?").arg(m_table), {note, iso, key, rowid},
        QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

QSqlError Store::erase(qint64 rowid)
{
    QSqlError error;
    run(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(m_table), {rowid},
        QStringLiteral("L'archivio ha rifiutato la modifica."), &error);
    return error;
}

QSqlError Store::execute(const QString &sql, const QVariantList &values, QList<QVariantList> *rows)
{
    const QString text = QStringLiteral("Errore nell'interrogazione dell'archivio.");
    QSqlError error;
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
