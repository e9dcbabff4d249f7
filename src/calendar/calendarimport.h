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
};

// Adds the events and to-dos of the iCalendar stream on device to the book,
// all in one transaction: when the stream turns out not to be a whole
// iCalendar file, or the book refuses a write, nothing is added and an
// Italian message comes back. shownName names the file in messages.
QString importCalendar(Store &store, QIODevice *device, const QString &shownName, const ImportOptions &options,
                       ImportSummary *summary);

} // namespace tivra
