// The program's own start-up, exactly as main.cpp runs it, ending the process
// at the first painted window. The book is the one of $XDG_DATA_HOME.

#include "firstpaint.h"

#include "app/startup.h"
#include "window/environment.h"
#include "window/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tivra::prepareApplication(app);
    tivra::MainWindow window(tivra::defaultEnvironment());
    new tivra::bench::FirstPaint(&window);
    if (!window.load())
        return 1;
    window.show();
    return app.exec();
}
