/*
 * Shows one desktop notification over D-Bus and waits for what becomes of it. send asks for the
 * service's capabilities, subscribes to its ActionInvoked and NotificationClosed signals, then
 * calls Notify and keeps the returned id. waitForAction runs a local event loop until finish
 * records an outcome or the time runs out. The slots compare ids, so signals about other
 * notifications are ignored, and finish keeps only the first outcome.
 */
#include "cli/notifier.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

namespace tivra {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Key of the visible Apri button; kDefaultAction is the key for clicking the notification itself,
// and both count as Opened.
const QString kOpenAction = QStringLiteral("apri");
const QString kDefaultAction = QStringLiteral("default");
// Long enough for a service started on demand by the bus.
constexpr int kCallTimeoutMs = 10000;

} // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

bool DesktopNotifier::send(const QString &summary, const QString &body)
{
    // A disconnected bus, a call that fails or times out, and an empty reply all return false, as
    // when no service answers.
    if (!m_bus.isConnected())
        return false;
    const QDBusMessage capabilities
        = m_bus.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")),
                     QDBus::Block, kCallTimeoutMs);
    if (capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty())
        return false;
    const QStringList features = capabilities.arguments().constFirst().toStringList();
    // Without the actions capability waitForAction returns Closed at once, since no Apri can be
    // chosen.
    m_hasActions = features.contains(QStringLiteral("actions"));
    // A service that reads markup would take a "<" or "&" of a note for a tag.
    const QString shownBody = features.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;

    // Listen before sending, so that an answer given at once is not missed.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));

    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.tivra.tivra"));
    // Urgency 1 is the normal level of the notification specification, which wants the value as a
    // byte, hence uchar.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    // Notify's arguments in order: application name, replaced id 0 for a new notification, icon,
    // summary, body, action key and label pairs, hints, and expire timeout -1 for the server's
    // default.
    notify << QStringLiteral("Tivra") << uint(0) << QStringLiteral("io.github.tivra.tivra") << summary << shownBody
           << QStringList{kDefaultAction, QStringLiteral("Apri"), kOpenAction, QStringLiteral("Apri")} << hints
           << int(-1);
    const QDBusMessage reply = m_bus.call(notify, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // toUInt gives 0 when the reply holds no number, and waitForAction then returns Closed at
    // once.
    m_id = reply.arguments().constFirst().toUInt();
    return true;
}

DesktopNotifier::Outcome DesktopNotifier::waitForAction(int timeoutMs)
{
    if (!m_hasActions || m_id == 0)
        return Outcome::Closed;
    // An outcome already recorded is returned without entering the loop.
    if (m_finished)
        return m_outcome;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Watches the service itself, so a service that quits without sending NotificationClosed ends
    // the wait as Closed rather than after the full timeout.
    QDBusServiceWatcher watcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { finish(Outcome::Closed); });
    // finished quits the loop whichever of the two slots or the watcher caused it.
    connect(this, &DesktopNotifier::finished, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    loop.exec();
    // m_finished tells a recorded outcome from the timer's quit.
    return m_finished ? m_outcome : Outcome::TimedOut;
}

void DesktopNotifier::onActionInvoked(uint id, const QString &key)
{
    if (id == m_id && (key == kOpenAction || key == kDefaultAction))
        finish(Outcome::Opened);
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    if (id == m_id)
        finish(Outcome::Closed);
}

void DesktopNotifier::finish(Outcome outcome)
{
    // Keeps the first outcome, so a NotificationClosed arriving after an ActionInvoked does not
    // turn Opened into Closed.
    if (m_finished)
        return;
    m_finished = true;
    m_outcome = outcome;
    Q_EMIT finished();
}

} // namespace tivra
