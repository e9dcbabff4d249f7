/*
 * Imports an iCalendar file into the book of the data folder, or hands an Access book to the
 * legacy importer. importCommand checks the source, makes the book's folder and book when missing,
 * and opens the store; importCalendarFile then runs importCalendar and prints its counts. Every
 * failure path here writes an Italian message to err ending with kNothing and returns 1.
 */
#include "cli/importcommand.h"

#include "calendar/calendarimport.h"
#include "calendar/legacybook.h"
#include "cli/commandline.h"
#include "cli/commands.h"
#include "cli/legacycommand.h"
#include "cli/terminal.h"
#include "data/datafolder.h"
#include "data/error.h"
#include "data/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace tivra {

namespace {

// Progress is shown only to a person watching a terminal, and only for a
// file large enough to wait for.
constexpr qint64 kProgressBytes = 8 * 1024 * 1024;

// Appended to each failure message, since a failed import adds nothing to the book.
const QString kNothing = QStringLiteral(" Nessuna scadenza importata.");

// Reads an iCalendar file into the book and prints what came of it.
int importCalendarFile(Store &store, QFile &source, const QString &shown, QTextStream &out, QTextStream &err)
{
    ImportOptions options;
    options.notice = [&err](const QString &text) { err << text << Qt::endl; };
    bool showing = false;
    const qint64 size = source.size();
    // Inside this branch size is at least kProgressBytes, so the division in the callback never
    // sees zero.
    if (isTerminal(err) && size >= kProgressBytes) {
        qint64 shownPercent = -1;
        // Mutable, so shownPercent, captured by value, remembers the last percent printed and a
        // line is written only when the whole percent changes. For a 10 MiB file with 5 MiB read:
        // 5242880 * 100 / 10485760 = 50.
        options.progress = [&err, &showing, size, shownPercent](qint64 read) mutable {
            const qint64 percent = read * 100 / size;
            if (percent == shownPercent)
                return;
            shownPercent = percent;
            err << QStringLiteral("\rLettura del calendario: %1%").arg(percent) << Qt::flush;
            showing = true;
        };
    }
    ImportSummary summary;
    const QString error = importCalendar(store, &source, shown, options, &summary);
    // Ends the carriage-return progress line before any further message.
    if (showing)
        err << Qt::endl;
    if (!error.isEmpty()) {
        err << error << kNothing << Qt::endl;
        return 1;
    }
    // These five counts are printed even when zero; the Windows-1252 count only when some text was
    // recoded.
    out << QStringLiteral("Scadenze importate: %1").arg(summary.imported) << Qt::endl
        << QStringLiteral("Componenti scartati: %1").arg(summary.skipped) << Qt::endl
        << QStringLiteral("Testi accorciati: %1").arg(summary.cut) << Qt::endl
        << QStringLiteral("Già presenti: %1").arg(summary.present) << Qt::endl
        << QStringLiteral("Versioni superate: %1").arg(summary.superseded) << Qt::endl;
    if (summary.recoded)
        out << QStringLiteral("Testi letti come Windows-1252: %1").arg(summary.recoded) << Qt::endl;
    return 0;
}

} // namespace

int importCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err)
{
    const QString shown = QDir::toNativeSeparators(file);
    QFile source(file);
    // A folder gets its own message instead of a read error.
    if (QFileInfo(file).isDir()) {
        err << QStringLiteral("%1 è una cartella, non un file iCalendar.").arg(shown) << kNothing << Qt::endl;
        return 1;
    }
    if (!source.open(QIODevice::ReadOnly)) {
        // The system's error text is shown only for a file that exists; a missing one gets a plain
        // not-found message.
        err << (QFileInfo::exists(file)
                    ? QStringLiteral("Impossibile leggere il file %1: %2.").arg(shown, source.errorString())
                    : QStringLiteral("Il file %1 non esiste.").arg(shown))
            << kNothing << Qt::endl;
        return 1;
    }
    // A missing book is made as the window makes it on its first start.
    const QFileInfo book(bookPath);
    // A dangling symbolic link counts as present, so the store is asked to open it as an existing
    // book rather than create one.
    const bool missing = !book.exists() && !book.isSymLink();
    // mkpath also returns true when the folder already exists, so only a real failure stops here.
    if (missing && !QDir().mkpath(book.absolutePath())) {
        err << QStringLiteral("Impossibile creare la cartella dei dati %1.")
                   .arg(QDir::toNativeSeparators(book.absolutePath()))
            << kNothing << Qt::endl;
        return 1;
    }
    Store store;
    // CreateIfMissing only when the book was absent at the check above, so an existing book is
    // opened only as existing.
    if (const Error error = store.open(bookPath, QString::fromLatin1(kTableName),
                                       missing ? Store::OpenMode::CreateIfMissing : Store::OpenMode::ExistingOnly);
        error.isError()) {
        err << error.text() << kNothing << Qt::endl;
        return 1;
    }
    return importCalendarFile(store, source, shown, out, err);
}

int runImport(const CommandLine &line, const CommandEnvironment &environment)
{
    // The file's first bytes, not its name, pick its reader.
    if (isAccessFile(line.file))
        return legacyImportOption(line.file, environment);
    // Any file not recognised as an Access book goes to the iCalendar import into the data
    // folder's book.
    return importCommand(databaseFile(environment.dataFolder), line.file, *environment.out, *environment.err);
}

} // namespace tivra
