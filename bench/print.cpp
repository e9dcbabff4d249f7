// Prints every entry of a book to a PDF file through the report renderer with
// the standard report definition, as the print command does.
//
//   bench_print <book> <pdf>
//
// Prints "print.ns" (CPU time of rendering, without the process start) and
// "print.pages"; the caller reads the peak memory of the whole process.

#include "benchclock.h"

#include "app/startup.h"
#include "data/store.h"
#include "printing/reportdefinition.h"
#include "printing/reportrenderer.h"

#include "data/error.h"
#include <QApplication>
#include <QPrinter>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    tivra::prepareApplication(app);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_print <book> <pdf>\n");
        return 2;
    }
    const QString book = QString::fromLocal8Bit(argv[1]);
    const QString pdf = QString::fromLocal8Bit(argv[2]);

    tivra::Store store;
    if (const tivra::Error error = store.open(book, QStringLiteral("Appunti")); error.isError()) {
        std::fprintf(stderr, "bench_print: %s\n", qPrintable(error.text()));
        return 1;
    }
    tivra::ReportDefinition definition;
    if (const tivra::Error error
        = tivra::parseDefinition(tivra::defaultDefinition().toUtf8(), QStringLiteral("standard"), &definition);
        error.isError()) {
        std::fprintf(stderr, "bench_print: %s\n", qPrintable(error.text()));
        return 1;
    }

    const std::int64_t start = tivra::bench::processCpuNs();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    tivra::applyPageLayout(definition, &printer);
    qint64 pages = 0;
    tivra::RenderOptions options;
    options.today = [] { return QDate(2025, 3, 14); };
    options.progress = [&pages](qint64, qint64 total) {
        pages = total;
        return true;
    };
    if (const tivra::Error error = tivra::renderToPrinter(definition, store, &printer, options); error.isError()) {
        std::fprintf(stderr, "bench_print: %s\n", qPrintable(error.text()));
        return 1;
    }
    const std::int64_t elapsed = tivra::bench::processCpuNs() - start;
    std::printf("print.ns %lld\nprint.pages %lld\n", static_cast<long long>(elapsed), static_cast<long long>(pages));
    return 0;
}
