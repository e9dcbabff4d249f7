/*
 * Gets the program ready and opens its window. prepareApplication sets the names, icon, style,
 * Italian locale and Qt translations. runWindow then claims the book on the session bus; only when
 * no other window takes over does it offer to import the older program's book, load the book, show
 * the window and keep a sync scheduler running for as long as the event loop runs. The search for
 * the legacy book takes its directory listing as a function, so the case-insensitive lookup can
 * run without a real file system.
 */
#include "app/startup.h"

#include "app/singlewindow.h"
#include "app/syncscheduler.h"
#include "calendar/legacyimport.h"
#include "cli/reminderstate.h"
#include "data/datafolder.h"
#include "window/environment.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDate>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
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
        // Answering 0 to this one hint removes icons from dialog button boxes; every other hint
        // goes to the base style.
        if (hint == QStyle::SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Kept in the state folder once the user has said No to the offer.
const QString kDeclinedFile = QStringLiteral("vecchio-archivio-rifiutato");

// The entry of folder named name whatever its case, the exact spelling first.
QString matching(const QString &folder, const QString &name,
                 const std::function<QStringList(const QString &folder)> &entries)
{
    // The folder is listed once. An exact match wins over a case-insensitive one, so with both
    // tivra.mdb and TIVRA.MDB present the exact spelling is taken; the result is empty when
    // entries gives no match.
    const QStringList names = entries(folder);
    if (names.contains(name))
        return folder + QLatin1Char('/') + name;
    for (const QString &entry : names) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    return {};
}

} // namespace

QString findLegacyBook(const QString &winePrefix, const QString &home,
                       const std::function<QStringList(const QString &folder)> &entries)
{
    // A relative or empty winePrefix is ignored: winePrefix "wine" with home "/home/u" gives the
    // prefix "/home/u/.wine".
    QString prefix = QDir::isAbsolutePath(winePrefix) ? winePrefix : home + QStringLiteral("/.wine");
    prefix = QDir::cleanPath(prefix);
    QString path = prefix;
    // Each level continues from the spelling actually found, so a folder named Drive_C on disk is
    // the one listed for the next name.
    for (const QString &name : {QStringLiteral("drive_c"), QStringLiteral("DurirOvaru"), QStringLiteral("tivra.mdb")}) {
        path = matching(path, name, entries);
        if (path.isEmpty())
            return {};
    }
    return path;
}

FirstStart defaultFirstStart(const QString &dataFolder)
{
    FirstStart start;
    start.dataFolder = dataFolder;
    start.stateFolder = defaultStateFolder();
    // Hidden and System bring dotted and special names into the match; the entries . and .. are
    // left out.
    start.legacyBook = findLegacyBook(qEnvironmentVariable("WINEPREFIX"), QDir::homePath(), [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    });
    start.ask = [](const QString &text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tivra"), text, QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    };
    start.tell = [](const QString &text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tivra"), text, QMessageBox::Ok);
        box.exec();
    };
    return start;
}

void offerLegacyBook(const FirstStart &start)
{
    const QString book = databaseFile(absoluteFolder(start.dataFolder));
    const QString declined = QDir(start.stateFolder).filePath(kDeclinedFile);
    // The question is asked only when there is something to import, no book exists that the import
    // would replace, and no earlier No was remembered.
    if (start.legacyBook.isEmpty() || QFileInfo::exists(book) || QFileInfo::exists(declined))
        return;
    const QString question = QStringLiteral("Tivra ha trovato l'archivio del vecchio programma:\n%1\n\n"
                                            "Portare le sue scadenze nel nuovo archivio?")
                                 .arg(QDir::toNativeSeparators(start.legacyBook));
    if (!start.ask(question)) {
        QFile file(declined);
        // A No is remembered by writing the legacy path into the marker file, whose existence
        // alone is checked later; if any step fails the user is told, and the question comes back
        // at the next start.
        if (!QDir().mkpath(start.stateFolder) || !file.open(QIODevice::WriteOnly)
            || file.write(QFile::encodeName(start.legacyBook) + '\n') < 0 || !file.flush())
            start.tell(
                QStringLiteral("Impossibile ricordare la risposta in %1.").arg(QDir::toNativeSeparators(declined)));
        return;
    }
    LegacySummary summary;
    // A failed import does not stop start-up; the message tells how to retry later with --importa.
    if (const Error error = importLegacyBook(start.legacyBook, book, &summary); error.isError())
        start.tell(error.text()
                   + QStringLiteral(" Tivra parte senza le vecchie scadenze; per importarle più tardi: tivra "
                                    "--importa %1")
                         .arg(QDir::toNativeSeparators(start.legacyBook)));
    else
        start.tell(legacySummaryText(start.legacyBook, summary));
}

void prepareApplication(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Tivra"));
    QApplication::setApplicationVersion(QStringLiteral(TIVRA_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tivra"));

    QIcon icon;
    // Each size is given its own picture, so Qt hands out the drawn one for that size rather than
    // a scaled copy.
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tivra-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tivra.tivra"));
    QApplication::setStyle(new PlainButtonsStyle);

    // With Italian as the default locale, dates and numbers formatted through a default QLocale
    // follow Italian conventions.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));

    auto *translator = new QTranslator(&app);
    // When no Qt translation file is found the translator is not installed, and Qt's own texts
    // stay untranslated.
    if (translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    // The substitution is made only when the font is absent, so an installed MS Sans Serif is
    // still used.
    if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")))
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

int runWindow(QApplication &app, const QDate &day)
{
    prepareApplication(app);
    const WindowEnvironment environment = defaultEnvironment();
    MainWindow window(environment);
    // The claim comes before any import or load, so a second start on the same book leaves the
    // book alone and exits with 0.
    if (claimWindow(QDBusConnection::sessionBus(), environment.dataFolder, &window, day) == WindowClaim::HandedOver)
        return 0;
    offerLegacyBook(defaultFirstStart(environment.dataFolder));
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
