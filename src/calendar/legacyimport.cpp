#include "calendar/legacyimport.h"

#include "calendar/legacybook.h"
#include "data/legacyimports.h"
#include "data/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

namespace tivra {

namespace {

const QString kTable = QStringLiteral("Appunti");

Failure fileHash(const QString &path, QByteArray *sha256)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return Failure(QStringLiteral("Impossibile leggere il file %1: %2.")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    *sha256 = hash.result();
    return {};
}

Failure failed(const QSqlError &error)
{
    return Failure(error.text());
}

// Appends the rows of legacy to the book at bookPath, which is made when missing.
Failure appendRows(LegacyBook &legacy, const QString &legacyPath, const QByteArray &sha256, const QString &bookPath,
                   LegacySummary *summary)
{
    Store store;
    const Store::OpenMode mode
        = QFileInfo::exists(bookPath) ? Store::OpenMode::ExistingOnly : Store::OpenMode::CreateIfMissing;
    if (const QSqlError error = store.open(bookPath, kTable, mode); error.isValid())
        return failed(error);
    LegacyImports imports(store);
    if (const QSqlError error = store.begin(); error.isValid())
        return failed(error);
    bool found = false;
    QSqlError error = imports.contains(sha256, &found);
    if (!error.isValid() && found) {
        store.rollback();
        summary->alreadyImported = true;
        return {};
    }
    Failure failure;
    if (!error.isValid()) {
        failure = legacy.read([&store, summary](const LegacyRow &row) {
            if (const QSqlError error = store.insertAsIs(row.note, row.date, row.key); error.isValid())
                return failed(error);
            ++summary->imported;
            summary->nullNotes += row.note.isNull();
            summary->nullDates += row.date.isNull();
            summary->nullKeys += row.key.isNull();
            return Failure();
        });
    }
    if (!error.isValid() && !failure.isError())
        error = imports.record(sha256, QFileInfo(legacyPath).fileName(), summary->imported);
    if (!error.isValid() && !failure.isError())
        error = store.commit();
    if (error.isValid())
        failure = failed(error);
    if (failure.isError())
        store.rollback();
    return failure;
}

} // namespace

Failure importLegacyBook(const QString &legacyPath, const QString &bookPath, LegacySummary *summary)
{
    *summary = LegacySummary();
    LegacyBook legacy;
    if (Failure failure = legacy.open(legacyPath); failure.isError())
        return failure;
    QByteArray sha256;
    if (Failure failure = fileHash(legacyPath, &sha256); failure.isError())
        return failure;

    const QString folder = QFileInfo(bookPath).absolutePath();
    const bool hadFolder = QFileInfo::exists(folder);
    const bool hadBook = QFileInfo::exists(bookPath);
    if (!hadFolder && !QDir().mkpath(folder))
        return Failure(
            QStringLiteral("Impossibile creare la cartella dell'archivio %1.").arg(QDir::toNativeSeparators(folder)));
    Failure failure = appendRows(legacy, legacyPath, sha256, bookPath, summary);
    if (failure.isError()) {
        *summary = LegacySummary();
        // A file found damaged only while its rows were read leaves no empty
        // book behind where there was none.
        if (!hadBook)
            QFile::remove(bookPath);
        if (!hadFolder)
            QDir().rmdir(folder);
    }
    return failure;
}

QString legacySummaryText(const QString &legacyPath, const LegacySummary &summary)
{
    const QString shown = QDir::toNativeSeparators(legacyPath);
    if (summary.alreadyImported)
        return QStringLiteral("Il vecchio archivio %1 è già stato importato: nessuna scadenza aggiunta.").arg(shown);
    return QStringLiteral("Scadenze importate dal vecchio archivio %1: %2\n"
                          "Senza testo: %3\n"
                          "Senza data: %4\n"
                          "Senza chiave: %5")
        .arg(shown)
        .arg(summary.imported)
        .arg(summary.nullNotes)
        .arg(summary.nullDates)
        .arg(summary.nullKeys);
}

} // namespace tivra
