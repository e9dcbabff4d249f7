#pragma once

class QString;
class QTextStream;

namespace tivra {

struct CommandEnvironment;
struct CommandLine;

// tivra --esporta FILE: the whole book at bookPath as an iCalendar file, or on
// out when file is "-". A missing book is an empty one; the book is only read.
// Entries left out or exported otherwise than their key says are listed on
// err. Returns the exit code: 0 when the calendar was written, 1 with an
// Italian message on err otherwise (an existing file is then left as it was).
int exportCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err);

// The same for the book of the data folder.
int runExport(const CommandLine &line, const CommandEnvironment &environment);

} // namespace tivra
