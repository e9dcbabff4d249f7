#pragma once

#include "data/synclinks.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tivra {

// One event on the server as this run read it.
struct ServerEvent {
    QString href;
    QString etag;
    bool fetched = false; // its text was read in this run
    bool accepted = false; // the book can hold it
    Deadline entry; // what it is in the book
    QString uid;
    QString summary; // the whole summary, for messages
    QString reason; // why the book cannot hold it
    bool cut = false; // the note is the summary cut to fit
    bool recoded = false; // the text was not UTF-8
    QByteArray text;
};

enum class SyncAction {
    Refresh, // same content, a new ETag or text: recorded
    Adopt, // an unanswered upload found on the server under our UID: recorded as sent
    Tie, // an event on the server names an unlinked entry by its UID: linked
    Receive, // the server's version replaces the entry
    ReceiveNew, // the server's event becomes a new entry
    RemoveHere, // deleted on the server: the entry goes
    LeaveBook, // changed on the server into a form the book cannot hold: the entry goes, the event stays
    Forget, // the link or the deletion is dropped
    LeftOnServer, // an event the book cannot hold: only told
    Send, // the book's edit goes into the server's copy of the event
    SendNew, // the entry goes to the server as a new event
    RemoveThere, // deleted in the book: the event goes
};

// One thing to do. link is the state the step starts from (or records);
// local the entry as read; server the event concerned.
struct SyncStep {
    SyncAction action = SyncAction::Refresh;
    SyncLink link;
    std::optional<Deadline> local;
    std::optional<ServerEvent> server;
    bool deletion = false; // link stands for a deletion record, not a row
    bool conflict = false; // changed on both sides: both versions kept
    bool freshUid = false; // SendNew: under a UID of its own
};

// What the run starts from: the book's rows in rowid order, with the UID of
// each unlinked row; the server's events by href (text read for those the
// plan needs); the links and deletions recorded by the last run.
struct SyncInputs {
    QList<Deadline> rows;
    QHash<qint64, QString> looseUids;
    QHash<QString, ServerEvent> server;
    QList<SyncLink> links;
    QList<SyncDeletion> deletions;
};

// The hrefs whose text the plan needs: new, changed, or not yet confirmed.
QStringList hrefsToRead(const QHash<QString, ServerEvent> &listing, const QList<SyncLink> &links,
                        const QList<SyncDeletion> &deletions);

// Decides each entry and event: the book's steps come before the server's.
QList<SyncStep> planSync(const SyncInputs &inputs);

// The steps for one linked entry, given what both sides hold now.
QList<SyncStep> decideLink(const SyncLink &link, const std::optional<Deadline> &local,
                           const std::optional<ServerEvent> &server);

// Whether two entries fall on the same days with the same note.
bool sameDays(const Deadline &a, const Deadline &b);

} // namespace tivra
