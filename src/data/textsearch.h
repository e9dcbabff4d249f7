#pragma once

#include "data/error.h"
#include "data/filters.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace tivra {

class Store;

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
// part of it is missing, a step of many notes at a time; apart from that,
// searching never writes the book. IndexBuilder makes it on a thread of its
// own, so that a window stays responsive meanwhile.
class TextSearch {
public:
    explicit TextSearch(QString bookPath);
    ~TextSearch();
    TextSearch(const TextSearch &) = delete;
    TextSearch &operator=(const TextSearch &) = delete;

    // Triggers whose index table another program dropped would make every
    // write of the book fail: they go, and the next search makes the index
    // again. Nothing is written when the index is whole or absent. On
    // failure nothing is changed and no lock stays held.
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

    // Told the notes indexed so far and how many the book holds, before each
    // step; false stops the work, which the next call picks up where it was.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // Makes the index whole, a step of stepRows notes at a time, each step
    // one transaction: other programs may write the book between two steps,
    // and the index follows them.
    Error makeIndex(const Progress &progress = {}, int stepRows = kStepRows);

    // The text without the accents of Latin-1 letters: what the index holds.
    static QString folded(const QString &text);

    // The shortest text, in characters, that the index can look for.
    static constexpr int kIndexedLength = 3;

    // Notes indexed in one transaction.
    static constexpr int kStepRows = 50'000;

    // Names of the index's table and triggers in the book.
    static const char kIndexTable[];

private:
    Error openStore();
    bool indexIsComplete();
    Error startIndex(qint64 *after);
    Error indexStep(int rows, qint64 *after, qint64 *added, bool *finished);

    QString m_path;
    std::unique_ptr<Store> m_store;
    bool m_usedIndex = false;
};

// Makes the index of a book with TextSearch::makeIndex on a thread and a
// connection of its own, telling its progress and its end in the thread that
// made the builder.
class IndexBuilder : public QObject {
    Q_OBJECT
public:
    explicit IndexBuilder(QString bookPath, QObject *parent = nullptr);
    // Stops the work after its current step and waits for it.
    ~IndexBuilder() override;

    void start();
    bool isRunning() const { return m_thread != nullptr; }

    // A pause before every step, for tests that need a slow build.
    void setStepPause(int milliseconds) { m_pauseMs = milliseconds; }

Q_SIGNALS:
    // Of every hundred notes, how many are indexed.
    void progressed(int percent);
    void finished(const Error &error);

private:
    void stop();

    QString m_path;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
    int m_pauseMs = 0;
};

} // namespace tivra
