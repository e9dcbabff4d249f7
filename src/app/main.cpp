#include "app/startup.h"
#include "window/environment.h"
#include "window/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tivra::prepareApplication(app);
    tivra::MainWindow window(tivra::defaultEnvironment());
    if (!window.load())
        return 1;
    window.show();
    return app.exec();
}
