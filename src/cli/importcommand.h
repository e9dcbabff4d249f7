#pragma once

class QString;
class QTextStream;

namespace tivra {

struct CommandEnvironment;
struct CommandLine;

// tivra --importa FILE: adds the file's events to the book at bookPath, all
// or nothing; a missing book is made first, as the window makes it. Skipped
// components and cut summaries are listed on err, the counts printed on out.
// Returns 0 when the file was read and its events added, 1 with an Italian
// message on err otherwise.
int importCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err);

// The same for the book of the data folder.
int runImport(const CommandLine &line, const CommandEnvironment &environment);

} // namespace tivra
