/*
 * Builds the WindowEnvironment used outside tests: the default data folder, a clock read afresh at
 * each call, and modal message boxes for questions, errors and information.
 */
#include "window/environment.h"

#include "data/datafolder.h"

#include <QMessageBox>

namespace tivra {

WindowEnvironment defaultEnvironment()
{
    WindowEnvironment environment;
    environment.dataFolder = defaultDataFolder();
    environment.today = [] { return QDate::currentDate(); };
    environment.confirm = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
        // Cancel is both the default and the Escape button, so Enter or Esc alone never confirms;
        // only a press on OK returns true.
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    };
    environment.showError = [](QWidget *parent, const QString &text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tivra"), text, QMessageBox::Ok, parent);
        box.exec();
    };
    environment.inform = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box.exec();
    };
    return environment;
}

} // namespace tivra
