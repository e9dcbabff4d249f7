#pragma once

#include "data/error.h"

#include "data/deadline.h"

#include <functional>
#include <map>
#include <memory>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace tivra {

struct Filter;

// The table of deadlines in every book.
inline constexpr char kTableName[] = "Appunti";

// Orders in which rows can be read. Natural is insertion order.
enum class SortOrder { Natural, ByDate, ByNote };

// Where a paged read stopped; an empty position starts from the beginning.
struct PagePosition {
    bool started = false;
    // The sort value of the last row read, as SQLite holds it: a number, the
    // bytes of a text or a blob, so that the next page starts exactly after
    // it in SQLite's own order.
    QVariant key;
    bool keyIsText = false;
    qint64 rowid = 0; // its row id, to break ties
    QList<bool> fewParts; // for each part of the filter, whether few rows match it
};

// The book on disk: one SQLite file with the table of deadlines. Every write is
// committed durably before it returns. Rows are told apart by SQLite's rowid, so
// identical entries are changed or deleted one at a time.
class Store {
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // How open treats the file: CreateIfMissing makes the book and its table when
    // they are missing; ExistingOnly refuses a missing file and never creates;
    // ReadOnly also never writes, and refuses a file without the table.
    enum class OpenMode { CreateIfMissing, ExistingOnly, ReadOnly };

    // Opens the book at path with the given table, creating both when missing
    // and mode allows. A file that is not a SQLite database, is empty, is a
    // folder, or whose table has other fields is refused with an Italian
    // message and left untouched.
    Error open(const QString &path, const QString &table, OpenMode mode = OpenMode::CreateIfMissing);
    bool isOpen() const;
    QString path() const { return m_path; }

    // Appends one entry; dateText must be a real dd/mm/yyyy date and the note
    // must hold 1 to 50 characters once cleaned (cleanNote), as every note
    // written is. Nothing is written when it fails.
    Error add(const QString &note, const QString &dateText, const QString &key, qint64 *rowid = nullptr);

    // Deletes the row as it was read: only while it still holds the note,
    // date and key of row, so a row another program replaced under the same
    // id is never touched.
    Error remove(const Deadline &row);

    // Corrects the note of the row as it was read, under the same rules as
    // add and the same check as remove; row then holds what is stored.
    Error setNote(Deadline *row, const QString &note);

    // Corrects the date of the row as it was read to a real dd/mm/yyyy date;
    // its key follows in the same write with the same kind (the new date,
    // day or day/month), while a key of another length is kept as it is.
    Error setDate(Deadline *row, const QString &dateText);

    // Reads at most limit rows matching filter that come after position in the
    // given order, and moves position past them. Holds no lock once it returns.
    Error fetch(const Filter &filter, SortOrder order, PagePosition *position, int limit, QList<Deadline> *rows);

    // Moves position onto the row skip rows (at least 1) further on in the
    // given order, so that fetch reads on after it; with fromEnd the row is
    // counted back from the last one and position is only written. Reads the
    // sort values alone, through the index where there is one. When there
    // are fewer rows than that, *found is false and position is unchanged.
    Error seek(const Filter &filter, SortOrder order, qint64 skip, bool fromEnd, PagePosition *position, bool *found);

    // A number that changes whenever another connection commits a change to
    // the book: two equal readings mean nobody else wrote in between.
    Error changeCounter(qint64 *result);

    // Counts the rows that match filter.
    Error count(const Filter &filter, qint64 *result);

    // Hands visit, in the book's natural order, every row whose key is one of
    // keys, keeping none of them. The rows carry no stamp: they are for
    // reading, not for a later change.
    Error visitByKeys(const QStringList &keys, const std::function<void(const Deadline &)> &visit);

    // Which of keys at least one row holds: one index lookup per key.
    Error presentKeys(const QStringList &keys, QStringList *found);

private:
    // A prepared statement that has run; finished when it goes out of scope, so
    // that no statement stays open holding a lock.
    class RunningQuery {
    public:
        explicit RunningQuery(QSqlQuery *query)
            : m_query(query)
        {
        }
        RunningQuery(RunningQuery &&other) noexcept
            : m_query(std::exchange(other.m_query, nullptr))
        {
        }
        RunningQuery(const RunningQuery &) = delete;
        RunningQuery &operator=(const RunningQuery &) = delete;
        RunningQuery &operator=(RunningQuery &&) = delete;
        ~RunningQuery()
        {
            if (m_query)
                m_query->finish();
        }
        QSqlQuery *operator->() const { return m_query; }
        QSqlQuery &operator*() const { return *m_query; }
        explicit operator bool() const { return m_query != nullptr; }

    private:
        QSqlQuery *m_query;
    };

    QSqlQuery *prepared(const QString &sql, Error *error);
    Error checkTable(OpenMode mode);
    Error fetchParts(const Filter &filter, PagePosition *position, int limit, QList<Deadline> *rows);
    Error readRows(const QString &sql, const QVariantList &values, SortOrder order, int keyColumn,
                   PagePosition *position, QList<Deadline> *rows);
    RunningQuery run(const QString &sql, const QVariantList &values, const QString &failureText, Error *error);
    Error writeOne(const QString &sql, const QVariantList &values, qint64 *rowid = nullptr,
                   Deadline *readBack = nullptr);

    QString m_connection;
    QString m_path;
    QString m_table; // already quoted for SQL
    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;
    // Statements run on SQLite's own interface where QtSql's cost for each
    // bound value shows; finalized before the connection closes.
    std::map<QString, sqlite3_stmt *> m_nativeStatements;
    sqlite3_stmt *nativeStatement(const QString &sql, Error *error);
    void finalizeNative();

public:
    // Several writes as one: begin takes the write lock, commit makes every
    // write since begin durable at once, rollback drops them all.
    Error begin();
    Error commit();
    Error rollback();

    // Runs work between begin and commit. When work or the commit fails,
    // everything is rolled back, so that no lock stays held, and the first
    // failure is returned.
    Error transaction(const std::function<Error()> &work);

    // The SQLite connection underneath, for the few things QtSql cannot do
    // (a function of our own for a statement); nullptr when not open.
    sqlite3 *connectionHandle() const;

    // Appends one entry under the rules of add, inside the transaction opened
    // by begin, so that many entries are written together or not at all.
    Error insert(const QString &note, const QString &dateText, const QString &key, qint64 *rowid = nullptr);

    // Appends one row exactly as given, inside the transaction opened by
    // begin: no rule of add applies, a null value is stored as NULL. For
    // rows brought over from another book, which keeps what it kept.
    Error insertAsIs(const QVariant &note, const QVariant &storedDate, const QVariant &key);

    // Appends an entry read from a calendar file inside the transaction
    // opened by begin: as insert, but the note may be empty, as another
    // calendar may hold it.
    Error insertRead(const QString &note, const QDate &date, const QString &key, qint64 *rowid = nullptr);

    // Rewrites, or deletes, one row inside the transaction opened by begin;
    // the new content follows the rules of add.
    Error replace(qint64 rowid, const QString &note, const QString &dateText, const QString &key);
    Error erase(qint64 rowid);

    // Runs one statement with values bound in order and appends the rows it
    // gives, if any, to rows. Meant for the side tables other parts of the
    // program keep in the book; the deadlines change only through the methods
    // above.
    Error execute(const QString &sql, const QVariantList &values, QList<QVariantList> *rows = nullptr);

    // The table of deadlines, quoted for SQL, for statements that join it.
    QString quotedTable() const { return m_table; }
};

} // namespace tivra
