#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

namespace tivra {

// Syncs a book with its remembered calendar on a thread and a database
// connection of its own, so the window never waits for the network. A book
// with no calendar remembered is left alone.
class BackgroundSync : public QObject {
    Q_OBJECT
public:
    explicit BackgroundSync(const QString &bookPath, QObject *parent = nullptr);
    // Cancels a sync under way between or during requests, and waits for it.
    ~BackgroundSync() override;

    // Starts a sync; asked while one runs, another follows it.
    void start();
    bool isRunning() const { return m_thread != nullptr; }

signals:
    // A sync ended; bookChanged when it added, changed or deleted entries.
    void finished(bool bookChanged);
    // A sync stopped, with the Italian reason.
    void failed(const QString &message);

private:
    void ended(bool bookChanged, const QString &message);

    QString m_bookPath;
    QThread *m_thread = nullptr;
    bool m_again = false;
    std::atomic_bool m_cancel = false;
};

} // namespace tivra
