#pragma once

#include <QString>

namespace tivra {

struct CommandEnvironment;

// The iCalendar and CalDAV options, handed over to src/calendar with the
// book of the data folder. Each returns the exit code.
int exportOption(const QString &file, const CommandEnvironment &environment);
int importOption(const QString &file, const CommandEnvironment &environment);
int synchronizeOption(const QString &url, const CommandEnvironment &environment);

} // namespace tivra
