#include "calendar/backgroundsync.h"

#include "calendar/caldavclient.h"
#include "calendar/synchronizer.h"
#include "data/store.h"
#include "data/synclinks.h"

#include "data/error.h"
#include <QThread>
#include <QUrl>

namespace tivra {

namespace {

// One sync, on the calling thread. Returns an Italian message on failure.
QString syncOnce(const QString &bookPath, const std::atomic_bool *cancel, bool *bookChanged)
{
    *bookChanged = false;
    Store store;
    if (const Error error = store.open(bookPath, QStringLiteral("Appunti"), Store::OpenMode::ExistingOnly);
        error.isError())
        return error.text();
    QString address;
    SyncLinks links(store);
    if (const Error error = links.url(&address); error.isError())
        return error.text();
    if (address.isEmpty())
        return {};
    const QUrl collection(address);
    if (QString refused = CalDavClient::refusal(collection); !refused.isEmpty())
        return refused;
    CalDavClient client(collection);
    client.setCancelFlag(cancel);
    Synchronizer synchronizer(store, client, {});
    SyncSummary summary;
    const QString error = synchronizer.run(&summary);
    *bookChanged = summary.bookChanged();
    // Another program is syncing the same book, or the window is closing:
    // nothing to tell.
    return summary.busy || cancel->load() ? QString() : error;
}

} // namespace

BackgroundSync::BackgroundSync(const QString &bookPath, QObject *parent)
    : QObject(parent)
    , m_bookPath(bookPath)
{
}

BackgroundSync::~BackgroundSync()
{
    // A request under way ends at once; what was done stays done and the
    // rest waits for the next start.
    m_cancel = true;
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
    m_thread = QThread::create([this, bookPath] {
        bool changed = false;
        const QString message = syncOnce(bookPath, &m_cancel, &changed);
        QMetaObject::invokeMethod(
            this, [this, changed, message] { ended(changed, message); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void BackgroundSync::ended(bool bookChanged, const QString &message)
{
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
