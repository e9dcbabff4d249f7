#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QWidget;

namespace tivra {

// What the window takes from outside: where the book lives, what day it is,
// and how it asks and tells the user. Tests replace each of them.
struct WindowEnvironment {
    QString dataFolder;
    std::function<QDate()> today;
    // Asks an OK/Cancel question with Cancel as the default; true on OK.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirm;
    // Tells the user that something failed.
    std::function<void(QWidget *parent, const QString &text)> showError;
    // Shows a piece of information, such as the list of keys.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> inform;
    // How often, while the window is shown, it looks whether another program
    // changed the book.
    int changeCheckMilliseconds = 3000;
};

// The real data folder, the system clock and real message boxes.
WindowEnvironment defaultEnvironment();

} // namespace tivra
