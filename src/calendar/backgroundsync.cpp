/*
 * Runs one CalDAV sync at a time on a worker thread and reports the result on the owner's thread.
 * start spawns a thread that runs syncOnce; a start while one is running only sets m_again, so any
 * number of requests fold into a single extra run. ended joins and deletes the thread, emits
 * finished or failed, then starts the folded run.
 */
#include "calendar/backgroundsync.h"

#include "calendar/caldavclient.h"
#include "calendar/synchronizer.h"
#include "data/store.h"

#include "data/error.h"
#include <QThread>
#include <QUrl>

namespace tivra {

namespace {

// One sync, on the calling thread. Returns an Italian message on failure.
QString syncOnce(const QString &bookPath, bool *bookChanged)
{
    *bookChanged = false;
    Store store;
    if (const Error error = store.open(bookPath, QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly);
        error.isError())
        return error.text();
    QString address;
    SyncState state(store);
    if (const Error error = state.url(&address); error.isError())
        return error.text();
    // With no remembered calendar address there is nothing to sync, and the empty message counts
    // as success with no change.
    if (address.isEmpty())
        return {};
    const QUrl collection(address);
    // A non-empty reason from refusal becomes the failure message, and no connection is made.
    if (QString refused = CalDavClient::refusal(collection); !refused.isEmpty())
        return refused;
    CalDavClient client(collection);
    Synchronizer synchronizer(store, client, {});
    SyncSummary summary;
    // The summary is read even when run fails, so a partial sync that wrote to the book still
    // makes the window reload, and a busy book is reported as success.
    const QString error = synchronizer.run(&summary);
    *bookChanged = summary.bookChanged();
    // Another program is syncing the same book: nothing to tell.
    return summary.busy ? QString() : error;
}

} // namespace

BackgroundSync::BackgroundSync(const QString &bookPath, QObject *parent)
    : QObject(parent)
    , m_bookPath(bookPath)
{
}

BackgroundSync::~BackgroundSync()
{
    // Destruction waits for a running sync to end, which holds the owner's thread for as long as
    // that sync lasts.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void BackgroundSync::start()
{
    if (m_thread) {
        m_again = true;
        return;
    }
    const QString bookPath = m_bookPath;
    // The path is copied into the lambda, so the worker reads its own copy instead of a member of
    // an object that lives on another thread.
    m_thread = QThread::create([this, bookPath] {
        bool changed = false;
        const QString message = syncOnce(bookPath, &changed);
        // Queued to this object's thread, so ended runs in the owner's event loop and not on the
        // worker.
        QMetaObject::invokeMethod(
            this, [this, changed, message] { ended(changed, message); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void BackgroundSync::ended(bool bookChanged, const QString &message)
{
    // Posting this call is the worker's last step, so wait returns almost at once.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    if (message.isEmpty())
        emit finished(bookChanged);
    else
        emit failed(message);
    if (m_again) {
        m_again = false;
        start();
    }
}

} // namespace tivra
