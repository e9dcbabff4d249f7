// The print preview as "Stampa" opens it on the program's own book (that of
// $XDG_DATA_HOME): the window starts, the preview opens and draws its first
// page, then jumps to the last page and draws it.
//
// Prints "preview.first.ns" (wall time from the print command to the first
// page painted on screen), "preview.last.ns" (from asking for the last page
// to its being painted), the same two as CPU time of the process
// ("preview.first.cpu", "preview.last.cpu", which a busy machine does not
// inflate) and "preview.pages"; the caller reads the peak memory of the
// whole process, preview open.

#include "benchclock.h"

#include "app/startup.h"
#include "printing/previewwindow.h"
#include "printing/reportcomponent.h"
#include "printing/reportdefinition.h"
#include "window/environment.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

// Waits until page number has been drawn and then paints the window at once,
// so that the time covers the page on screen.
void waitForPage(tivra::PreviewWindow &preview, qint64 number)
{
    QEventLoop loop;
    const auto connection
        = QObject::connect(&preview, &tivra::PreviewWindow::pageRendered, &loop, [&loop, number](qint64 drawn) {
              if (drawn == number)
                  loop.quit();
          });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    preview.repaint();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tivra::prepareApplication(app);
    const tivra::WindowEnvironment environment = tivra::defaultEnvironment();
    tivra::MainWindow window(environment);
    if (!window.load())
        return 1;
    window.show();

    int status = 1;
    QTimer::singleShot(0, &window, [&] {
        std::int64_t start = 0, startCpu = 0;
        window.report()->setPreviewHook([&](tivra::PreviewWindow &preview) {
            preview.show();
            waitForPage(preview, 1);
            const std::int64_t first = tivra::bench::nowNs() - start;
            const std::int64_t firstCpu = tivra::bench::processCpuNs() - startCpu;
            const std::int64_t jump = tivra::bench::nowNs(), jumpCpu = tivra::bench::processCpuNs();
            preview.goToPage(preview.pageCount());
            waitForPage(preview, preview.pageCount());
            const std::int64_t last = tivra::bench::nowNs() - jump;
            const std::int64_t lastCpu = tivra::bench::processCpuNs() - jumpCpu;
            if (preview.currentPage() == preview.pageCount()) {
                std::printf("preview.first.ns %lld\npreview.last.ns %lld\npreview.first.cpu %lld\n"
                            "preview.last.cpu %lld\npreview.pages %lld\n",
                            static_cast<long long>(first), static_cast<long long>(last),
                            static_cast<long long>(firstCpu), static_cast<long long>(lastCpu),
                            static_cast<long long>(preview.pageCount()));
                status = 0;
            }
            preview.close();
        });
        start = tivra::bench::nowNs();
        startCpu = tivra::bench::processCpuNs();
        const tivra::Error error
            = window.report()->print(tivra::definitionFile(environment.dataFolder), QRect(15, 50, 600, 400));
        if (error.isError())
            std::fprintf(stderr, "bench_preview: %s\n", qPrintable(error.text()));
        std::fflush(nullptr);
        app.exit(error.isError() ? 1 : status);
    });
    return app.exec();
}
