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
    if (!book.exists() && !book.isSymLink())
        return {};
    Store store;
    if (Error error = store.open(path, QStringLiteral("Appunti"), Store::OpenMode::ReadOnly); error.isError())
        return error;
    return visitOccurrences(store, first, last, visit);
}

namespace {

// The lines of one day come one after another: its date is written once.
const QString &linePrefix(const QDate &day)
{
    thread_local QDate shown;
    thread_local QString prefix;
    if (day != shown || prefix.isEmpty()) {
        shown = day;
        prefix = dateText(day) + QStringLiteral("  ");
    }
    return prefix;
}

} // namespace

QString occurrenceLine(const Occurrence &occurrence)
{
    const QString &note = occurrence.entry.note;
    QString line = linePrefix(occurrence.day);
    line.reserve(line.size() + note.size());
    for (const QChar c : note) {
        const bool breaks
            = c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        line += breaks ? QLatin1Char(' ') : c;
    }
    return line;
}

QString nothingDueLine(const QDate &first, const QDate &last)
{
    if (first == last)
        return QStringLiteral("Nessuna scadenza oggi, %1.").arg(dateText(first));
    return QStringLiteral("Nessuna scadenza dal %1 al %2.").arg(dateText(first), dateText(last));
}

} // namespace tivra
