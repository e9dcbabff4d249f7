/*
 * Sets up and dispatches the commands that run without a window. defaultCommandEnvironment gathers
 * the real folders, the clock, the session bus, the output streams and a way to start the window
 * as a new process. runCommand answers help, version and invalid lines itself and hands every
 * other command to the run function of its table entry. finishOutput lets a command turn a failed
 * write of its lines into exit code 1.
 */
#include "cli/commands.h"

#include "cli/commandline.h"
#include "cli/commandtable.h"
#include "cli/reminderstate.h"
#include "data/datafolder.h"
#include "data/deadline.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTextStream>
#include <QTranslator>

namespace tivra {

int finishOutput(const CommandEnvironment &environment)
{
    environment.out->flush();
    // status() stays non-Ok once any write has failed, so this check covers every line written
    // before, not only the flush.
    if (environment.out->status() == QTextStream::Ok)
        return 0;
    *environment.err << QStringLiteral("Impossibile scrivere sullo standard output: le righe sono incomplete.")
                     << Qt::endl;
    return 1;
}

void prepareCommandApplication(QCoreApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIVRA_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("Tivra"));
    // Parented to app, so the translator lives as long as the application and is deleted with it;
    // when the catalogue does not load it is not installed.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

CommandEnvironment defaultCommandEnvironment()
{
    // Function-local statics, so the streams stored as pointers in the environment outlive every
    // copy of it returned from here.
    static QTextStream out(stdout);
    static QTextStream err(stderr);
    CommandEnvironment environment;
    environment.dataFolder = defaultDataFolder();
    environment.stateFolder = defaultStateFolder();
    environment.today = [] { return QDate::currentDate(); };
    environment.sessionBus = [] { return QDBusConnection::sessionBus(); };
    // Starts a separate copy of this program with --giorno, so the window keeps running after the
    // reminder run ends.
    environment.openWindow = [](const QDate &day) {
        return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                       {QStringLiteral("--giorno"), dateText(day)});
    };
    environment.out = &out;
    environment.err = &err;
    return environment;
}

int runCommand(const CommandLine &line, const CommandEnvironment &environment)
{
    switch (line.command) {
    case Command::Help:
        *environment.out << helpText();
        // helpText is written without Qt::endl, so the flush is done here.
        environment.out->flush();
        return 0;
    case Command::Version:
        *environment.out << QStringLiteral("Tivra %1").arg(QStringLiteral(TIVRA_VERSION)) << Qt::endl;
        return 0;
    case Command::Invalid:
        *environment.err << line.error << Qt::endl;
        return 1;
    default:
        break;
    }
    // Window has an entry but a null run, so it falls through to the message below, as would any
    // command missing from the table.
    if (const CommandEntry *entry = commandEntry(line.command); entry && entry->run)
        return entry->run(line, environment);
    *environment.err << QStringLiteral("Questa opzione apre la finestra e non si esegue da qui.") << Qt::endl;
    return 1;
}

} // namespace tivra
