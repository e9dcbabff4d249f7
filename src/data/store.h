#pragma once

#include "data/deadline.h"

#include <map>
#include <memory>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <utility>

class QSqlError;

namespace tivra {

struct Filter;

// The table of deadlines in every book.
inline constexpr char kTableName[] = "Appunti";

// Orders in which rows can be read. Natural is insertion order.
enum class SortOrder { Natural, ByDate, ByNote };

// Where a paged read stopped; an empty position starts from the beginning.
struct PagePosition {
    bool started = false;
    QString key; // the sort column's value of the last row read
    qint64 rowid = 0; // its row id, to break ties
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
    QSqlError open(const QString &path, const QString &table, OpenMode mode = OpenMode::CreateIfMissing);
    bool isOpen() const;
    QString path() const { return m_path; }

    // Appends one entry; dateText must be a real dd/mm/yyyy date and the note
    // must hold 1 to 50 characters. Nothing is written when it fails.
    QSqlError add(const QString &note, const QString &dateText, const QString &key, qint64 *rowid = nullptr);

    // Deletes exactly the row with this id.
    QSqlError remove(qint64 rowid);

    // Corrects the note of one row, under the same rules as add.
    QSqlError setNote(qint64 rowid, const QString &note);

    // Corrects the date of one row to a real dd/mm/yyyy date.
    QSqlError setDate(qint64 rowid, const QString &dateText);

    // Reads at most limit rows matching filter that come after position in the
    // given order, and moves position past them. Holds no lock once it returns.
    QSqlError fetch(const Filter &filter, SortOrder order, PagePosition *position, int limit, QList<Deadline> *rows);

    // Counts the rows that match filter.
    QSqlError count(const Filter &filter, qint64 *result);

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
        explicit operator bool() const { return m_query != nullptr; }

    private:
        QSqlQuery *m_query;
    };

    QSqlQuery *prepared(const QString &sql, QSqlError *error);
    QSqlError checkTable(OpenMode mode);
    RunningQuery run(const QString &sql, const QVariantList &values, const QString &failureText, QSqlError *error);
    QSqlError writeOne(const QString &sql, const QVariantList &values, qint64 *rowid = nullptr);

    QString m_connection;
    QString m_path;
    QString m_table; // already quoted for SQL
    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;

public:
    // Several writes as one: begin takes the write lock, commit makes every
    // write since begin durable at once, rollback drops them all.
    QSqlError begin();
    QSqlError commit();
    QSqlError rollback();

    // Appends one entry under the rules of add, inside the transaction opened
    // by begin, so that many entries are written together or not at all.
    QSqlError insert(const QString &note, const QString &dateText, const QString &key, qint64 *rowid = nullptr);

    // Rewrites, or deletes, one row inside the transaction opened by begin;
    // the new content follows the rules of add.
    QSqlError replace(qint64 rowid, const QString &note, const QString &dateText, const QString &key);
    QSqlError erase(qint64 rowid);

    // Runs one statement with values bound in order and appends the rows it
    // gives, if any, to rows. Meant for the side tables other parts of the
    // program keep in the book; the deadlines change only through the methods
    // above.
    QSqlError execute(const QString &sql, const QVariantList &values, QList<QVariantList> *rows = nullptr);

    // The table of deadlines, quoted for SQL, for statements that join it.
    QString quotedTable() const { return m_table; }
};

} // namespace tivra
