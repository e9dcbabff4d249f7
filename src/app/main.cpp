#include "app/startup.h"
#include "cli/commandline.h"
#include "cli/commands.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const tivra::CommandLine line = tivra::parseCommandLine(arguments);
    // These answer without a display: no window platform is loaded for them.
    if (tivra::needsNoDisplay(line.command)) {
        QCoreApplication app(argc, argv);
        tivra::prepareCommandApplication(app);
        return tivra::runCommand(line, tivra::defaultCommandEnvironment());
    }
    QApplication app(argc, argv);
    return tivra::runWindow(app, line.day);
}
