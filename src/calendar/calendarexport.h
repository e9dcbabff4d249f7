#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class QByteArray;

namespace tivra {

class Store;

struct ExportOptions {
    QDateTime stamp = QDateTime::currentDateTimeUtc(); // DTSTAMP of every event
    std::function<void(const QString &)> warning; // an entry exported otherwise than its key says, or not at all
    std::function<void(qint64 done, qint64 total)> progress; // total is 0 when not counted
};

// Writes every entry of the book, in its natural order, as one iCalendar
// calendar through write, a page of rows at a time: memory stays the same
// whatever the size of the book. A null store is an empty book. Returns an
// Italian message when reading the book or writing failed.
QString writeCalendar(Store *store, const std::function<bool(const QByteArray &)> &write, const ExportOptions &options,
                      qint64 *events);

} // namespace tivra
