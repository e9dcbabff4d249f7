#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <optional>

// One row as it is stored: data in yyyy-mm-dd, a null ricorre stores NULL.
struct StoredRow {
    QString note;
    QString data;
    QVariant ricorre;
};

// A data folder in a temporary directory holding an empty book, tivra.db.
class Book {
public:
    Book();

    QString folder() const { return m_dir.path(); }
    QString path() const;

    // Inserts rows with raw SQL in one transaction, as another program would.
    void insert(const QList<StoredRow> &rows) const;

    // Inserts count rows "Voce 0001", "Voce 0002", ... dated from 1 January 2025.
    void insertNumbered(int count) const;

    // Writes text as a file of the folder and gives its path.
    QString writeFile(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// The note "Voce nnnn" of insertNumbered.
QString numberedNote(int number);

// The text of a PDF by pdftotext -layout, pages separated by form feeds;
// nullopt when pdftotext is not installed.
std::optional<QString> pdfText(const QString &pdfPath);

// The text of each page.
QStringList pagesOf(const QString &text);

// How many times needle occurs in haystack.
int occurrences(const QString &haystack, const QString &needle);
