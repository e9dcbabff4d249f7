/*
 * Plans a sync without touching the book or the server. decideLink compares each linked entry and
 * event with the link's base, the state both sides had after the last sync, and the pair of
 * changes picks one or more steps. planSync runs decideLink over links and deletion records, ties
 * or receives events new on the server, and sends rows new in the book. It then puts book-side
 * steps before server-side ones. hrefsToRead picks which listed events to fetch, and sameDays
 * compares entries after a round trip through the event mapping.
 */
#include "calendar/syncplan.h"

#include "calendar/eventmapping.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace tivra {

namespace {

bool same(const Deadline &a, const Deadline &b)
{
    // Exact comparison of note, date and recurrence; rowid is ignored.
    return a.note == b.note && a.data == b.data && a.ricorre == b.ricorre;
}

// The entry as the server gives it back once sent: the same days, written
// the one way the mapping writes them.
std::optional<Deadline> normalized(const Deadline &entry)
{
    // Returns nullopt when the entry has no placement or the built event is not accepted back.
    QString reason;
    const auto placement = placementOf(entry, &reason);
    if (!placement)
        return std::nullopt;
    // A fixed UID and a fixed stamp make the result depend on the entry alone.
    const ComponentPtr event = eventFromPlacement(*placement, entry.note, QStringLiteral("tivra"),
                                                  QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
    const ImportedEntry back = entryFromComponent(event.get());
    if (!back.accepted)
        return std::nullopt;
    Deadline result;
    result.rowid = entry.rowid;
    result.note = back.note;
    result.data = isoDate(back.date);
    result.ricorre = back.key;
    return result;
}

// Fills only action, link and both sides; conflict, deletion and freshUid keep their defaults.
SyncStep step(SyncAction action, const SyncLink &link, const std::optional<Deadline> &local,
              const std::optional<ServerEvent> &server)
{
    SyncStep result;
    result.action = action;
    result.link = link;
    result.local = local;
    result.server = server;
    return result;
}

SyncLink linkFor(const SyncDeletion &deletion)
{
    // riga is not set, because the row of a deletion record is gone.
    SyncLink link;
    link.uid = deletion.uid;
    link.href = deletion.href;
    link.etag = deletion.etag;
    link.confirmed = deletion.confirmed;
    link.base = deletion.base;
    link.sent = deletion.sent;
    return link;
}

} // namespace

bool sameDays(const Deadline &a, const Deadline &b)
{
    // Compares normalized forms when both entries normalize, and raw fields otherwise, so two ways
    // of writing the same days count as equal.
    const auto left = normalized(a);
    const auto right = normalized(b);
    return left && right ? same(*left, *right) : same(a, b);
}

QStringList hrefsToRead(const QHash<QString, ServerEvent> &listing, const QList<SyncLink> &links,
                        const QList<SyncDeletion> &deletions)
{
    QSet<QString> known;
    QStringList wanted;
    // A known href is fetched only when it is listed and its link is unconfirmed, its etag
    // changed, or no etag was stored. A confirmed link with etag "a" listed as "a" is skipped.
    // Known hrefs missing from the listing are not fetched.
    const auto want = [&](const QString &href, const QString &etag, bool confirmed) {
        known.insert(href);
        const auto found = listing.constFind(href);
        if (found != listing.constEnd() && (!confirmed || found->etag != etag || etag.isEmpty()))
            wanted << href;
    };
    for (const SyncLink &link : links)
        want(link.href, link.etag, link.confirmed);
    for (const SyncDeletion &deletion : deletions)
        want(deletion.href, deletion.etag, deletion.confirmed);
    // Listed hrefs that no link or deletion knows are all fetched, after the known ones, in sorted
    // order.
    QStringList unlinked;
    for (auto it = listing.constBegin(); it != listing.constEnd(); ++it) {
        if (!known.contains(it.key()))
            unlinked << it.key();
    }
    std::sort(unlinked.begin(), unlinked.end());
    return wanted + unlinked;
}

QList<SyncStep> decideLink(const SyncLink &given, const std::optional<Deadline> &local,
                           const std::optional<ServerEvent> &server)
{
    SyncLink link = given;
    QList<SyncStep> steps;
    if (!link.confirmed) {
        // An upload never answered: the server has it or has not.
        if (server && server->fetched && server->uid == link.uid) {
            link.confirmed = true;
            link.etag = server->etag;
            link.copy = server->text;
            if (server->accepted)
                link.base = server->entry;
            steps << step(SyncAction::Adopt, link, local, server);
        } else if (!local) {
            // Not in the book and not on the server: the link is dropped.
            return {step(SyncAction::Forget, link, local, server)};
        } else {
            SyncStep upload = step(SyncAction::SendNew, link, local, std::nullopt);
            // Another event holds the name: the entry goes under a name of its own.
            upload.freshUid = server.has_value();
            return {upload};
        }
    }

    // An edit sent whose answer never came: the server holds it, and it is
    // the version both sides now share.
    if (server && server->fetched && server->accepted && !link.sent.data.isEmpty() && server->etag != link.etag
        && sameDays(server->entry, link.sent)) {
        // The sent version becomes the base and sent is cleared. A Refresh stores this only when
        // the row still exists.
        link.base = link.sent;
        link.etag = server->etag;
        link.copy = server->text;
        link.sent = {};
        if (local)
            steps << step(SyncAction::Refresh, link, local, server);
    }

    // The server side is Gone when absent. It is Same when the stored non-empty etag still
    // matches, or when the accepted entry equals the normalized base. Otherwise it is Changed,
    // including a fetched event that is not accepted.
    enum class Server { Same, Gone, Changed } state = Server::Changed;
    const Deadline base = normalized(link.base).value_or(link.base);
    if (!server)
        state = Server::Gone;
    else if ((!link.etag.isEmpty() && server->etag == link.etag)
             || (server->fetched && server->accepted && same(server->entry, base)))
        state = Server::Same;
    // A deleted row counts as changed.
    const bool localChanged = !local || !sameDays(*local, link.base);
    // Only a fetched event whose etag or text differs needs a Refresh to store them.
    const bool newText = server && server->fetched && (server->etag != link.etag || server->text != link.copy);

    // Book unchanged: the server side alone decides. A changed event the book cannot hold removes
    // the entry here (LeaveBook).
    if (!localChanged) {
        switch (state) {
        case Server::Same:
            if (newText)
                steps << step(SyncAction::Refresh, link, local, server);
            return steps;
        case Server::Gone:
            return steps << step(SyncAction::RemoveHere, link, local, server);
        case Server::Changed:
            return steps << step(server->accepted ? SyncAction::Receive : SyncAction::LeaveBook, link, local, server);
        }
    }
    // Deleted in the book: a removal is sent only over an unchanged event.
    if (!local) {
        switch (state) {
        case Server::Same:
            return steps << step(SyncAction::RemoveThere, link, local, server);
        case Server::Gone:
            return steps << step(SyncAction::Forget, link, local, server);
        case Server::Changed:
            // Deleted here, changed there: the change is kept.
            if (!server->accepted)
                return steps << step(SyncAction::Forget, link, local, server)
                             << step(SyncAction::LeftOnServer, link, local, server);
            return steps << step(SyncAction::ReceiveNew, link, local, server);
        }
    }
    // Changed in the book: it is sent over the server's unchanged copy. When the event is gone, it
    // is sent again as new under the same UID and href.
    switch (state) {
    case Server::Same:
        return steps << step(SyncAction::Send, link, local, server);
    case Server::Gone:
        // Changed here, deleted there: the change is sent again.
        return steps << step(SyncAction::SendNew, link, local, std::nullopt);
    case Server::Changed:
        break;
    }
    // Both sides changed to the same days: there is no conflict, and the entry becomes the new
    // base.
    if (server->accepted && sameDays(*local, server->entry)) {
        SyncLink agreed = link;
        agreed.base = *local;
        return steps << step(SyncAction::Refresh, agreed, local, server);
    }
    // Changed on both sides: the server's version becomes an entry of its
    // own, or stays on the server, and this one goes up as a new event.
    SyncStep theirs = step(server->accepted ? SyncAction::ReceiveNew : SyncAction::LeftOnServer, link, local, server);
    theirs.conflict = true;
    SyncStep ours = step(SyncAction::SendNew, link, local, std::nullopt);
    // The book's version goes up under a fresh UID, so it does not overwrite the server's version.
    ours.freshUid = true;
    ours.conflict = true;
    return steps << theirs << ours;
}

QList<SyncStep> planSync(const SyncInputs &inputs)
{
    QHash<qint64, Deadline> book;
    for (const Deadline &row : inputs.rows)
        book.insert(row.rowid, row);
    const auto serverAt = [&](const QString &href) -> std::optional<ServerEvent> {
        const auto found = inputs.server.constFind(href);
        if (found == inputs.server.constEnd())
            return std::nullopt;
        return *found;
    };
    const auto localAt = [&](qint64 riga) -> std::optional<Deadline> {
        const auto found = book.constFind(riga);
        if (found == book.constEnd())
            return std::nullopt;
        return *found;
    };

    QList<SyncStep> steps;
    QSet<QString> known;
    QSet<qint64> linkedRows;
    QSet<QString> takenUids;
    // Each link is decided on its row and its event. takenUids gathers every UID in use, so new
    // rows do not reuse one.
    for (const SyncLink &link : inputs.links) {
        known.insert(link.href);
        linkedRows.insert(link.riga);
        takenUids.insert(link.uid);
        steps += decideLink(link, localAt(link.riga), serverAt(link.href));
    }
    for (const SyncDeletion &deletion : inputs.deletions) {
        known.insert(deletion.href);
        takenUids.insert(deletion.uid);
        const auto server = serverAt(deletion.href);
        SyncLink link = linkFor(deletion);
        QList<SyncStep> decided;
        if (!deletion.confirmed) {
            // Deleted before its upload was answered: the event goes if it got there.
            const bool ours = server && server->fetched && server->uid == deletion.uid;
            if (ours) {
                // The event found under our UID is removed with the etag it has now.
                link.confirmed = true;
                link.etag = server->etag;
            }
            decided << step(ours ? SyncAction::RemoveThere : SyncAction::Forget, link, std::nullopt, server);
        } else {
            // A confirmed deletion is decided as a link whose row is gone.
            decided = decideLink(link, std::nullopt, server);
        }
        // deletion is set on each step, so Forget and RemoveThere drop the deletion record by
        // href.
        for (SyncStep &one : decided)
            one.deletion = true;
        steps += decided;
    }

    // Events new on the server; one whose UID names an entry not yet linked
    // (an exported and imported calendar) is tied to it instead of doubled.
    QHash<QString, qint64> rowByUid;
    for (const Deadline &row : inputs.rows) {
        // Only loose rows with a UID are mapped; when two share a UID, the later row in
        // inputs.rows wins.
        if (!linkedRows.contains(row.rowid) && inputs.looseUids.contains(row.rowid))
            rowByUid.insert(inputs.looseUids.value(row.rowid), row.rowid);
    }
    QStringList unlinked;
    for (auto it = inputs.server.constBegin(); it != inputs.server.constEnd(); ++it) {
        if (!known.contains(it.key()))
            unlinked << it.key();
    }
    // Sorted, so ties and new rows come in a fixed order.
    std::sort(unlinked.begin(), unlinked.end());
    QSet<qint64> tied;
    for (const QString &href : std::as_const(unlinked)) {
        const ServerEvent &event = inputs.server.value(href);
        if (!event.fetched)
            continue;
        takenUids.insert(event.uid);
        SyncLink link;
        link.href = href;
        link.uid = event.uid;
        link.etag = event.etag;
        link.confirmed = true;
        link.copy = event.text;
        // An event the book cannot hold stays on the server, with no row.
        if (!event.accepted) {
            steps << step(SyncAction::LeftOnServer, link, std::nullopt, event);
            continue;
        }
        link.base = event.entry;
        // value returns 0 for an unknown UID, which means no row. A row is tied only once, so a
        // second event with its UID becomes a new entry.
        const qint64 riga = rowByUid.value(event.uid);
        if (riga != 0 && !tied.contains(riga)) {
            tied.insert(riga);
            link.riga = riga;
            // Tie stores the link, then decideLink compares the row with the event as base. The
            // etag matches, so an equal row yields no step and a different row yields a Send of
            // the book's version.
            steps << step(SyncAction::Tie, link, localAt(riga), event);
            steps += decideLink(link, localAt(riga), event);
            continue;
        }
        steps << step(SyncAction::ReceiveNew, link, std::nullopt, event);
    }

    // Entries new in the book.
    for (const Deadline &row : inputs.rows) {
        if (linkedRows.contains(row.rowid) || tied.contains(row.rowid))
            continue;
        SyncLink link;
        link.riga = row.rowid;
        link.uid = inputs.looseUids.value(row.rowid);
        link.base = row;
        SyncStep upload = step(SyncAction::SendNew, link, row, std::nullopt);
        // A fresh UID is drawn when the row has none, or when its UID is already taken by a link,
        // a deletion, a server event or an earlier new row.
        upload.freshUid = link.uid.isEmpty() || takenUids.contains(link.uid);
        takenUids.insert(link.uid);
        steps << upload;
    }

    // What changes the book first, then what goes to the server.
    std::stable_partition(steps.begin(), steps.end(), [](const SyncStep &one) {
        return one.action != SyncAction::Send && one.action != SyncAction::SendNew
            && one.action != SyncAction::RemoveThere;
    });
    return steps;
}

} // namespace tivra
