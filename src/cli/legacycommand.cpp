/*
 * Runs --importa for an Access book into the data folder's book, passing both paths as absolute
 * ones; on failure it prints the error with the closing sentence the iCalendar import uses and
 * returns 1.
 */
#include "cli/legacycommand.h"

#include "calendar/legacyimport.h"
#include "cli/commands.h"
#include "data/datafolder.h"

#include <QFileInfo>
#include <QTextStream>

namespace tivra {

int legacyImportOption(const QString &file, const CommandEnvironment &environment)
{
    LegacySummary summary;
    const QString book = databaseFile(absoluteFolder(environment.dataFolder));
    if (const Error error = importLegacyBook(QFileInfo(file).absoluteFilePath(), book, &summary); error.isError()) {
        *environment.err << error.text() << QStringLiteral(" Nessuna scadenza importata.") << Qt::endl;
        return 1;
    }
    *environment.out << legacySummaryText(file, summary) << Qt::endl;
    return 0;
}

} // namespace tivra
