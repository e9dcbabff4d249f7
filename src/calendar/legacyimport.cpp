/*
 * Brings the older program's Access file into the book in one transaction. importLegacyBook opens
 * the file with LegacyBook first, so a file that open refuses never touches the disk. It then
 * hashes the file and makes the book's folder if needed. appendRows opens or creates the book and,
 * inside one transaction, checks the hash against LegacyImports, inserts each row as stored while
 * counting nulls, and records the hash with the file name and row count before committing. On any
 * failure the transaction is rolled back, the summary is zeroed, and a book or folder made by this
 * call is removed.
 */
#include "calendar/legacyimport.h"

#include "calendar/legacybook.h"
#include "data/legacyimports.h"
#include "data/store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tivra {

namespace {

const QString kTable = QStringLiteral("Appunti");

// Hashes the whole file's bytes, so a renamed copy of a file imported before is still recognised,
// while any change to its content makes it a new file.
Error fileHash(const QString &path, QByteArray *sha256)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return Error(Error::Kind::File,
                     QStringLiteral("Impossibile leggere il file %1: %2.")
                         .arg(QDir::toNativeSeparators(path), file.errorString()));
    *sha256 = hash.result();
    return {};
}

// Appends the rows of legacy to the book at bookPath, which is made when missing.
Error appendRows(LegacyBook &legacy, const QString &legacyPath, const QByteArray &sha256, const QString &bookPath,
                 LegacySummary *summary)
{
    Store store;
    const Store::OpenMode mode
        = QFileInfo::exists(bookPath) ? Store::OpenMode::ExistingOnly : Store::OpenMode::CreateIfMissing;
    if (Error error = store.open(bookPath, kTable, mode); error.isError())
        return error;
    LegacyImports imports(store);
    if (Error error = store.begin(); error.isError())
        return error;
    bool found = false;
    // The lookup runs inside the same transaction as the inserts and the record that follows.
    Error error = imports.contains(sha256, &found);
    // A file seen before is not an error: the empty transaction is dropped and only
    // alreadyImported is set.
    if (!error.isError() && found) {
        store.rollback();
        summary->alreadyImported = true;
        return {};
    }
    if (!error.isError()) {
        error = legacy.read([&store, summary](const LegacyRow &row) {
            if (Error error = store.insertAsIs(row.note, row.date, row.key); error.isError())
                return error;
            ++summary->imported;
            summary->nullNotes += row.note.isNull();
            summary->nullDates += row.date.isNull();
            summary->nullKeys += row.key.isNull();
            return Error();
        });
    }
    // Written only after every row went in, so a failed read leaves no hash behind and the same
    // file can be tried again.
    if (!error.isError())
        error = imports.record(sha256, QFileInfo(legacyPath).fileName(), summary->imported);
    if (!error.isError())
        error = store.commit();
    if (error.isError())
        store.rollback();
    return error;
}

} // namespace

Error importLegacyBook(const QString &legacyPath, const QString &bookPath, LegacySummary *summary)
{
    *summary = LegacySummary();
    LegacyBook legacy;
    if (Error error = legacy.open(legacyPath); error.isError())
        return error;
    QByteArray sha256;
    if (Error error = fileHash(legacyPath, &sha256); error.isError())
        return error;

    // Taken before anything is made, so the cleanup below removes only what this call created;
    // rmdir removes a folder only when it is empty.
    const QString folder = QFileInfo(bookPath).absolutePath();
    const bool hadFolder = QFileInfo::exists(folder);
    const bool hadBook = QFileInfo::exists(bookPath);
    if (!hadFolder && !QDir().mkpath(folder))
        return Error(
            Error::Kind::File,
            QStringLiteral("Impossibile creare la cartella dell'archivio %1.").arg(QDir::toNativeSeparators(folder)));
    Error error = appendRows(legacy, legacyPath, sha256, bookPath, summary);
    if (error.isError()) {
        *summary = LegacySummary();
        // A file found damaged only while its rows were read leaves no empty
        // book behind where there was none.
        if (!hadBook)
            QFile::remove(bookPath);
        if (!hadFolder)
            QDir().rmdir(folder);
    }
    return error;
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
