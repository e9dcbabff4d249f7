#pragma once

#include "data/error.h"

#include "data/filters.h"

#include <QString>

namespace tivra {

// Finds the entries whose note contains a piece of text, ignoring case and
// accents ("perche" finds "Perché").
//
// Texts of three characters or more go through a trigram index, a side table
// of the book kept in step with the table by triggers: every program that
// writes the book, through any SQLite connection, updates it inside its own
// transaction. The triggers use SQLite's built-in functions only, so a writer
// that knows nothing of Tivra neither fails nor leaves the index behind. The
// index holds each note with the accents of Latin-1 letters taken off; the
// trigram tokenizer folds the case.
//
// Shorter texts, and every text when the index cannot be made (a read-only
// book), are looked for by reading the table in order, a page at a time.
//
// The index is made on the first search of a book that has none, or when a
// part of it is missing; apart from that, searching never writes the book.
class TextSearch {
public:
    explicit TextSearch(QString bookPath);
    ~TextSearch();
    TextSearch(const TextSearch &) = delete;
    TextSearch &operator=(const TextSearch &) = delete;

    // Triggers whose index table another program dropped would make every
    // write of the book fail: they go, and the next search makes the index
    // again. Nothing is written when the index is whole or absent.
    Error repair();

    // The condition that lists the entries whose note contains text; makes
    // the index first when the book needs one. A failure to make the index is
    // no failure of the search, which then reads the table instead.
    Filter filterFor(const QString &text);

    // The same condition met by reading the table, without the index.
    static Filter scanFor(const QString &text);

    // How many entries a filter of filterFor lists, counting no further than cap.
    Error count(const Filter &filter, qint64 cap, qint64 *result);

    // Whether the book holds the whole index; false when it cannot be read.
    bool isIndexed();

    // Whether the last filterFor used the index.
    bool usedIndex() const { return m_usedIndex; }

    // The text without the accents of Latin-1 letters: what the index holds.
    static QString folded(const QString &text);

    // The shortest text, in characters, that the index can look for.
    static constexpr int kIndexedLength = 3;

    // Names of the index's table and triggers in the book.
    static const char kIndexTable[];

private:
    Error openConnection();
    bool ensureIndex();
    bool indexIsComplete();
    Error buildIndex();

    QString m_path;
    QString m_connection;
    bool m_usedIndex = false;
};

} // namespace tivra
