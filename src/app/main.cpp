/*
 * Names the application, opens the main window on the default environment's book (exit code 1 if
 * it fails to load), shows it, then starts the calendar sync scheduler and the event loop.
 */
#include "app/startup.h"
#include "app/syncscheduler.h"
#include "data/datafolder.h"
#include "window/environment.h"
#include "window/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tivra::prepareApplication(app);
    const tivra::WindowEnvironment environment = tivra::defaultEnvironment();
    tivra::MainWindow window(environment);
    if (!window.load())
        return 1;
    window.show();
    auto *sync = new tivra::SyncScheduler(&window, tivra::databaseFile(environment.dataFolder), environment.showError);
    sync->start();
    return app.exec();
}
