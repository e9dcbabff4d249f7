/*
 * Serves the freedesktop Notifications interface on a given bus address from a thread of its own,
 * so its slots can run while the test thread is blocked inside the program under test. The
 * constructor starts that thread, moves the object into it and registers under a connection name
 * unique to the instance. Notify records each call under the mutex, which sent() also takes from
 * the test thread, and schedules an answer that emits the signals chosen by m_answer. The
 * destructor undoes the registration and brings the object back before stopping the thread.
 */
#include "fakenotifications.h"

#include <QAtomicInt>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

namespace {
QAtomicInt connectionCounter;
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

// The counter gives each instance its own connection name, so one service can be made after
// another without reusing a named connection.
FakeNotifications::FakeNotifications(const QString &address, const QStringList &capabilities, Answer answer)
    : m_connectionName(QStringLiteral("fake-notifications-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_capabilities(capabilities)
    , m_answer(answer)
{
    m_thread.start();
    moveToThread(&m_thread);
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    // False when the bus cannot be reached or the service name is already held, for instance by an
    // instance not yet destroyed.
    m_registered = bus.isConnected() && bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
        && bus.registerService(kInterface);
}

FakeNotifications::~FakeNotifications()
{
    {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(kInterface);
        bus.unregisterObject(kPath);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    // Back to the thread that deletes it, before its own thread ends.
    QThread *home = QThread::currentThread();
    // moveToThread has to be called from the object's current thread, so it is queued into
    // m_thread and waited for. This would deadlock if the destructor ran in m_thread itself.
    QMetaObject::invokeMethod(
        this, [this, home] { moveToThread(home); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QList<FakeNotifications::Sent> FakeNotifications::sent() const
{
    QMutexLocker lock(&m_mutex);
    return m_sent;
}

QStringList FakeNotifications::GetCapabilities()
{
    return m_capabilities;
}

uint FakeNotifications::Notify(const QString &appName, uint, const QString &icon, const QString &summary,
                               const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    uint id = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_sent.append({appName, icon, summary, body, actions, hints});
        // Ids start at 41 and grow by one per recorded call: the third notification gets 43.
        id = uint(m_sent.size()) + 40;
    }
    // Answered once the reply has gone out, as a user's click would be.
    QTimer::singleShot(20, this, [this, id] { answer(id); });
    return id;
}

void FakeNotifications::CloseNotification(uint id)
{
    // Closes with reason 3, unlike the reason 2 that answer() sends.
    emitSignal(QStringLiteral("NotificationClosed"), {id, uint(3)});
}

QString FakeNotifications::GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
{
    vendor = QStringLiteral("tivra-test");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotifications::answer(uint id)
{
    switch (m_answer) {
    case Answer::Invoke:
        emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("apri")});
        emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)});
        break;
    case Answer::InvokeDefault:
        emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
        emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)});
        break;
    case Answer::Close:
        emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)});
        break;
    case Answer::Ignore:
        break;
    }
}

void FakeNotifications::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, name);
    message.setArguments(arguments);
    QDBusConnection(m_connectionName).send(message);
}
