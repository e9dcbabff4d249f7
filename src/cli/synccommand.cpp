/*
 * Synchronises the book with a CalDAV calendar for --sincronizza. The address comes from the
 * argument or, when that is blank, from the one the book keeps. An existing book is opened first,
 * while a missing one is created only after the server confirms the address is a calendar. The
 * Synchronizer then runs, its counts go to out, and the exit code is 1 whenever it reported an
 * error.
 */
#include "cli/synccommand.h"

#include "calendar/caldavclient.h"
#include "calendar/synchronizer.h"
#include "data/store.h"
#include "data/synclinks.h"

#include "data/error.h"
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

namespace tivra {

int syncCommand(const QString &bookPath, const QString &url, QTextStream &out, QTextStream &err)
{
    const QString notSynced = QStringLiteral(" Sincronizzazione non eseguita.");
    // Trimmed, so an address made only of spaces counts as none and falls back to the book's.
    QString address = url.trimmed();
    const bool missing = !QFileInfo::exists(bookPath);
    Store store;
    if (!missing) {
        if (const Error error = store.open(bookPath, QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly);
            error.isError()) {
            err << error.text() << notSynced << Qt::endl;
            return 1;
        }
        // The kept address is read only when none was given, so an address on the command line
        // takes its place.
        if (address.isEmpty()) {
            SyncLinks links(store);
            if (const Error error = links.url(&address); error.isError()) {
                err << error.text() << notSynced << Qt::endl;
                return 1;
            }
        }
    }
    // A missing book has no kept address, so it needs one on the command line.
    if (address.isEmpty()) {
        err << QStringLiteral("Nessun calendario da sincronizzare: indicarne l'indirizzo, per esempio "
                              "«tivra --sincronizza https://server/calendari/utente/scadenze/».")
            << Qt::endl;
        return 1;
    }
    // fromUserInput accepts a bare host and adds a scheme; refusal decides whether the address may
    // be used before a client is made.
    const QUrl collection = QUrl::fromUserInput(address);
    if (const QString refused = CalDavClient::refusal(collection); !refused.isEmpty()) {
        err << refused << notSynced << Qt::endl;
        return 1;
    }
    CalDavClient client(collection);
    if (missing) {
        // The book is made as the window makes it on its first start, once
        // the address proves to be a calendar.
        if (const QString refused = client.checkCollection(); !refused.isEmpty()) {
            err << refused << notSynced << Qt::endl;
            return 1;
        }
        // Makes the book's folder before the store creates the book in it.
        QDir().mkpath(QFileInfo(bookPath).absolutePath());
        if (const Error error = store.open(bookPath, QStringLiteral("Appunti"), Store::OpenMode::CreateIfMissing);
            error.isError()) {
            err << error.text() << notSynced << Qt::endl;
            return 1;
        }
    }
    SyncOptions options;
    options.notice = [&err](const QString &text) { err << text << Qt::endl; };
    Synchronizer synchronizer(store, client, options);
    SyncSummary summary;
    const QString error = synchronizer.run(&summary);
    // With an error and nothing undone only the message is printed; when undone is above zero the
    // counts below are still printed before the error.
    if (!error.isEmpty() && summary.undone == 0) {
        err << error << QStringLiteral(" Sincronizzazione non completata; quanto già fatto resta fatto.") << Qt::endl;
        return 1;
    }
    out << QStringLiteral("Sincronizzato con %1.").arg(client.collection().toDisplayString()) << Qt::endl
        << QStringLiteral("Ricevute dal server: %1").arg(summary.received) << Qt::endl
        << QStringLiteral("Cancellate dall'archivio: %1").arg(summary.removedHere) << Qt::endl
        << QStringLiteral("Inviate al server: %1").arg(summary.sent) << Qt::endl
        << QStringLiteral("Cancellate dal server: %1").arg(summary.removedThere) << Qt::endl
        << QStringLiteral("Conflitti (tenute entrambe le versioni): %1").arg(summary.conflicts) << Qt::endl
        << QStringLiteral("Eventi lasciati sul server: %1").arg(summary.leftOnServer) << Qt::endl;
    // Printed only when some changes were postponed.
    if (summary.postponed > 0)
        out << QStringLiteral("Rimandate alla prossima sincronizzazione: %1").arg(summary.postponed) << Qt::endl;
    if (!error.isEmpty()) {
        err << QStringLiteral("Sincronizzazione incompleta: %1").arg(error) << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace tivra
