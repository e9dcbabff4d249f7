// Saves entries one after another and prints the number of each save that
// returned success, until it is killed.
#include "data/store.h"

#include <QCoreApplication>
#include <QSqlError>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: crash_writer ARCHIVIO PRIMO\n");
        return 2;
    }
    tivra::Store store;
    if (const QSqlError error = store.open(QString::fromLocal8Bit(argv[1]), QStringLiteral("Appunti")); error.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    const long first = std::atol(argv[2]);
    for (long i = first; i < first + 100000; ++i) {
        const QSqlError error = store.add(QStringLiteral("voce %1").arg(i), QStringLiteral("19/06/2001"),
                                          QStringLiteral("19"));
        if (error.isValid()) {
            std::fprintf(stderr, "%s\n", qPrintable(error.text()));
            return 1;
        }
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}
