/*
 * Passes the export, import and sync options to the calendar code. Each call gets the book file of
 * the data folder and the environment's output and error streams.
 */
#include "cli/calendarcommands.h"

#include "calendar/calendarcommands.h"
#include "calendar/legacybook.h"
#include "cli/commands.h"
#include "cli/legacycommand.h"
#include "cli/synccommand.h"
#include "data/datafolder.h"

#include <QTextStream>

namespace tivra {

int exportOption(const QString &file, const CommandEnvironment &environment)
{
    return exportCommand(databaseFile(environment.dataFolder), file, *environment.out, *environment.err);
}

int importOption(const QString &file, const CommandEnvironment &environment)
{
    // An Access file goes to the legacy import instead of the iCalendar one.
    if (isAccessFile(file))
        return legacyImportOption(file, environment);
    return importCommand(databaseFile(environment.dataFolder), file, *environment.out, *environment.err);
}

int synchronizeOption(const QString &url, const CommandEnvironment &environment)
{
    return syncCommand(databaseFile(environment.dataFolder), url, *environment.out, *environment.err);
}

} // namespace tivra
