#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QSqlError;

namespace tivra {

class RowSet;
class Store;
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

    // Opens the file when needed and installs the whole table as the current row
    // set, first row current. On failure the previous row set stays.
    QSqlError refresh();

    // A new row set of the rows that match filter, read from the table. It is
    // not installed; fails when nothing was refreshed yet.
    QSqlError openRecordset(const Filter &filter, std::unique_ptr<RowSet> *result);

    // Takes ownership of rows and makes it the current row set; its first row
    // becomes current. The previous row set is released.
    void setRecordset(std::unique_ptr<RowSet> rows);
    RowSet *recordset() const { return m_recordset.get(); }

    // Appends an entry to the table; the installed row set does not change.
    QSqlError addNew(const QString &note, const QString &dateText, const QString &key);

    // Deletes the current row of the installed row set from the table.
    QSqlError deleteCurrent();

    // The current row's field by name, any case: note and ricorre as text, data
    // as a QDate (as the stored text when it is not a date). Invalid without a
    // current row or for an unknown name.
    QVariant field(const QString &name) const;

    // The store behind this source, or nullptr before the first refresh.
    Store *store() const;

Q_SIGNALS:
    void recordsetChanged(tivra::RowSet *rows);
    // A row became current (after a refresh, an install, a move or a deletion);
    // key is that row's ricorre, empty when there is no current row.
    void currentKeyChanged(const QString &key);

private:
    void announceCurrent();

    QString m_databaseName;
    QString m_recordSource = QStringLiteral("Appunti");
    std::unique_ptr<Store> m_store;
    std::unique_ptr<RowSet> m_recordset;
};

} // namespace tivra
