#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace tivra {

class Store;

struct ImportOptions {
    std::function<void(const QString &)> notice; // a skipped component or a cut summary
    std::function<void(qint64 bytesRead)> progress;
};

struct ImportSummary {
    qint64 imported = 0;
    qint64 skipped = 0; // components the book cannot hold
    qint64 cut = 0; // summaries cut to the longest note
    qint64 present = 0; // events whose UID already names an entry of the book
    qint64 superseded = 0; // older versions of a UID the file holds twice
    qint64 recoded = 0; // components read as Windows-1252
};

// Adds the events and to-dos of the iCalendar stream on device to the book,
// all in one transaction. Of two components with one UID the one with the
// higher SEQUENCE, then the later LAST-MODIFIED or DTSTAMP, is taken; a
// series with changed occurrences (RECURRENCE-ID) is skipped whole: when the stream turns out not to be a whole
// iCalendar file, or the book refuses a write, nothing is added and an
// Italian message comes back. shownName names the file in messages.
QString importCalendar(Store &store, QIODevice *device, const QString &shownName, const ImportOptions &options,
                       ImportSummary *summary);

} // namespace tivra
