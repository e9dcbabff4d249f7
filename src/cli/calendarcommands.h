#pragma once

#include <QString>

class QTextStream;

namespace tivra {

struct CommandEnvironment;

// The iCalendar and CalDAV commands. They live in src/calendar; these are
// the points where the command line hands over to it. Each returns the exit
// code.
int exportCommand(const QString &file, const CommandEnvironment &environment);
int importCommand(const QString &file, const CommandEnvironment &environment);
int synchronizeCommand(const QString &url, const CommandEnvironment &environment);

} // namespace tivra
