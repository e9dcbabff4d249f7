#include "cli/calendarcommands.h"

#include "cli/commands.h"

#include <QTextStream>

namespace tivra {

namespace {

int notYetAvailable(const QString &option, const CommandEnvironment &environment)
{
    *environment.err << QStringLiteral("L'opzione %1 non è ancora disponibile in questa versione di Tivra.").arg(option)
                     << Qt::endl;
    return 1;
}

} // namespace

// WIRE-UP: replace each body below with the call into src/calendar.
int exportCommand(const QString &, const CommandEnvironment &environment)
{
    return notYetAvailable(QStringLiteral("--esporta"), environment);
}

int importCommand(const QString &, const CommandEnvironment &environment)
{
    return notYetAvailable(QStringLiteral("--importa"), environment);
}

int synchronizeCommand(const QString &, const CommandEnvironment &environment)
{
    return notYetAvailable(QStringLiteral("--sincronizza"), environment);
}

} // namespace tivra
