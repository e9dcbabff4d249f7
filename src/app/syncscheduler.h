#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QTimer;
class QWidget;

namespace tivra {

class BackgroundSync;
class MainWindow;

// Keeps the window's book in step with its remembered calendar: a sync at
// start, a few seconds after the book last changed and every few minutes, on
// a thread of its own; the list is read again when a sync brought changes, and the first
// failure of the session is told to the user.
class SyncScheduler : public QObject {
    Q_OBJECT
public:
    SyncScheduler(MainWindow *window, const QString &bookPath,
                  std::function<void(QWidget *, const QString &)> showError, int delayMilliseconds = 5000);
    ~SyncScheduler() override;

    void start();

private:
    void bookChanged();
    void synced(bool changed);
    void failed(const QString &message);

    MainWindow *m_window;
    QString m_bookPath;
    std::function<void(QWidget *, const QString &)> m_showError;
    BackgroundSync *m_sync;
    QFileSystemWatcher *m_watcher;
    QTimer *m_delay;
    QTimer *m_periodic;
    bool m_told = false;
};

} // namespace tivra
