// Exports a book to an iCalendar file, or imports such a file into a new
// empty book, through the same functions as the command line.
//
//   bench_calendar export <book> <file>
//   bench_calendar import <new book> <file>
//
// Prints "calendar.ns" (CPU time of the command, without the process start)
// and "calendar.entries" (entries written or imported); the caller reads the
// peak memory of the whole process.

#include "benchclock.h"

#include "cli/exportcommand.h"
#include "cli/importcommand.h"
#include "data/filters.h"
#include "data/store.h"

#include "data/error.h"
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_calendar export|import <book> <file>\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString book = QString::fromLocal8Bit(argv[2]);
    const QString file = QString::fromLocal8Bit(argv[3]);
    QString summary;
    QTextStream out(&summary);
    QTextStream err(stderr);
    if (mode == QStringLiteral("import")) {
        QFile::remove(book);
        tivra::Store store;
        if (const tivra::Error error = store.open(book, QStringLiteral("Appunti")); error.isError()) {
            std::fprintf(stderr, "bench_calendar: %s\n", qPrintable(error.text()));
            return 1;
        }
    }

    const std::int64_t start = tivra::bench::processCpuNs();
    const int code = mode == QStringLiteral("export") ? tivra::exportCommand(book, file, out, err)
                                                      : tivra::importCommand(book, file, out, err);
    const std::int64_t elapsed = tivra::bench::processCpuNs() - start;
    if (code != 0)
        return 1;

    qint64 entries = 0;
    tivra::Store store;
    if (store.open(book, QStringLiteral("Appunti"), tivra::Store::OpenMode::ReadOnly).isError()
        || store.count(tivra::wholeTable(), &entries).isError())
        return 1;
    std::printf("calendar.ns %lld\ncalendar.entries %lld\n", static_cast<long long>(elapsed),
                static_cast<long long>(entries));
    return 0;
}
