#pragma once

#include "cli/commandline.h"

#include <QList>
#include <QString>

namespace tivra {

struct CommandEnvironment;

// One command of the command line: the option that asks for it, the other
// options it takes, and what runs it (null for the window, which starts
// elsewhere).
struct CommandEntry {
    Command command;
    QString option; // without its dashes
    QStringList takes; // further options it accepts, without their dashes
    int (*run)(const CommandLine &line, const CommandEnvironment &environment);
};

// Every command that an option asks for, in the order the help lists them.
const QList<CommandEntry> &commandTable();

// The entry of a command; null for Help, Version, Invalid and a plain start.
const CommandEntry *commandEntry(Command command);

} // namespace tivra
