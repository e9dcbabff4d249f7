/*
 * Offers two ways to search notes. One is an FTS5 table of folded note text kept beside the book
 * and queried as a quoted phrase. The other is a GLOB scan of the notes that matches case and
 * accents character by character. The index is built in steps, each its own transaction:
 * startIndex makes the table, a progress table and build triggers, or resumes from the saved
 * rowid, and indexStep indexes one batch and, on the last batch, swaps in the lasting triggers.
 * makeIndex drives these steps after registering the folding SQL function, and IndexBuilder runs
 * makeIndex on a worker thread, reporting back through queued calls.
 */
#include "data/textsearch.h"

#include "data/schema.h"
#include "data/store.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

namespace tivra {

const char TextSearch::kIndexTable[] = "Appunti_testo";

namespace {

// Where a build of the index stands: the notes up to this rowid are indexed.
const char kProgressTable[] = "Appunti_testo_avanzamento";

// Folds a note as the triggers do, for the build alone: triggers never call it.
const char kFoldFunction[] = "tivra_senza_accenti";

// For the second byte of each two-byte UTF-8 character from U+00C0 to
// U+00FF, the plain letter it stands for, or 0 when it is kept.
const std::array<char, 64> &foldedSecondBytes()
{
    // Built once, on first use. Each letter's slot is its code point minus 0xC0, which equals its
    // UTF-8 second byte minus 0x80, since U+00C0 to U+00FF are written C3 80 to C3 BF. U+00E8, for
    // instance, is C3 A8 and takes slot 0x28.
    static const std::array<char, 64> bytes = [] {
        std::array<char, 64> result{};
        for (const auto &[letter, base] : schema::accentedLetters())
            result[std::size_t(letter.unicode() - 0xC0)] = char(base.unicode());
        return result;
    }();
    return bytes;
}

// The SQL function that folds a note: the same bytes the triggers' replace()
// calls give, a null for a null, text for anything else.
void foldNote(sqlite3_context *context, int, sqlite3_value **values)
{
    // SQL NULL stays NULL rather than becoming an empty text.
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = sqlite3_value_text(values[0]);
    // The length is read after sqlite3_value_text, so it counts the bytes of that UTF-8 text.
    const int size = sqlite3_value_bytes(values[0]);
    // A null pointer for a value that is not NULL is taken as SQLite failing to allocate the text.
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::array<char, 64> &folded = foldedSecondBytes();
    // One buffer per thread is reused across calls; SQLITE_TRANSIENT below makes SQLite copy the
    // result before the next call clears it.
    thread_local std::string result;
    result.clear();
    for (int i = 0; i < size; ++i) {
        // A pair is folded only when a C3 lead byte is followed by a continuation byte whose slot
        // holds a letter; the two bytes become one. Every other byte is copied as is. If è is
        // paired with e, the C3 A8 in caffè becomes 65, giving caffe.
        if (text[i] == 0xC3 && i + 1 < size && text[i + 1] >= 0x80 && text[i + 1] <= 0xBF
            && folded[std::size_t(text[i + 1] - 0x80)]) {
            result += folded[std::size_t(text[i + 1] - 0x80)];
            ++i;
        } else {
            result += char(text[i]);
        }
    }
    sqlite3_result_text(context, result.data(), int(result.size()), SQLITE_TRANSIENT);
}

QString quoted(const char *name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

QString indexTable()
{
    return quoted(TextSearch::kIndexTable);
}

QString bookTable()
{
    return quoted(kTableName);
}

// The condition on the table that the index answers.
QString indexedWhere()
{
    // The single parameter is the MATCH expression; count recognises an index filter by comparing
    // its text with this string.
    return QStringLiteral("rowid IN (SELECT rowid FROM %1 WHERE %1 MATCH ?)").arg(indexTable());
}

QString progressTable()
{
    return quoted(kProgressTable);
}

// The type and SQL of a schema object of the book; empty when it is missing.
schema::Object schemaObject(Store &store, const QString &name, Error *error)
{
    QList<QVariantList> rows;
    *error = store.execute(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name=?"), {name}, &rows);
    if (error->isError() || rows.isEmpty())
        return {};
    return {name, rows.first().value(0).toString(), rows.first().value(1).toString()};
}

// Whether every object of schema stands in the book exactly so.
bool schemaIs(Store &store, const QList<schema::Object> &schema, qsizetype first = 0)
{
    for (qsizetype i = first; i < schema.size(); ++i) {
        Error error;
        const schema::Object found = schemaObject(store, schema.at(i).name, &error);
        // A read error counts as a mismatch, and type and SQL text must match exactly, so any
        // difference in a trigger's text makes the schema differ.
        if (error.isError() || found.type != schema.at(i).type || found.sql != schema.at(i).sql)
            return false;
    }
    return true;
}

Error dropTriggers(Store &store)
{
    const QList<schema::Object> schema
        = schema::searchIndex(bookTable(), QLatin1String(TextSearch::kIndexTable), progressTable(), false);
    // Entry 0 is the index table and entries from 1 on are dropped as triggers; IF EXISTS makes
    // missing ones harmless.
    for (qsizetype i = 1; i < schema.size(); ++i) {
        if (Error error
            = store.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(qPrintable(schema.at(i).name))), {});
            error.isError())
            return error;
    }
    return {};
}

Error createAll(Store &store, const QList<schema::Object> &schema, qsizetype first)
{
    // Runs the SQL of each entry from first on, in list order, stopping at the first failure.
    for (qsizetype i = first; i < schema.size(); ++i) {
        if (Error error = store.execute(schema.at(i).sql, {}); error.isError())
            return error;
    }
    return {};
}

Error withText(const QString &what, const Error &cause)
{
    // Keeps the cause's kind and puts our sentence before its text; a result that is not an error
    // passes through unchanged.
    return cause.isError() ? Error(cause.kind(), what + QLatin1Char(' ') + cause.text()) : cause;
}

// The text as an FTS5 phrase: in double quotes, its own doubled.
QString phrase(const QString &text)
{
    // For example, say "hi" becomes "say ""hi""", so quotes and FTS5 operators in the text are
    // searched literally.
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// What two characters share when they match: lower case, accent taken off.
char32_t matchKey(char32_t code)
{
    // Lowers the case, then folds the accent, and takes the first code point of the result, or the
    // code itself when the result is empty. If È is paired with e, È gives e.
    return TextSearch::folded(QString::fromUcs4(&code, 1).toLower()).toUcs4().value(0, code);
}

// A GLOB pattern that finds text anywhere in a note, each character standing
// for every character with the same match key; GLOB's own signs stand for
// themselves.
QString globPattern(const QString &text)
{
    // Each character becomes a class of itself, every printable Latin-1 character sharing its key,
    // and its single-code-point upper and lower case, since GLOB compares case-sensitively. The
    // leading and trailing * let the text sit anywhere in the note.
    QString pattern = QStringLiteral("*");
    for (const char32_t code : text.toUcs4()) {
        const char32_t key = matchKey(code);
        QList<char32_t> members{code};
        const auto add = [&members](char32_t member) {
            if (!members.contains(member))
                members.append(member);
        };
        for (char32_t other = 0x20; other <= 0xFF; ++other) {
            if (other != 0x7F && matchKey(other) == key)
                add(other);
        }
        for (const QString &cased : {QString::fromUcs4(&code, 1).toUpper(), QString::fromUcs4(&code, 1).toLower()}) {
            if (cased.toUcs4().size() == 1)
                add(cased.toUcs4().at(0));
        }
        // A character with no other members is written plainly; *, ? and [ are always put in a
        // class, so * becomes [*] and matches only itself.
        const bool special = code == U'*' || code == U'?' || code == U'[';
        if (members.size() == 1 && !special) {
            pattern += QString::fromUcs4(&code, 1);
            continue;
        }
        // In a class "]" stands for itself only first, "^" anywhere but first.
        std::stable_partition(members.begin(), members.end(), [](char32_t c) { return c == U']'; });
        // With ] moved first, ^ can lead only when ] is absent; it is then rotated to the back,
        // which needs at least one other member.
        if (members.size() > 1 && members.first() == U'^')
            std::rotate(members.begin(), members.begin() + 1, members.end());
        pattern += QLatin1Char('[');
        for (const char32_t member : std::as_const(members))
            pattern += QString::fromUcs4(&member, 1);
        pattern += QLatin1Char(']');
    }
    return pattern + QLatin1Char('*');
}

} // namespace

TextSearch::TextSearch(QString bookPath)
    : m_path(std::move(bookPath))
{
}

TextSearch::~TextSearch() = default;

QString TextSearch::folded(const QString &text)
{
    QString result = text;
    for (const auto &[letter, base] : schema::accentedLetters())
        result.replace(letter, base);
    return result;
}

Error TextSearch::openStore()
{
    // An open store is reused; otherwise m_store is replaced only after the new store opens.
    if (m_store && m_store->isOpen())
        return {};
    // SQLite would make an empty file where the book is missing.
    if (!QFileInfo(m_path).isFile())
        return Error(Error::Kind::File, QStringLiteral("L'archivio non esiste."));
    auto store = std::make_unique<Store>();
    if (Error error = store->open(m_path, QLatin1String(kTableName), Store::OpenMode::ExistingOnly); error.isError())
        return error;
    m_store = std::move(store);
    return {};
}

bool TextSearch::indexIsComplete()
{
    // Compares the lasting schema, index table and triggers alike, with what the book holds;
    // m_store must already be open.
    return schemaIs(*m_store,
                    schema::searchIndex(bookTable(), QLatin1String(TextSearch::kIndexTable), progressTable(), false));
}

// Starts the index, or finds where an interrupted build stopped: *after is
// the last rowid indexed. A table of that name that is not a full-text index
// is someone else's and is left alone.
Error TextSearch::startIndex(qint64 *after)
{
    Store &store = *m_store;
    // The lowest qint64 means nothing is indexed yet: every rowid is greater, so the first step
    // starts at the first row.
    qint64 start = std::numeric_limits<qint64>::min();
    Error error = store.transaction([&]() -> Error {
        // Another window may have made it while this one waited for the lock.
        if (indexIsComplete())
            return {};
        Error failure;
        const schema::Object existing = schemaObject(store, QLatin1String(kIndexTable), &failure);
        if (failure.isError())
            return failure;
        // An object by that name that is not an FTS5 virtual table stops the build with an error
        // and is not dropped.
        if (!existing.sql.isEmpty()
            && (existing.type != QLatin1String("table")
                || !existing.sql.startsWith(QStringLiteral("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive)
                || !existing.sql.contains(QStringLiteral("fts5"), Qt::CaseInsensitive)))
            return Error(Error::Kind::Database,
                         QStringLiteral("Nell'archivio c'è già una tabella %1.").arg(indexTable()));
        const QList<schema::Object> building
            = schema::searchIndex(bookTable(), QLatin1String(TextSearch::kIndexTable), progressTable(), true);
        const schema::Object progress = schemaObject(store, QLatin1String(kProgressTable), &failure);
        if (failure.isError())
            return failure;
        // A build resumes only when the progress table and every build object match and exactly
        // one progress row exists; otherwise everything is dropped and the build starts over.
        if (!progress.sql.isEmpty() && schemaIs(store, building)) {
            QList<QVariantList> rows;
            if (Error read = store.execute(QStringLiteral("SELECT fino FROM %1").arg(progressTable()), {}, &rows);
                read.isError())
                return read;
            if (rows.size() == 1) {
                start = rows.first().value(0).toLongLong();
                return {};
            }
        }
        // Starting over: the old index table, progress table and triggers are removed before the
        // build's table, progress row and triggers are made, all in this one transaction.
        for (const QString &sql : {QStringLiteral("DROP TABLE IF EXISTS %1").arg(indexTable()),
                                   QStringLiteral("DROP TABLE IF EXISTS %1").arg(progressTable())}) {
            if (Error drop = store.execute(sql, {}); drop.isError())
                return drop;
        }
        if (Error drop = dropTriggers(store); drop.isError())
            return drop;
        if (Error create = store.execute(building.first().sql, {}); create.isError())
            return create;
        if (Error create = store.execute(schema::searchProgress(progressTable()), {}); create.isError())
            return create;
        if (Error create
            = store.execute(QStringLiteral("INSERT INTO %1 (fino) VALUES (?)").arg(progressTable()), {start});
            create.isError())
            return create;
        return createAll(store, building, 1);
    });
    *after = start;
    return error;
}

// Indexes the next rows notes after *after in one transaction; the last step
// puts the lasting triggers in place and drops the build's progress.
Error TextSearch::indexStep(int rows, qint64 *after, qint64 *added, bool *finished)
{
    Store &store = *m_store;
    // These values are written back only when the transaction succeeds, so a failed step can be
    // retried from the same *after.
    qint64 reached = *after;
    qint64 count = 0;
    bool last = false;
    Error error = store.transaction([&]() -> Error {
        // Another program may have made or dropped the index between two steps.
        if (indexIsComplete()) {
            last = true;
            return {};
        }
        const QList<schema::Object> building
            = schema::searchIndex(bookTable(), QLatin1String(TextSearch::kIndexTable), progressTable(), true);
        if (!schemaIs(store, building))
            return Error(Error::Kind::Database,
                         QStringLiteral("Un altro programma ha cambiato l'indice durante la preparazione."));
        QList<QVariantList> end;
        // Finds the rows-th rowid after *after. With rows 500 and *after 1000, it is the 500th
        // rowid above 1000, say 1620 if there are gaps: rowids 1001 to 1620 are indexed and the
        // progress row becomes 1620.
        if (Error read = store.execute(
                QStringLiteral("SELECT rowid FROM %1 WHERE rowid>? ORDER BY rowid LIMIT 1 OFFSET ?").arg(bookTable()),
                {*after, rows - 1}, &end);
            read.isError())
            return read;
        // The folding function must already be registered on this connection, as makeIndex does
        // before any step.
        const QString insert
            = QStringLiteral("INSERT INTO %1(rowid, testo) SELECT rowid, %2(note) FROM %3 WHERE rowid>?")
                  .arg(indexTable(), QLatin1String(kFoldFunction), bookTable());
        if (!end.isEmpty()) {
            reached = end.first().value(0).toLongLong();
            count = rows;
            if (Error write = store.execute(insert + QStringLiteral(" AND rowid<=?"), {*after, reached});
                write.isError())
                return write;
            return store.execute(QStringLiteral("UPDATE %1 SET fino=?").arg(progressTable()), {reached});
        }
        // Fewer than rows notes remain: they are indexed, count stays 0, and the build's triggers
        // and progress table give way to the lasting triggers.
        last = true;
        if (Error write = store.execute(insert, {*after}); write.isError())
            return write;
        if (Error drop = dropTriggers(store); drop.isError())
            return drop;
        if (Error drop = store.execute(QStringLiteral("DROP TABLE %1").arg(progressTable()), {}); drop.isError())
            return drop;
        return createAll(
            store, schema::searchIndex(bookTable(), QLatin1String(TextSearch::kIndexTable), progressTable(), false), 1);
    });
    if (!error.isError()) {
        *after = reached;
        *added = count;
        *finished = last;
    }
    return error;
}

Error TextSearch::makeIndex(const Progress &progress, int stepRows)
{
    const QString what = QStringLiteral("Impossibile preparare l'indice di ricerca.");
    if (Error error = openStore(); error.isError())
        return withText(what, error);
    if (indexIsComplete())
        return {};
    sqlite3 *handle = m_store->connectionHandle();
    // SQLITE_DIRECTONLY lets only top-level SQL call the function, never triggers or views;
    // registration fails without a connection handle.
    if (!handle
        || sqlite3_create_function_v2(handle, kFoldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                      nullptr, foldNote, nullptr, nullptr, nullptr)
            != SQLITE_OK)
        return Error(Error::Kind::Database, what);
    // A larger cache while the index is made spares most of the disk traffic.
    m_store->execute(QStringLiteral("PRAGMA cache_size=-65536"), {});
    // total is counted once; rows added during the build can push done past it, hence the min
    // below.
    qint64 total = 0;
    if (Error error = m_store->count(wholeTable(), &total); error.isError())
        return withText(what, error);
    qint64 after = 0;
    if (Error error = startIndex(&after); error.isError())
        return withText(what, error);
    qint64 done = 0;
    // When resuming, done counts the rows already indexed, those with rowid up to after.
    if (after != std::numeric_limits<qint64>::min()) {
        if (Error error = m_store->count({QStringLiteral("rowid<=?"), {after}}, &done); error.isError())
            return withText(what, error);
    }
    for (bool finished = false; !finished;) {
        // The callback runs before each step and returning false cancels; steps already committed
        // stay, so a later call resumes from the progress table.
        if (progress && !progress(std::min(done, total), total))
            return Error(Error::Kind::Cancelled,
                         QStringLiteral("La preparazione dell'indice di ricerca è stata interrotta."));
        qint64 added = 0;
        // A stepRows below 1 is raised to 1, so each step takes at least one row.
        if (Error error = indexStep(std::max(1, stepRows), &after, &added, &finished); error.isError())
            return withText(what, error);
        done += added;
    }
    // The last step adds 0, so the final report is made here, at total.
    if (progress)
        progress(total, total);
    return {};
}

bool TextSearch::isIndexed()
{
    // Also false when the book cannot be opened.
    return !openStore().isError() && indexIsComplete();
}

Error TextSearch::repair()
{
    if (Error error = openStore(); error.isError())
        return error;
    if (indexIsComplete())
        return {};
    // Triggers that name a table which is gone refuse every write.
    const QList<schema::Object> schema
        = schema::searchIndex(bookTable(), QLatin1String(TextSearch::kIndexTable), progressTable(), false);
    Error error;
    const bool hasTable = !schemaObject(*m_store, schema.first().name, &error).sql.isEmpty();
    const bool hasProgress = !schemaObject(*m_store, QLatin1String(kProgressTable), &error).sql.isEmpty();
    bool broken = false;
    for (qsizetype i = 1; i < schema.size(); ++i) {
        // For example, if another program dropped the index table and left its triggers, broken
        // becomes true and every trigger is dropped in one transaction.
        const QString sql = schemaObject(*m_store, schema.at(i).name, &error).sql;
        broken = broken
            || (!sql.isEmpty() && (!hasTable || (!hasProgress && sql.contains(QLatin1String(kProgressTable)))));
    }
    if (error.isError())
        return withText(QStringLiteral("Impossibile leggere l'indice di ricerca dell'archivio."), error);
    // With no stray trigger, an incomplete index is left for makeIndex to finish or restart.
    if (!broken)
        return {};
    return withText(QStringLiteral("Impossibile riparare l'indice di ricerca dell'archivio."),
                    m_store->transaction([this] { return dropTriggers(*m_store); }));
}

Filter TextSearch::filterFor(const QString &text)
{
    // The index is used only for texts of at least kIndexedLength code points, and it is built on
    // the spot when missing; a failed build falls back to the scan. m_usedIndex records which path
    // was taken.
    m_usedIndex = text.toUcs4().size() >= kIndexedLength && !openStore().isError()
        && (indexIsComplete() || !makeIndex().isError());
    // The index holds folded text, so the phrase is folded the same way.
    if (m_usedIndex)
        return {indexedWhere(), {phrase(folded(text))}};
    return scanFor(text);
}

Filter TextSearch::scanFor(const QString &text)
{
    return {QStringLiteral("note GLOB ?"), {globPattern(text)}};
}

Error TextSearch::count(const Filter &filter, qint64 cap, qint64 *result)
{
    if (Error error = openStore(); error.isError())
        return error;
    // The index, kept in step with the table, counts its own matches and stops
    // at the cap; the table would first gather every match.
    const QString sql = filter.where == indexedWhere()
        ? QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %1 MATCH ? LIMIT ?)").arg(indexTable())
        : QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 LIMIT ?)").arg(bookTable(), filter.where);
    // cap is appended as the last parameter, the LIMIT: with cap 1000, at most 1000 matches are
    // counted.
    QList<QVariantList> rows;
    if (Error error = m_store->execute(sql, filter.values + QVariantList{cap}, &rows); error.isError())
        return withText(QStringLiteral("Impossibile contare le scadenze trovate."), error);
    *result = rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
    return {};
}

IndexBuilder::IndexBuilder(QString bookPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(bookPath))
{
    // Registers Error so finished(Error) can cross threads through queued connections.
    qRegisterMetaType<tivra::Error>();
}

IndexBuilder::~IndexBuilder()
{
    // Blocks until the worker ends, so the worker never outlives the object it calls back into.
    stop();
}

void IndexBuilder::stop()
{
    if (!m_thread)
        return;
    // The progress callback reads this flag before each step, so the worker stops at its next
    // check while wait blocks.
    m_stop = true;
    m_thread->wait();
    m_thread.reset();
}

void IndexBuilder::start()
{
    // One build at a time: a call while a build is running does nothing.
    if (m_thread)
        return;
    m_stop = false;
    // path and pause are copied into the thread, where TextSearch opens its own Store.
    m_thread.reset(QThread::create([this, path = m_path, pause = m_pauseMs] {
        Error error;
        {
            // Kept in its own scope so the store closes before finished is posted.
            TextSearch search(path);
            error = search.makeIndex([this, pause](qint64 done, qint64 total) {
                if (pause > 0)
                    QThread::msleep(pause);
                // done 250 of total 1000 gives 25; the value is capped at 100, and an empty table
                // reports 100.
                const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 100;
                // Queued to this object's thread, so progressed is emitted there and not on the
                // worker.
                QMetaObject::invokeMethod(
                    this, [this, percent] { Q_EMIT progressed(percent); }, Qt::QueuedConnection);
                return !m_stop.load();
            });
        }
        // Runs on this object's thread as the worker returns: wait joins the worker and the thread
        // is released before finished is emitted. If stop already reset m_thread, only finished is
        // emitted.
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                if (m_thread) {
                    m_thread->wait();
                    m_thread.reset();
                }
                Q_EMIT finished(error);
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
}

} // namespace tivra
