#pragma once

#include <QDate>
#include <QObject>
#include <QString>

class QDBusConnection;

namespace tivra {

class MainWindow;

// The session bus name held by the window open on the book of dataFolder:
// the same for every spelling of the folder's path, different for each book.
QString windowServiceName(const QString &dataFolder);

// What a window held on the bus answers to: a later start of Tivra on the
// same book asks it to come forward, and to pick a day if one was given.
class WindowHandover : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.tivra.tivra.Finestra")
public:
    explicit WindowHandover(MainWindow *window);

public Q_SLOTS:
    // day is "dd/mm/yyyy", or empty to keep the day shown.
    void Mostra(const QString &day);

private:
    MainWindow *m_window;
};

enum class WindowClaim {
    Claimed, // this process holds the book's name: it opens the window
    HandedOver, // a window on the book already runs and has taken over
    NoBus, // no session bus or no answer: it opens the window on its own
};

// Makes window the one window on the book of dataFolder, or hands day over to
// the window that already is.
WindowClaim claimWindow(QDBusConnection bus, const QString &dataFolder, MainWindow *window, const QDate &day);

} // namespace tivra
