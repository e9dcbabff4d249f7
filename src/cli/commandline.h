#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace tivra {

// What the program was asked to do.
enum class Command { Window, Help, Version, Agenda, Reminders, Export, Import, Synchronize, Invalid };

struct CommandLine {
    Command command = Command::Window;
    int days = 7; // --giorni, for the agenda and the reminders
    QDate day; // --giorno: the day the window opens on
    QString file; // --esporta and --importa
    QString url; // --sincronizza
    QString error; // for Invalid, in Italian
};

// Reads the arguments, program name first. Needs no application object, so
// that the kind of application can be chosen from the result.
CommandLine parseCommandLine(const QStringList &arguments);

// The Italian help of every option; needs a QCoreApplication.
QString helpText();

// Whether the command runs without a window and without a display.
bool needsNoDisplay(Command command);

} // namespace tivra
