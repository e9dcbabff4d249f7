#pragma once

#include "calendar/syncplan.h"
#include "data/synclinks.h"
#include "data/uidtable.h"

#include <QHash>
#include <QString>

#include <functional>

#include "data/error.h"

namespace tivra {

class CalDavClient;
class Store;
struct DavReply;
struct DavResource;

struct SyncOptions {
    // A line for the user: a conflict, an event left on the server.
    std::function<void(const QString &)> notice;
    // Called around each write on the server, the second time once the server
    // has taken it and before the book records it.
    std::function<void(const QString &href)> beforeWrite;
    std::function<void(const QString &href)> afterWrite;
    // Called once the book and the server are read, before either changes.
    std::function<void()> beforeApply;
};

struct SyncSummary {
    int received = 0; // entries added or changed in the book
    int removedHere = 0; // entries deleted from the book
    int sent = 0; // events added or changed on the server
    int removedThere = 0; // events deleted from the server
    int conflicts = 0; // entries kept in both versions
    int leftOnServer = 0; // events the book cannot hold
    int postponed = 0; // edited in the book meanwhile: left for the next run
    int undone = 0; // failed; the next run tries again
    bool busy = false; // not run: another sync of the book was under way

    bool bookChanged() const { return received + removedHere > 0; }
};

// The lock file that keeps two syncs of the book at bookPath apart.
QString syncLockPath(const QString &bookPath);

// Two-way sync of a book with one CalDAV calendar, in four phases: the
// server is read, each entry and event is decided against the state both
// sides had after the last sync (planSync), the book takes the server's
// changes a batch at a time, and the book's changes go to the server. Every
// change to the book is written together with the state that records it, and
// every new event is recorded before it is sent, so a run cut short anywhere
// is finished by the next one without duplicates or losses.
class Synchronizer {
public:
    Synchronizer(Store &store, CalDavClient &client, SyncOptions options);

    // Returns an Italian message when something was left undone; what was
    // done stays done.
    QString run(SyncSummary *summary);

private:
    QString readServer(SyncInputs *inputs);
    QString readBook(SyncInputs *inputs);
    QString applyToBook(QList<SyncStep> *steps);
    Error applyStep(SyncStep *step, bool *skip);
    QString upload(const QList<SyncStep> &steps);
    void sendStep(SyncStep step, bool mayRetry);
    void sendNew(SyncStep step, bool mayRetry);
    void afterRefusal(const SyncStep &step, const std::optional<ServerEvent> &server);
    void record(const std::function<Error()> &work);
    QString flushRecords();
    QString inTransaction(const std::function<Error()> &work);
    void failed(const DavReply &reply);
    void failed(const QString &message, bool fatal = false);
    bool reread(const QString &href, std::optional<ServerEvent> *server);
    ServerEvent mapped(const DavResource &resource) const;
    QString freshUid() const;
    QString hrefForUid(const QString &uid) const;
    void notice(const QString &text);

    Store &m_store;
    CalDavClient &m_client;
    SyncOptions m_options;
    SyncLinks m_links;
    UidTable m_uids;
    QHash<qint64, Deadline> m_book;
    QList<std::function<Error()>> m_records;
    SyncSummary *m_summary = nullptr;
    QString m_firstFailure;
    bool m_stopped = false;
};

} // namespace tivra
