/*
 * Keeps one window per book across processes by way of the D-Bus session bus. claimWindow first
 * exports a WindowHandover object at a fixed path, then tries to own a bus name derived from the
 * book's folder. If another process already owns that name, this process withdraws its object and
 * calls Mostra on the owner with the day, so the existing window comes forward instead of a second
 * one opening.
 */
#include "app/singlewindow.h"

#include "data/deadline.h"
#include "window/mainwindow.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

namespace tivra {

namespace {

const QString kPath = QStringLiteral("/io/github/tivra/tivra/Finestra");
const QString kInterface = QStringLiteral("io.github.tivra.tivra.Finestra");
constexpr int kHandoverTimeoutMs = 5000;

} // namespace

QString windowServiceName(const QString &dataFolder)
{
    const QFileInfo folder(dataFolder);
    // A folder that does not exist yet has no canonical path; the cleaned absolute path stands in,
    // so the name is still the same for each start on it.
    QString path = folder.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(folder.absoluteFilePath());
    // Only the first 24 hex digits of the SHA-256 are kept, and they follow a fixed prefix, so the
    // name element never begins with a digit.
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("io.github.tivra.tivra.Libro_") + QString::fromLatin1(hash);
}

WindowHandover::WindowHandover(MainWindow *window)
    : QObject(window)
    , m_window(window)
{
}

void WindowHandover::Mostra(const QString &day)
{
    if (const auto picked = parseDateText(day))
        m_window->showDay(*picked);
    m_window->show();
    // Clears only the minimized bit, so a maximized or full-screen window stays that way.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}

WindowClaim claimWindow(QDBusConnection bus, const QString &dataFolder, MainWindow *window, const QDate &day)
{
    if (!bus.isConnected() || !bus.interface())
        return WindowClaim::NoBus;
    // The object is there before the name, so that whoever finds the name
    // finds the object too.
    auto *handover = new WindowHandover(window);
    if (!bus.registerObject(kPath, handover, QDBusConnection::ExportAllSlots)) {
        delete handover;
        return WindowClaim::NoBus;
    }
    const QString name = windowServiceName(dataFolder);
    // DontQueueService makes a second claimant fail at once instead of waiting in line, and
    // DontAllowReplacement keeps a later process from taking the name away.
    const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return WindowClaim::Claimed;

    // The name belongs to another process, so the exported object is withdrawn and this process
    // does not answer for a book it does not hold.
    bus.unregisterObject(kPath);
    delete handover;
    QDBusMessage show = QDBusMessage::createMethodCall(name, kPath, kInterface, QStringLiteral("Mostra"));
    // An invalid day is sent as an empty string, which Mostra takes as keeping the day already
    // shown.
    show << (day.isValid() ? dateText(day) : QString());
    const QDBusMessage answer = bus.call(show, QDBus::Block, kHandoverTimeoutMs);
    // An error reply, or no reply within 5 seconds, counts as NoBus, so the caller opens a window
    // of its own.
    return answer.type() == QDBusMessage::ReplyMessage ? WindowClaim::HandedOver : WindowClaim::NoBus;
}

} // namespace tivra
