#pragma once

#include "calendar/syncstate.h"
#include "data/uidtable.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace tivra {

class CalDavClient;
class Store;
struct DavResource;

struct SyncOptions {
    // A line for the user: a conflict, an event left on the server.
    std::function<void(const QString &)> notice;
    // Called around each write on the server, the second time once the server
    // has taken it and before the book records it.
    std::function<void(const QString &href)> beforeWrite;
    std::function<void(const QString &href)> afterWrite;
};

struct SyncSummary {
    int received = 0; // entries added or changed in the book
    int removedHere = 0; // entries deleted from the book
    int sent = 0; // events added or changed on the server
    int removedThere = 0; // events deleted from the server
    int conflicts = 0; // entries kept in both versions
    int leftOnServer = 0; // events the book cannot hold
    int postponed = 0; // left for the next run
    bool busy = false; // not run: another sync of the book was under way

    bool bookChanged() const { return received + removedHere > 0; }
};

// The lock file that keeps two syncs of the book at bookPath apart.
QString syncLockPath(const QString &bookPath);

// Two-way sync of a book with one CalDAV calendar. Each entry is compared
// with the version both sides had after the last sync: a change on one side
// goes to the other, a change on both keeps both versions, a deletion facing
// a change keeps the change. Every change to the book is written together with
// the state that records it, and every write on the server is recorded before
// it is sent, so a run cut short anywhere is finished by the next one without
// duplicates or losses.
class Synchronizer {
public:
    Synchronizer(Store &store, CalDavClient &client, SyncOptions options);

    // Returns an Italian message when the run stopped; what was done stays done.
    QString run(SyncSummary *summary);

private:
    struct Remote {
        QString etag;
        bool fetched = false;
        bool accepted = false;
        Deadline entry; // what the event is in the book
        QString uid;
        QString summary;
        QString reason; // why the book cannot hold it
    };

    QString reconcile(SyncLink link, std::optional<Remote> remote, bool mayRetry);
    QString reread(const SyncLink &link, std::optional<Remote> *remote);
    QString push(SyncLink link, const Deadline &local, const QString &ifMatch, bool mayRetry);
    QString pushDelete(const SyncLink &link, const QString &ifMatch, bool mayRetry);
    QString afterConflict(const SyncLink &link, bool mayRetry);
    QString pull(const SyncLink &link, const Remote &remote);
    QString pullDelete(const SyncLink &link);
    QString pullNew(const QString &href, const Remote &remote, qint64 replacedRiga,
                    const std::optional<SyncLink> &moved);
    // Sends a new event; recorded when its link was already written as pending,
    // and then the confirmation waits for confirmUploads.
    QString upload(qint64 riga, const Deadline &local, const QString &uid, const QString &href, bool mayRetry,
                   bool recorded = false);
    QString confirmUploads();
    QString inTransaction(const std::function<Error()> &work);
    Error stillAs(qint64 riga, const std::optional<Deadline> &expected, bool *same);
    Remote mapped(const DavResource &resource) const;
    QString freshUid() const;
    QString hrefForUid(const QString &uid) const;
    void leftOnServer(const QString &href, const Remote &remote);
    void notice(const QString &text);

    Store &m_store;
    CalDavClient &m_client;
    SyncOptions m_options;
    SyncState m_state;
    UidTable m_uids;
    QHash<qint64, Deadline> m_book;
    QHash<QString, Remote> m_server;
    QList<SyncLink> m_confirmations;
    SyncSummary *m_summary = nullptr;
};

} // namespace tivra
