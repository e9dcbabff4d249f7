/*
 * Reads the occurrences of the data folder's book over a range of days, and turns them into the
 * lines the agenda prints.
 */
#include "cli/agenda.h"

#include "data/datafolder.h"
#include "data/store.h"

#include "data/error.h"
#include <QFileInfo>

namespace tivra {

Error readOccurrences(const QString &dataFolder, const QDate &first, const QDate &last, const OccurrenceVisitor &visit)
{
    const QString path = databaseFile(dataFolder);
    const QFileInfo book(path);
    // When nothing at all is at the path, this returns success with no visit. A dangling symlink
    // still goes on to open, so that failure is reported.
    if (!book.exists() && !book.isSymLink())
        return {};
    Store store;
    if (Error error = store.open(path, QStringLiteral("Appunti"), Store::OpenMode::ReadOnly); error.isError())
        return error;
    return visitOccurrences(store, first, last, visit);
}

QString occurrenceLine(const Occurrence &occurrence)
{
    QString note = occurrence.entry.note;
    // Each control character, line separator and paragraph separator becomes one space, so the
    // note keeps its length and prints on a single line.
    for (QChar &c : note) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return dateText(occurrence.day) + QStringLiteral("  ") + note;
}

QString nothingDueLine(const QDate &first, const QDate &last)
{
    if (first == last)
        return QStringLiteral("Nessuna scadenza oggi, %1.").arg(dateText(first));
    return QStringLiteral("Nessuna scadenza dal %1 al %2.").arg(dateText(first), dateText(last));
}

} // namespace tivra
