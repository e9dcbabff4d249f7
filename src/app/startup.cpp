#include "app/startup.h"

#include "app/singlewindow.h"
#include "app/syncscheduler.h"
#include "data/datafolder.h"
#include "window/environment.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDate>
#include <QDBusConnection>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QSize>
#include <QTranslator>

namespace tivra {

namespace {

// Buttons of message boxes show their text alone, without icons.
class PlainButtonsStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void prepareApplication(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Tivra"));
    QApplication::setApplicationVersion(QStringLiteral(TIVRA_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tivra"));

    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tivra-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tivra.tivra"));
    QApplication::setStyle(new PlainButtonsStyle);

    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));

    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")))
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

int runWindow(QApplication &app, const QDate &day)
{
    prepareApplication(app);
    const WindowEnvironment environment = defaultEnvironment();
    MainWindow window(environment);
    if (claimWindow(QDBusConnection::sessionBus(), environment.dataFolder, &window, day) == WindowClaim::HandedOver)
        return 0;
    if (!window.load())
        return 1;
    if (day.isValid())
        window.showDay(day);
    window.show();
    // With a calendar address remembered, the book is kept in step with it.
    SyncScheduler sync(&window, databaseFile(environment.dataFolder), environment.showError);
    sync.start();
    return app.exec();
}

} // namespace tivra
