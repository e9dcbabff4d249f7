#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

// A notification service on a private bus, serving from a thread of its own
// so that the program under test can wait on it from the main thread. It
// records what it was sent and answers each notification as told.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Answer { Invoke, InvokeDefault, Close, Ignore };

    struct Sent {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotifications(const QString &address, const QStringList &capabilities, Answer answer);
    ~FakeNotifications() override;

    bool isRegistered() const { return m_registered; }
    QList<Sent> sent() const;

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion);

private:
    void answer(uint id);
    void emitSignal(const QString &name, const QVariantList &arguments);

    QString m_connectionName;
    QStringList m_capabilities;
    Answer m_answer;
    bool m_registered = false;
    QThread m_thread;
    mutable QMutex m_mutex;
    QList<Sent> m_sent;
};
