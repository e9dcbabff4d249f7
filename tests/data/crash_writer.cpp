// Saves entries one after another, PAUSE milliseconds apart, and prints the
// number of each save that returned success, until it is killed.
#include "data/store.h"

#include <QCoreApplication>
#include <QSqlError>

#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Takes the book's path, the first entry number and an optional pause in milliseconds; any
    // other argument count exits with 2.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "uso: crash_writer ARCHIVIO PRIMO [PAUSA]\n");
        return 2;
    }
    tivra::Store store;
    if (const tivra::Error error = store.open(QString::fromLocal8Bit(argv[1]), QStringLiteral("Appunti"));
        error.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    // A non-numeric number or pause reads as 0, and a pause of 0 or less saves without waiting.
    const long first = std::atol(argv[2]);
    const int pause = argc == 4 ? std::atoi(argv[3]) : 0;
    // Saves at most 100000 entries, so writers started 100000 apart never reuse a note: a start of
    // 0 writes "voce 0" to "voce 99999".
    for (long i = first; i < first + 100000; ++i) {
        const tivra::Error error
            = store.add(QStringLiteral("voce %1").arg(i), QStringLiteral("19/06/2001"), QStringLiteral("19"));
        if (error.isError()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.text()));
            return 1;
        }
        // The number is printed and flushed only after the save succeeded, so whatever a reader
        // has received when it kills the process are saves already acknowledged.
        std::printf("%ld\n", i);
        std::fflush(stdout);
        if (pause > 0)
            QThread::msleep(pause);
    }
    return 0;
}
