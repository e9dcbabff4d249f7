#pragma once

#include "data/error.h"

#include "data/store.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tivra {

class RowSet;
struct Deadline;
struct Filter;

// The window's one way to the book: it names the database file and table,
// holds the current row set, and tells whenever a row becomes current.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    // Names what the next refresh opens; takes effect at that refresh.
    void setDatabaseName(const QString &path);
    QString databaseName() const { return m_databaseName; }
    void setRecordSource(const QString &table);
    QString recordSource() const { return m_recordSource; }

    // Opens the named file when it is not open yet. On failure nothing changes.
    Error open();

    // Opens the file when needed, reads the first rows that match filter and
    // installs them as the current row set, first row current and announced
    // (also when its key is the one already shown). On failure the previous
    // row set stays.
    Error search(const Filter &filter);
    RowSet *recordset() const { return m_recordset.get(); }

    // The current row of the installed row set, or nullptr when there is none.
    const Deadline *current() const;

    // Appends an entry to the table; the installed row set does not change.
    Error addNew(const QString &note, const QString &dateText, const QString &key);

    // Deletes the current row of the installed row set from the table.
    Error deleteCurrent();

    // The store behind this source, or nullptr before the first refresh.
    Store *store() const;

Q_SIGNALS:
    void recordsetChanged(tivra::RowSet *rows);
    // A row became current (after a search, a move or a deletion), or the
    // current row was corrected;
    // key is that row's ricorre, empty when there is no current row.
    void currentKeyChanged(const QString &key);

private:
    void install(std::unique_ptr<RowSet> rows);
    void announceCurrent();

    QString m_databaseName;
    QString m_recordSource = QString::fromLatin1(kTableName);
    std::unique_ptr<Store> m_store;
    std::unique_ptr<RowSet> m_recordset;
};

} // namespace tivra
