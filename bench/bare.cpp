// The floor for start-up: an empty window of the program's size, with the
// same libraries linked, ending the process at its first paint. With --text
// the window also shows one line of text, which is what loads the fonts: a
// reference that tells the cost of drawing any text at all from the rest.

#include "firstpaint.h"

#include "window/mainwindow.h"
#include "window/twips.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(tivra::px(tivra::MainWindow::kWideClientTwips),
                        tivra::px(tivra::MainWindow::kClientHeightTwips));
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        new QLabel(QStringLiteral("Scadenze del 14/03/2025"), &window);
    new tivra::bench::FirstPaint(&window);
    window.show();
    return app.exec();
}
