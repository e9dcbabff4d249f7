#include "cli/calendarcommands.h"

#include "calendar/calendarcommands.h"
#include "cli/commands.h"
#include "data/datafolder.h"

#include <QTextStream>

namespace tivra {

int exportOption(const QString &file, const CommandEnvironment &environment)
{
    return exportCommand(databaseFile(environment.dataFolder), file, *environment.out, *environment.err);
}

int importOption(const QString &file, const CommandEnvironment &environment)
{
    return importCommand(databaseFile(environment.dataFolder), file, *environment.out, *environment.err);
}

int synchronizeOption(const QString &, const CommandEnvironment &environment)
{
    *environment.err << QStringLiteral("L'opzione --sincronizza non è ancora disponibile in questa versione di Tivra.")
                     << Qt::endl;
    return 1;
}

} // namespace tivra
