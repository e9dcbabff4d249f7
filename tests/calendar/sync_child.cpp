// Syncs a book and kills itself around the n-th write on the server, as a
// power cut or a kill would stop it.
#include "calendar/caldavclient.h"
#include "calendar/synchronizer.h"
#include "data/store.h"

#include "data/error.h"
#include <QCoreApplication>
#include <QUrl>

#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    tivra::Store store;
    if (store.open(args.at(1), QStringLiteral("Appunti"), tivra::Store::OpenMode::ExistingOnly).isError())
        return 2;
    tivra::CalDavClient client{QUrl(args.at(2))};
    const int stopAt = args.at(3).toInt();
    const bool after = args.at(4) == QLatin1String("after");
    int writes = 0;
    tivra::SyncOptions options;
    options.beforeWrite = [&](const QString &) {
        if (!after && ++writes == stopAt)
            std::raise(SIGKILL);
    };
    options.afterWrite = [&](const QString &) {
        if (after && ++writes == stopAt)
            std::raise(SIGKILL);
    };
    tivra::Synchronizer synchronizer(store, client, options);
    tivra::SyncSummary summary;
    return synchronizer.run(&summary).isEmpty() ? 0 : 1;
}
