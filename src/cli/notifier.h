#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace tivra {

// One desktop notification through org.freedesktop.Notifications, with an
// "Apri" action.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    enum class Outcome { Opened, Closed, TimedOut };

    // Shows summary and body; false when no notification service answers.
    bool send(const QString &summary, const QString &body);

    // Waits until "Apri" is chosen, the notification closes, the service goes
    // away or timeoutMs pass. Returns at once when the service shows no actions.
    Outcome waitForAction(int timeoutMs);

Q_SIGNALS:
    void finished();

private Q_SLOTS:
    // Connected by name, as QtDBus wants for the signals of a remote object.
    void onActionInvoked(uint id, const QString &key);
    void onNotificationClosed(uint id, uint reason);

private:
    void finish(Outcome outcome);

    QDBusConnection m_bus;
    uint m_id = 0;
    bool m_hasActions = false;
    bool m_finished = false;
    Outcome m_outcome = Outcome::TimedOut;
};

} // namespace tivra
