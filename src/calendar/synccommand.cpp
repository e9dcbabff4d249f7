/*
 * Runs one synchronisation from the command line and turns its outcome into an exit code, 0 on
 * success and 1 on any failure. The book must already exist. The calendar address comes from the
 * argument or, when that is blank, from the one SyncState reads from the book.
 * CalDavClient::refusal vets the address before a client is built. The Synchronizer then runs,
 * writing its notices to err as they come. Errors go to err with a note that nothing was
 * synchronised or that the run stopped; the counts go to out.
 */
#include "calendar/synccommand.h"

#include "calendar/caldavclient.h"
#include "calendar/synchronizer.h"
#include "data/store.h"

#include "data/error.h"
#include <QTextStream>
#include <QUrl>

namespace tivra {

int syncCommand(const QString &bookPath, const QString &url, QTextStream &out, QTextStream &err)
{
    const QString notSynced = QStringLiteral(" Sincronizzazione non eseguita.");
    Store store;
    if (const Error error = store.open(bookPath, QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly);
        error.isError()) {
        err << error.text() << notSynced << Qt::endl;
        return 1;
    }
    // An argument of spaces alone counts as none, so the stored address is used.
    QString address = url.trimmed();
    if (address.isEmpty()) {
        SyncState state(store);
        if (const Error error = state.url(&address); error.isError()) {
            err << error.text() << notSynced << Qt::endl;
            return 1;
        }
        // Neither the argument nor the book gives an address, so the message shows the form of one
        // instead.
        if (address.isEmpty()) {
            err << QStringLiteral("Nessun calendario da sincronizzare: indicarne l'indirizzo, per esempio "
                                  "«tivra --sincronizza https://server/calendari/utente/scadenze/».")
                << Qt::endl;
            return 1;
        }
    }
    // fromUserInput also turns an address typed without a scheme into a URL before it is vetted.
    const QUrl collection = QUrl::fromUserInput(address);
    if (const QString refused = CalDavClient::refusal(collection); !refused.isEmpty()) {
        err << refused << notSynced << Qt::endl;
        return 1;
    }
    CalDavClient client(collection);
    SyncOptions options;
    options.notice = [&err](const QString &text) { err << text << Qt::endl; };
    Synchronizer synchronizer(store, client, options);
    SyncSummary summary;
    const QString error = synchronizer.run(&summary);
    if (!error.isEmpty()) {
        err << error << QStringLiteral(" Sincronizzazione interrotta: nulla è andato perso, la prossima la completerà.")
            << Qt::endl;
        return 1;
    }
    out << QStringLiteral("Sincronizzato con %1.").arg(client.collection().toDisplayString()) << Qt::endl
        << QStringLiteral("Ricevute dal server: %1").arg(summary.received) << Qt::endl
        << QStringLiteral("Cancellate dall'archivio: %1").arg(summary.removedHere) << Qt::endl
        << QStringLiteral("Inviate al server: %1").arg(summary.sent) << Qt::endl
        << QStringLiteral("Cancellate dal server: %1").arg(summary.removedThere) << Qt::endl
        << QStringLiteral("Conflitti (tenute entrambe le versioni): %1").arg(summary.conflicts) << Qt::endl
        << QStringLiteral("Eventi lasciati sul server: %1").arg(summary.leftOnServer) << Qt::endl;
    // This line appears only when at least one change was put off.
    if (summary.postponed > 0)
        out << QStringLiteral("Rimandate alla prossima sincronizzazione: %1").arg(summary.postponed) << Qt::endl;
    return 0;
}

} // namespace tivra
