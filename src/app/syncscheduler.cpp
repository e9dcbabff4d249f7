/*
 * Drives BackgroundSync from three triggers: once at start, a single-shot delay restarted by each
 * write to the book file, and a five-minute period. Results come back as signals: a sync that
 * changed the book makes the window reload its entries, and only the first failure is shown.
 * Nothing is watched or timed until start is called.
 */
#include "app/syncscheduler.h"

#include "calendar/backgroundsync.h"
#include "window/mainwindow.h"

#include <QFileSystemWatcher>
#include <QTimer>

namespace tivra {

SyncScheduler::SyncScheduler(MainWindow *window, const QString &bookPath,
                             std::function<void(QWidget *, const QString &)> showError, int delayMilliseconds)
    : QObject(window)
    , m_window(window)
    , m_bookPath(bookPath)
    , m_showError(std::move(showError))
    , m_sync(new BackgroundSync(bookPath, this))
    , m_watcher(new QFileSystemWatcher(this))
    , m_delay(new QTimer(this))
    , m_periodic(new QTimer(this))
{
    // Changes made on other devices arrive while the window stays open.
    constexpr int kPeriodMilliseconds = 5 * 60 * 1000;
    m_periodic->setInterval(kPeriodMilliseconds);
    connect(m_periodic, &QTimer::timeout, m_sync, &BackgroundSync::start);
    m_delay->setSingleShot(true);
    m_delay->setInterval(delayMilliseconds);
    connect(m_delay, &QTimer::timeout, m_sync, &BackgroundSync::start);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SyncScheduler::bookChanged);
    connect(m_sync, &BackgroundSync::finished, this, &SyncScheduler::synced);
    connect(m_sync, &BackgroundSync::failed, this, &SyncScheduler::failed);
}

SyncScheduler::~SyncScheduler() = default;

void SyncScheduler::start()
{
    m_watcher->addPath(m_bookPath);
    m_sync->start();
    m_periodic->start();
}

void SyncScheduler::bookChanged()
{
    // Any write counts, the sync's own included: a sync that changes nothing
    // writes nothing, so the round ends there.
    if (!m_watcher->files().contains(m_bookPath))
        m_watcher->addPath(m_bookPath);
    // Restarting the single-shot timer folds a burst of writes into one sync, by default 5 seconds
    // after the last one.
    m_delay->start();
}

void SyncScheduler::synced(bool changed)
{
    if (changed)
        m_window->reloadEntries();
}

void SyncScheduler::failed(const QString &message)
{
    // m_told is never reset, so every failure after the first in this session stays silent.
    if (m_told)
        return;
    m_told = true;
    m_showError(m_window,
                QStringLiteral("La sincronizzazione con il calendario non è riuscita: %1\n"
                               "Le scadenze restano nell'archivio; Tivra riproverà dopo la prossima modifica.")
                    .arg(message));
}

} // namespace tivra
