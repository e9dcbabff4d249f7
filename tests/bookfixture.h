#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// One row as another program would store it. A dd/mm/yyyy data is stored as
// yyyy-mm-dd, any other text as it stands; a null ricorre stores NULL.
struct StoredRow {
    QString note;
    QString data;
    QVariant ricorre;
};

// A data folder in a temporary directory holding a book, tivra.db, made by the
// store. Rows are written with raw SQL, so that rows Tivra would never write
// (empty or missing keys, odd dates) can be part of a fixture.
class Book {
public:
    Book();

    QString folder() const { return m_dir.path(); }
    QString path() const;

    // Inserts rows in one transaction.
    void insert(const QList<StoredRow> &rows) const;

    // Inserts count rows "Voce 0001", "Voce 0002", ... dated from 1 January 2025.
    void insertNumbered(int count) const;

    // Runs one statement with values bound in order.
    void sql(const QString &statement, const QVariantList &values = {}) const;

    // Every stored row as "note|dd/mm/yyyy|key", in insertion order.
    QStringList rows() const;

    // Writes bytes as a file of the folder and gives its path.
    QString writeFile(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// The note "Voce nnnn" of insertNumbered.
QString numberedNote(int number);
