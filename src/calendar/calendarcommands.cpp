/*
 * Runs the export and import commands, turning their outcome into an exit code and Italian
 * messages. Export opens the book read-only when it exists and sends writeCalendar's bytes either
 * to a QSaveFile or to out. Import opens the file, then the book, and hands both to
 * importCalendar. Warnings and notices go to err, with a progress line only when err is a terminal
 * and the job is large. Failures print on err and return 1; success prints counts on out and
 * returns 0.
 */
#include "calendar/calendarcommands.h"

#include "calendar/calendarexport.h"
#include "calendar/calendarimport.h"
#include "calendar/eventmapping.h"
#include "data/store.h"

#include "data/error.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <memory>

#include <unistd.h>

namespace tivra {

namespace {

const QString kTable = QStringLiteral("Appunti");

// Progress is shown only to a person watching a terminal, and only when
// there is enough to wait for.
constexpr qint64 kProgressEntries = 50'000;
// Export measures its job in rows of the book and import in bytes of the file, each against one of
// these two limits.
constexpr qint64 kProgressBytes = 8 * 1024 * 1024;

// Only a QFile-backed stream with an open descriptor that isatty accepts counts, so a redirected
// err or a stream over a string shows no progress.
bool isTerminal(QTextStream &stream)
{
    const auto *file = qobject_cast<QFile *>(stream.device());
    return file && file->handle() >= 0 && ::isatty(file->handle());
}

} // namespace

int exportCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err)
{
    prepareLibical();
    const bool toOutput = file == QStringLiteral("-");
    std::unique_ptr<Store> store;
    // A missing book leaves store null, which writeCalendar treats as an empty book.
    if (QFileInfo::exists(bookPath)) {
        store = std::make_unique<Store>();
        if (const Error error = store->open(bookPath, kTable, Store::OpenMode::ReadOnly); error.isError()) {
            err << error.text() << Qt::endl;
            return 1;
        }
    }
    // canonicalFilePath is empty for a path that does not exist, so only an existing file
    // resolving to the book itself is refused.
    if (!toOutput && QFileInfo::exists(bookPath)
        && QFileInfo(file).canonicalFilePath() == QFileInfo(bookPath).canonicalFilePath()) {
        err << QStringLiteral("Il file %1 è l'archivio stesso: il calendario va scritto in un altro file.")
                   .arg(QDir::toNativeSeparators(file))
            << Qt::endl;
        return 1;
    }
    // QSaveFile replaces file only on commit, so any failure leaves an existing file as it was;
    // with "-" it is never opened.
    QSaveFile target(file);
    if (!toOutput && !target.open(QIODevice::WriteOnly)) {
        err << QStringLiteral("Impossibile scrivere il file %1: %2.")
                   .arg(QDir::toNativeSeparators(file), target.errorString())
            << Qt::endl;
        return 1;
    }
    // A short write or a failed stream returns false, which writeCalendar reports as its write
    // error.
    const auto write = [&](const QByteArray &bytes) {
        if (!toOutput)
            return target.write(bytes) == bytes.size();
        out << QString::fromUtf8(bytes);
        return out.status() == QTextStream::Ok;
    };

    ExportOptions options;
    options.warning = [&err](const QString &text) { err << QStringLiteral("Attenzione: ") << text << Qt::endl; };
    bool showing = false;
    if (store && isTerminal(err)) {
        options.progress = [&err, &showing](qint64 done, qint64 total) {
            // Below kProgressEntries rows nothing is drawn, so showing stays false and no closing
            // newline follows.
            if (total < kProgressEntries)
                return;
            err << QStringLiteral("\rEsportate %1 scadenze su %2...").arg(done).arg(total) << Qt::flush;
            showing = true;
        };
    }
    qint64 events = 0;
    QString error = writeCalendar(store.get(), write, options, &events);
    if (showing)
        err << Qt::endl;
    if (error.isEmpty() && toOutput)
        out.flush();
    if (error.isEmpty() && !toOutput && !target.commit())
        error = QStringLiteral("Impossibile scrivere il file %1: %2.")
                    .arg(QDir::toNativeSeparators(file), target.errorString());
    if (!error.isEmpty()) {
        err << error << QStringLiteral(" Il calendario non è stato esportato.") << Qt::endl;
        return 1;
    }
    if (!toOutput)
        out << QStringLiteral("Esportate %1 scadenze in %2.").arg(events).arg(QDir::toNativeSeparators(file))
            << Qt::endl;
    return 0;
}

int importCommand(const QString &bookPath, const QString &file, QTextStream &out, QTextStream &err)
{
    prepareLibical();
    const QString shown = QDir::toNativeSeparators(file);
    const QString nothing = QStringLiteral(" Nessuna scadenza importata.");
    QFile source(file);
    if (QFileInfo(file).isDir()) {
        err << QStringLiteral("%1 è una cartella, non un file iCalendar.").arg(shown) << nothing << Qt::endl;
        return 1;
    }
    if (!source.open(QIODevice::ReadOnly)) {
        err << (QFileInfo::exists(file)
                    ? QStringLiteral("Impossibile leggere il file %1: %2.").arg(shown, source.errorString())
                    : QStringLiteral("Il file %1 non esiste.").arg(shown))
            << nothing << Qt::endl;
        return 1;
    }
    // The file is opened before the book so a bad path is reported without touching the book;
    // ExistingOnly refuses a missing book instead of creating one.
    Store store;
    if (const Error error = store.open(bookPath, kTable, Store::OpenMode::ExistingOnly); error.isError()) {
        err << error.text() << nothing << Qt::endl;
        return 1;
    }

    ImportOptions options;
    options.notice = [&err](const QString &text) { err << text << Qt::endl; };
    bool showing = false;
    const qint64 size = source.size();
    if (isTerminal(err) && size >= kProgressBytes) {
        qint64 shownPercent = -1;
        // shownPercent lives inside the mutable lambda, so a line is drawn only when the whole
        // percentage changes: for a 10 MiB file, 5 MiB and 5.05 MiB read both give 50 and print
        // once.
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
    if (showing)
        err << Qt::endl;
    if (!error.isEmpty()) {
        err << error << nothing << Qt::endl;
        return 1;
    }
    out << QStringLiteral("Scadenze importate: %1").arg(summary.imported) << Qt::endl
        << QStringLiteral("Componenti scartati: %1").arg(summary.skipped) << Qt::endl
        << QStringLiteral("Testi accorciati: %1").arg(summary.cut) << Qt::endl
        << QStringLiteral("Già presenti: %1").arg(summary.present) << Qt::endl;
    return 0;
}

} // namespace tivra
