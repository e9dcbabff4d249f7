#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QCoreApplication;
class QDBusConnection;
class QTextStream;

namespace tivra {

struct CommandLine;

// What the commands take from outside; tests replace each of them.
struct CommandEnvironment {
    QString dataFolder;
    QString stateFolder; // where --avvisi keeps the day of its last notice
    std::function<QDate()> today;
    std::function<QDBusConnection()> sessionBus;
    // Opens the window on a day, for the notification's "Apri"; false when
    // it could not be started.
    std::function<bool(const QDate &day)> openWindow;
    // How long --avvisi waits for "Apri" on a notification still shown.
    int actionWaitMs = 60 * 60 * 1000;
    QTextStream *out = nullptr;
    QTextStream *err = nullptr;
};

// The real data and state folders, the system clock, the session bus, and a
// new process of this program for "Apri". Writes to stdout and stderr.
CommandEnvironment defaultCommandEnvironment();

// Names the program and loads Qt's Italian translations, for the help.
void prepareCommandApplication(QCoreApplication &app);

// Runs a command that needs no window and returns the exit code. Needs a
// QCoreApplication.
int runCommand(const CommandLine &line, const CommandEnvironment &environment);

// Flushes the output; a full disk or a closed output is a failure, not a
// silent loss of lines. Returns the exit code.
int finishOutput(const CommandEnvironment &environment);

// At most this many lines are written into a notification's body.
inline constexpr int kMaxNotificationLines = 20;

} // namespace tivra
