/*
 * Lists the commands an option asks for, each with the options it takes and its run function, and
 * looks one up by its Command value. The list is built once on first use and returned by
 * reference, so the pointers commandEntry hands out stay valid for the rest of the program.
 */
#include "cli/commandtable.h"

#include "cli/agendacommand.h"
#include "cli/commands.h"
#include "cli/exportcommand.h"
#include "cli/importcommand.h"
#include "cli/reminderscommand.h"
#include "cli/synccommand.h"
#include "data/datafolder.h"

namespace tivra {

namespace {

// Adapts syncCommand to the run signature, taking the book from the data folder and the address
// from --sincronizza.
int runSync(const CommandLine &line, const CommandEnvironment &environment)
{
    return syncCommand(databaseFile(environment.dataFolder), line.url, *environment.out, *environment.err);
}

} // namespace

const QList<CommandEntry> &commandTable()
{
    static const QList<CommandEntry> table = {
        {Command::Agenda, QStringLiteral("agenda"), {QStringLiteral("giorni")}, runAgenda},
        {Command::Reminders, QStringLiteral("avvisi"), {QStringLiteral("giorni")}, runReminders},
        {Command::Window, QStringLiteral("giorno"), {}, nullptr},
        {Command::Export, QStringLiteral("esporta"), {}, runExport},
        {Command::Import, QStringLiteral("importa"), {}, runImport},
        {Command::Synchronize, QStringLiteral("sincronizza"), {}, runSync},
    };
    return table;
}

const CommandEntry *commandEntry(Command command)
{
    // A linear scan over six entries; Help, Version and Invalid have none and get null.
    for (const CommandEntry &entry : commandTable()) {
        if (entry.command == command)
            return &entry;
    }
    return nullptr;
}

} // namespace tivra
