#include "app/startup.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tivra::prepareApplication(app);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tivra"));
    window.show();
    return app.exec();
}
