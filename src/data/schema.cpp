#include "data/schema.h"

#include "data/storesql.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <functional>

namespace tivra::schema {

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

namespace {

// One step from the version before it to version: the statements run in
// order, inside the transaction of the whole migration. Each statement must
// hold for a book that may already have some of what it makes, as books
// written before versions were kept made their side tables when first needed;
// a column the table has already is not added again.
struct Step {
    int version;
    std::function<QStringList(const QString &table)> statements;
};

const QList<Step> &steps()
{
    static const QList<Step> list = {
        {1,
         [](const QString &table) {
             return QStringList{
                 // The day view reads by key, the upcoming view and printing by
                 // date; the recurring entries (keys of 2 and 5 characters)
                 // are found in rowid order through their key's length.
                 QStringLiteral("CREATE INDEX IF NOT EXISTS Appunti_ricorre ON %1 (ricorre)").arg(table),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS Appunti_data ON %1 (data)").arg(table),
                 QStringLiteral("CREATE INDEX IF NOT EXISTS Appunti_kind ON %1 (length(ricorre))").arg(table),
                 // Sync: one row per entry linked to an event of the calendar,
                 // with the entry as both sides had it after the last sync.
                 QStringLiteral("CREATE TABLE IF NOT EXISTS TivraSync (riga INTEGER PRIMARY KEY, uid TEXT NOT NULL, "
                                "href TEXT NOT NULL UNIQUE, etag TEXT, confirmed INTEGER NOT NULL, note TEXT, "
                                "data TEXT, ricorre TEXT)"),
                 // The calendar last synced.
                 QStringLiteral("CREATE TABLE IF NOT EXISTS TivraSyncCalendar (id INTEGER PRIMARY KEY CHECK (id = 1), "
                                "url TEXT NOT NULL)"),
                 // The UIDs entries were given by the files they came from.
                 QStringLiteral("CREATE TABLE IF NOT EXISTS TivraUid (riga INTEGER PRIMARY KEY, uid TEXT NOT NULL "
                                "UNIQUE, note TEXT, data TEXT, ricorre TEXT)"),
             };
         }},
        {2,
         [](const QString &) {
             return QStringList{
                 // The older program's books already brought in, by the
                 // SHA-256 of their bytes, so that none is imported twice.
                 QStringLiteral("CREATE TABLE IF NOT EXISTS TivraImportati (sha256 TEXT PRIMARY KEY, file TEXT, "
                                "righe INTEGER, importato TEXT)"),
             };
         }},
        {3,
         [](const QString &table) {
             return QStringList{
                 // Sync: the server's last text of each linked event, and an
                 // edit sent whose answer has not come yet.
                 QStringLiteral("ALTER TABLE TivraSync ADD COLUMN copy BLOB"),
                 QStringLiteral("ALTER TABLE TivraSync ADD COLUMN sentnote TEXT"),
                 QStringLiteral("ALTER TABLE TivraSync ADD COLUMN sentdata TEXT"),
                 QStringLiteral("ALTER TABLE TivraSync ADD COLUMN sentricorre TEXT"),
                 // The links of deleted entries, by href, until the deletion
                 // reaches the server: a new row that takes the rowid of a
                 // deleted one never inherits its event.
                 QStringLiteral("CREATE TABLE IF NOT EXISTS TivraSyncGone (href TEXT PRIMARY KEY, uid TEXT NOT NULL, "
                                "etag TEXT, confirmed INTEGER NOT NULL, note TEXT, data TEXT, ricorre TEXT, "
                                "sentnote TEXT, sentdata TEXT, sentricorre TEXT)"),
                 QStringLiteral(
                     "CREATE TRIGGER IF NOT EXISTS TivraSyncDeleted AFTER DELETE ON %1 BEGIN "
                     "INSERT OR REPLACE INTO TivraSyncGone (href, uid, etag, confirmed, note, data, ricorre, "
                     "sentnote, sentdata, sentricorre) SELECT href, uid, etag, confirmed, note, data, "
                     "ricorre, sentnote, sentdata, sentricorre FROM TivraSync WHERE riga = OLD.rowid; "
                     "DELETE FROM TivraSync WHERE riga = OLD.rowid; END")
                     .arg(table),
             };
         }},
        {4,
         [](const QString &table) {
             return QStringList{
                 // A UID follows its entry through edits, and goes with it:
                 // a new row that reuses the rowid never takes it over. The
                 // records that held only while the row kept the content it
                 // had, and no longer do, or whose row is gone, are dropped.
                 QStringLiteral("DELETE FROM TivraUid WHERE NOT EXISTS (SELECT 1 FROM %1 a WHERE a.rowid = "
                                "TivraUid.riga AND a.note IS TivraUid.note AND a.data IS TivraUid.data AND a.ricorre "
                                "IS TivraUid.ricorre)")
                     .arg(table),
                 QStringLiteral("CREATE TRIGGER IF NOT EXISTS TivraUid_unlink AFTER DELETE ON %1 "
                                "BEGIN DELETE FROM TivraUid WHERE riga = old.rowid; END")
                     .arg(table),
             };
         }},
    };
    return list;
}

Error failed(const QString &what, const QSqlError &cause)
{
    return storesql::explained(what, cause);
}

// Whether statement adds a column the table already has: SQLite has no
// IF NOT EXISTS for columns, and a book whose version was set back (a
// restored copy, another tool) may hold it already.
bool addsExistingColumn(QSqlQuery &query, const QString &statement)
{
    static const QRegularExpression adding(QStringLiteral("^ALTER TABLE (\\w+) ADD COLUMN (\\w+)"));
    const QRegularExpressionMatch match = adding.match(statement);
    if (!match.hasMatch() || !query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(match.captured(1))))
        return false;
    bool found = false;
    while (query.next())
        found = found || query.value(1).toString().compare(match.captured(2), Qt::CaseInsensitive) == 0;
    query.finish();
    return found;
}

// Runs the steps after from, then records the version reached.
bool runSteps(QSqlQuery &query, const QString &table, int from)
{
    for (const Step &step : steps()) {
        if (step.version <= from)
            continue;
        for (const QString &statement : step.statements(table)) {
            if (!addsExistingColumn(query, statement) && !query.exec(statement))
                return false;
        }
    }
    return query.exec(QStringLiteral("PRAGMA user_version = %1").arg(currentVersion()));
}

// SQLite parses only so many nested calls in one expression: the accents are
// taken off in stages of this many replace() calls, one subquery each.
constexpr int kReplacesPerStage = 18;

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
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

} // namespace

int currentVersion()
{
    return steps().last().version;
}

int version(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

Error create(QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE TABLE %1 (note TEXT(50), data DATE, ricorre TEXT(10))").arg(table))
        || !runSteps(query, table, 0))
        return failed(QStringLiteral("Impossibile creare le tabelle dell'archivio."), query.lastError());
    return {};
}

Error migrate(QSqlDatabase &db, const QString &table, const QString &shown)
{
    const int found = version(db);
    if (found >= currentVersion())
        return {};
    const QString what = QStringLiteral("Impossibile aggiornare l'archivio %1.").arg(shown);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(what, query.lastError());
    // Another program may have brought it up to date while this one waited.
    const int from = version(db);
    if (from < currentVersion() && !runSteps(query, table, from)) {
        Error error = failed(what, query.lastError());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        Error error = failed(what, query.lastError());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    return {};
}

QList<Object> searchIndex(const QString &bookTable, const QString &indexName, const QString &progressTable,
                          bool building)
{
    const QString table = quoted(indexName);
    const QString &name = indexName;
    QString insertNew
        = QStringLiteral("INSERT INTO %1(rowid, testo) SELECT r, v FROM (%2)")
              .arg(table, foldingSelect(QStringLiteral("new.rowid"), QStringLiteral("new.note"), QString()));
    if (building)
        insertNew += QStringLiteral(" WHERE r<=(SELECT fino FROM %1)").arg(progressTable);
    insertNew += QLatin1Char(';');
    return {
        {name, QStringLiteral("table"),
         QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(testo, tokenize='trigram')").arg(table)},
        {name + QStringLiteral("_inserimento"), QStringLiteral("trigger"),
         QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN "
                        "DELETE FROM %3 WHERE rowid=new.rowid; %4 END")
             .arg(quoted(name + QStringLiteral("_inserimento")), bookTable, table, insertNew)},
        {name + QStringLiteral("_cancellazione"), QStringLiteral("trigger"),
         QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN "
                        "DELETE FROM %3 WHERE rowid=old.rowid; END")
             .arg(quoted(name + QStringLiteral("_cancellazione")), bookTable, table)},
        {name + QStringLiteral("_correzione"), QStringLiteral("trigger"),
         QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 "
                        "WHEN old.rowid IS NOT new.rowid OR old.note IS NOT new.note BEGIN "
                        "DELETE FROM %3 WHERE rowid=old.rowid; DELETE FROM %3 WHERE rowid=new.rowid; %4 END")
             .arg(quoted(name + QStringLiteral("_correzione")), bookTable, table, insertNew)},
    };
}

QString searchProgress(const QString &progressTable)
{
    return QStringLiteral("CREATE TABLE %1 (fino INTEGER)").arg(progressTable);
}

} // namespace tivra::schema
