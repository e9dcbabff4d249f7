/*
 * Writes the whole book as an iCalendar file or to standard output. The store is opened read-only
 * only when the book exists; otherwise writeCalendar gets a null store. Every byte goes through
 * one write callback that targets either a QSaveFile or the out stream, so an existing file is
 * replaced only at commit. Warnings and, on a terminal, progress for large books go to err.
 */
#include "cli/exportcommand.h"

#include "calendar/calendarexport.h"
#include "cli/commandline.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "data/datafolder.h"
#include "data/store.h"

#include "data/error.h"
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <memory>

namespace tivra {

namespace {

// Progress is shown only to a person watching a terminal, and only when
// there is enough to wait for.
constexpr qint64 kProgressEntries = 50'000;

} // namespace

int exportCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err)
{
    // A lone dash means standard output; the target file is then never opened.
    const bool toOutput = file == QStringLiteral("-");
    std::unique_ptr<Store> store;
    if (QFileInfo::exists(bookPath)) {
        store = std::make_unique<Store>();
        if (const Error error = store->open(bookPath, QString::fromLatin1(kTableName), Store::OpenMode::ReadOnly);
            error.isError()) {
            err << error.text() << Qt::endl;
            return 1;
        }
    }
    // Canonical paths resolve links and relative forms, so writing over the book under another
    // name is refused too; canonicalFilePath is empty for a file that does not exist yet, which
    // never matches.
    if (!toOutput && QFileInfo::exists(bookPath)
        && QFileInfo(file).canonicalFilePath() == QFileInfo(bookPath).canonicalFilePath()) {
        err << QStringLiteral("Il file %1 è l'archivio stesso: il calendario va scritto in un altro file.")
                   .arg(QDir::toNativeSeparators(file))
            << Qt::endl;
        return 1;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so any failure
    // below leaves an existing file as it was.
    QSaveFile target(file);
    if (!toOutput && !target.open(QIODevice::WriteOnly)) {
        err << QStringLiteral("Impossibile scrivere il file %1: %2.")
                   .arg(QDir::toNativeSeparators(file), target.errorString())
            << Qt::endl;
        return 1;
    }
    // Returns whether all bytes went out: false on a short file write, or when the stream's status
    // is no longer Ok.
    const auto write = [&](const QByteArray &bytes) {
        if (!toOutput)
            return target.write(bytes) == bytes.size();
        out << QString::fromUtf8(bytes);
        return out.status() == QTextStream::Ok;
    };

    ExportOptions options;
    options.warning = [&err](const QString &text) { err << QStringLiteral("Attenzione: ") << text << Qt::endl; };
    bool showing = false;
    // Without a store there is nothing to count, so no progress callback is set.
    if (store && isTerminal(err)) {
        options.progress = [&err, &showing](qint64 done, qint64 total) {
            // Below 50,000 entries in all nothing is printed, so small exports show no progress
            // line.
            if (total < kProgressEntries)
                return;
            err << QStringLiteral("\rEsportate %1 scadenze su %2...").arg(done).arg(total) << Qt::flush;
            showing = true;
        };
    }
    qint64 events = 0;
    QString error = writeCalendar(store.get(), write, options, &events);
    // Ends the carriage-return line the progress left, so the next message starts on a fresh line.
    if (showing)
        err << Qt::endl;
    if (error.isEmpty() && toOutput)
        out.flush();
    // commit runs only after a successful write; an uncommitted QSaveFile discards its temporary
    // file when destroyed.
    if (error.isEmpty() && !toOutput && !target.commit())
        error = QStringLiteral("Impossibile scrivere il file %1: %2.")
                    .arg(QDir::toNativeSeparators(file), target.errorString());
    if (!error.isEmpty()) {
        err << error << QStringLiteral(" Il calendario non è stato esportato.") << Qt::endl;
        return 1;
    }
    // Nothing is printed for standard output, so the calendar stays the only text on out.
    if (!toOutput)
        out << QStringLiteral("Esportate %1 scadenze in %2.").arg(events).arg(QDir::toNativeSeparators(file))
            << Qt::endl;
    return 0;
}

int runExport(const CommandLine &line, const CommandEnvironment &environment)
{
    return exportCommand(databaseFile(environment.dataFolder), line.file, *environment.out, *environment.err);
}

} // namespace tivra
