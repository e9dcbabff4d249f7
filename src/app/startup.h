#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QDate;

namespace tivra {

// Where the older program kept its book under Wine:
// PREFIX/drive_c/DurirOvaru/tivra.mdb, PREFIX being winePrefix when it is an
// absolute path and home/.wine otherwise (unset, empty or relative). The
// names below the prefix match whatever their case; entries lists the names
// a folder holds. Empty when there is no such file.
QString findLegacyBook(const QString &winePrefix, const QString &home,
                       const std::function<QStringList(const QString &folder)> &entries);

// What the offer at first start takes from outside; tests replace each of them.
struct FirstStart {
    QString dataFolder;
    QString stateFolder; // where a "No" is remembered
    QString legacyBook; // the older program's book found, or empty
    // Asks a Sì/No question with Sì as the default; true on Sì.
    std::function<bool(const QString &text)> ask;
    // Tells the outcome: the summary of the import, or why it failed.
    std::function<void(const QString &text)> tell;
};

// The real folders, the book found under $WINEPREFIX or ~/.wine, and real
// message boxes.
FirstStart defaultFirstStart(const QString &dataFolder);

// With no book in the data folder yet and the older program's book found,
// asks once whether to bring it along: Sì imports it into a new book, No is
// remembered and never asked again.
void offerLegacyBook(const FirstStart &start);

// Names the program, loads Qt's Italian translations and stands a close
// sans-serif font in for "MS Sans Serif" when it is missing.
void prepareApplication(QApplication &app);

// Opens the window on the book, on day when it is valid, or hands over to the
// window already open on the same book. Returns the exit code.
int runWindow(QApplication &app, const QDate &day);

} // namespace tivra
