#pragma once

class QString;

namespace tivra {

struct CommandEnvironment;

// tivra --importa of the older program's Access book: its rows appended to
// the book of the data folder, made when missing. Prints the summary on out,
// or an Italian message on err. Returns the exit code.
int legacyImportOption(const QString &file, const CommandEnvironment &environment);

} // namespace tivra
