#include "data/textsearch.h"

#include "data/store.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace tivra {

const char TextSearch::kIndexTable[] = "Appunti_testo";

namespace {

QAtomicInt connectionCounter;

// What the database said, after our own sentence.
Error failed(const QString &what, const QSqlError &cause)
{
    const QString detail = cause.text().trimmed();
    return Error(Error::Kind::Database, detail.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, detail));
}

// SQLite parses only so many nested calls in one expression: the accents are
// taken off in stages of this many replace() calls, one subquery each.
constexpr int kReplacesPerStage = 18;

// Each Latin-1 letter with an accent, and the plain letter it stands for.
const QList<std::pair<QChar, QChar>> &accentedLetters()
{
    static const QList<std::pair<QChar, QChar>> letters = [] {
        QList<std::pair<QChar, QChar>> result;
        for (char16_t code = 0xC0; code <= 0xFF; ++code) {
            const QChar letter(code);
            if (letter.decompositionTag() != QChar::Canonical)
                continue;
            const QChar base = letter.decomposition().at(0);
            if (base.unicode() < 0x80 && base.isLetter())
                result.append({letter, base});
        }
        return result;
    }();
    return letters;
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
    return QStringLiteral("rowid IN (SELECT rowid FROM %1 WHERE %1 MATCH ?)").arg(indexTable());
}

// A SELECT giving, as r and v, the row id and the note without accents, in
// stages of nested replace() calls; first reads rowid and note from from
// (which may be empty, for a trigger's new row).
QString foldingSelect(const QString &rowid, const QString &note, const QString &from)
{
    const auto &letters = accentedLetters();
    QString select;
    for (qsizetype start = 0; start < letters.size(); start += kReplacesPerStage) {
        const bool first = start == 0;
        QString expression = first ? note : QStringLiteral("v");
        for (qsizetype i = start; i < std::min<qsizetype>(start + kReplacesPerStage, letters.size()); ++i)
            expression = QStringLiteral("replace(%1,'%2','%3')")
                             .arg(expression, QString(letters.at(i).first), QString(letters.at(i).second));
        select = first ? QStringLiteral("SELECT %1 AS r, %2 AS v%3").arg(rowid, expression, from)
                       : QStringLiteral("SELECT r, %1 AS v FROM (%2)").arg(expression, select);
    }
    return select;
}

struct SchemaObject {
    QString name;
    QString type;
    QString sql;
};

// The index as it is made: its table first, then its triggers.
QList<SchemaObject> indexSchema()
{
    const QString table = indexTable();
    const QString name = QLatin1String(TextSearch::kIndexTable);
    const QString insertNew
        = QStringLiteral("INSERT INTO %1(rowid, testo) SELECT r, v FROM (%2);")
              .arg(table, foldingSelect(QStringLiteral("new.rowid"), QStringLiteral("new.note"), QString()));
    return {
        {name, QStringLiteral("table"),
         QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(testo, tokenize='trigram')").arg(table)},
        {name + QStringLiteral("_inserimento"), QStringLiteral("trigger"),
         QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN "
                        "DELETE FROM %3 WHERE rowid=new.rowid; %4 END")
             .arg(quoted(qPrintable(name + QStringLiteral("_inserimento"))), bookTable(), table, insertNew)},
        {name + QStringLiteral("_cancellazione"), QStringLiteral("trigger"),
         QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN "
                        "DELETE FROM %3 WHERE rowid=old.rowid; END")
             .arg(quoted(qPrintable(name + QStringLiteral("_cancellazione"))), bookTable(), table)},
        {name + QStringLiteral("_correzione"), QStringLiteral("trigger"),
         QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 "
                        "WHEN old.rowid IS NOT new.rowid OR old.note IS NOT new.note BEGIN "
                        "DELETE FROM %3 WHERE rowid=old.rowid; DELETE FROM %3 WHERE rowid=new.rowid; %4 END")
             .arg(quoted(qPrintable(name + QStringLiteral("_correzione"))), bookTable(), table, insertNew)},
    };
}

// The text as an FTS5 phrase: in double quotes, its own doubled.
QString phrase(const QString &text)
{
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// What two characters share when they match: lower case, accent taken off.
char32_t matchKey(char32_t code)
{
    return TextSearch::folded(QString::fromUcs4(&code, 1).toLower()).toUcs4().value(0, code);
}

// A GLOB pattern that finds text anywhere in a note, each character standing
// for every character with the same match key; GLOB's own signs stand for
// themselves.
QString globPattern(const QString &text)
{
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
        const bool special = code == U'*' || code == U'?' || code == U'[';
        if (members.size() == 1 && !special) {
            pattern += QString::fromUcs4(&code, 1);
            continue;
        }
        // In a class "]" stands for itself only first, "^" anywhere but first.
        std::stable_partition(members.begin(), members.end(), [](char32_t c) { return c == U']'; });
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
    , m_connection(QStringLiteral("tivra-textsearch-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

TextSearch::~TextSearch()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString TextSearch::folded(const QString &text)
{
    QString result = text;
    for (const auto &[letter, base] : accentedLetters())
        result.replace(letter, base);
    return result;
}

Error TextSearch::openConnection()
{
    if (QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen())
        return {};
    // SQLite would make an empty file where the book is missing.
    if (!QFileInfo(m_path).isFile())
        return Error(Error::Kind::File, QStringLiteral("L'archivio non esiste."));
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
        ? QSqlDatabase::database(m_connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return failed(QStringLiteral("Impossibile aprire l'archivio per la ricerca."), db.lastError());
    QSqlQuery pragma(db);
    // A larger cache while the index is made spares most of the disk traffic.
    pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    pragma.exec(QStringLiteral("PRAGMA cache_size=-65536"));
    return {};
}

bool TextSearch::indexIsComplete()
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name=?")))
        return false;
    for (const SchemaObject &object : indexSchema()) {
        query.bindValue(0, object.name);
        if (!query.exec() || !query.next() || query.value(0).toString() != object.type
            || query.value(1).toString() != object.sql)
            return false;
        query.finish();
    }
    return true;
}

// Makes the index whole in one transaction: its table from the notes as they
// stand, then the triggers that keep it in step. A table of that name that is
// not a full-text index is someone else's and is left alone.
Error TextSearch::buildIndex()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QString what = QStringLiteral("Impossibile preparare l'indice di ricerca.");
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(what, query.lastError());
    const auto rolledBack = [&](const Error &error) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return error;
    };
    // Another window may have made it while this one waited for the lock.
    if (indexIsComplete()) {
        query.exec(QStringLiteral("COMMIT"));
        return {};
    }
    const QList<SchemaObject> schema = indexSchema();
    if (!query.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=? AND type='table'")))
        return rolledBack(failed(what, query.lastError()));
    query.bindValue(0, schema.first().name);
    if (!query.exec())
        return rolledBack(failed(what, query.lastError()));
    if (query.next()) {
        const QString existing = query.value(0).toString();
        query.finish();
        if (!existing.startsWith(QStringLiteral("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive)
            || !existing.contains(QStringLiteral("fts5"), Qt::CaseInsensitive))
            return rolledBack(Error(Error::Kind::Database,
                                    QStringLiteral("Nell'archivio c'è già una tabella %1.").arg(indexTable())));
        if (!query.exec(QStringLiteral("DROP TABLE %1").arg(indexTable())))
            return rolledBack(failed(what, query.lastError()));
    }
    for (qsizetype i = 1; i < schema.size(); ++i) {
        if (!query.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(qPrintable(schema.at(i).name)))))
            return rolledBack(failed(what, query.lastError()));
    }
    if (!query.exec(schema.first().sql)
        || !query.exec(QStringLiteral("INSERT INTO %1(rowid, testo) SELECT r, v FROM (%2)")
                           .arg(indexTable(),
                                foldingSelect(QStringLiteral("rowid"), QStringLiteral("note"),
                                              QStringLiteral(" FROM %1").arg(bookTable())))))
        return rolledBack(failed(what, query.lastError()));
    for (qsizetype i = 1; i < schema.size(); ++i) {
        if (!query.exec(schema.at(i).sql))
            return rolledBack(failed(what, query.lastError()));
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return rolledBack(failed(what, query.lastError()));
    return {};
}

bool TextSearch::isIndexed()
{
    return !openConnection().isError() && indexIsComplete();
}

bool TextSearch::ensureIndex()
{
    if (openConnection().isError())
        return false;
    return indexIsComplete() || !buildIndex().isError();
}

Error TextSearch::repair()
{
    if (Error error = openConnection(); error.isError())
        return error;
    if (indexIsComplete())
        return {};
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QList<SchemaObject> schema = indexSchema();
    if (!query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name=? AND type='table'")))
        return {};
    query.bindValue(0, schema.first().name);
    if (!query.exec() || query.next())
        return {};
    query.finish();
    const QString what = QStringLiteral("Impossibile riparare l'indice di ricerca dell'archivio.");
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(what, query.lastError());
    // A failed step, the commit too, is rolled back so that no lock stays held.
    const auto rolledBack = [&]() {
        Error error = failed(what, query.lastError());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return error;
    };
    for (qsizetype i = 1; i < schema.size(); ++i) {
        if (!query.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(qPrintable(schema.at(i).name)))))
            return rolledBack();
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return rolledBack();
    return {};
}

Filter TextSearch::filterFor(const QString &text)
{
    m_usedIndex = text.toUcs4().size() >= kIndexedLength && ensureIndex();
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
    if (Error error = openConnection(); error.isError())
        return error;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    const QString what = QStringLiteral("Impossibile contare le scadenze trovate.");
    // The index, kept in step with the table, counts its own matches and stops
    // at the cap; the table would first gather every match.
    const QString sql = filter.where == indexedWhere()
        ? QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %1 MATCH ? LIMIT ?)").arg(indexTable())
        : QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 LIMIT ?)").arg(bookTable(), filter.where);
    if (!query.prepare(sql))
        return failed(what, query.lastError());
    for (int i = 0; i < filter.values.size(); ++i)
        query.bindValue(i, filter.values.at(i));
    query.bindValue(int(filter.values.size()), cap);
    if (!query.exec() || !query.next())
        return failed(what, query.lastError());
    *result = query.value(0).toLongLong();
    return {};
}

} // namespace tivra
