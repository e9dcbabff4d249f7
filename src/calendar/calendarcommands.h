#pragma once

class QString;
class QTextStream;

namespace tivra {

// tivra --esporta FILE: the whole book at bookPath as an iCalendar file, or on
// out when file is "-". A missing book is an empty one; the book is only read.
// Entries exported otherwise than their key says are listed on err. Returns
// the exit code: 0 when the calendar was written, 1 with an Italian message
// on err otherwise (an existing file is then left as it was).
int exportCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err);

// tivra --importa FILE: adds the file's events to the book at bookPath, which
// must exist, all or nothing. Skipped components and cut summaries are
// listed on err, the counts printed on out. Returns 0 when the file was read
// and its events added, 1 with an Italian message on err otherwise.
int importCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err);

} // namespace tivra
