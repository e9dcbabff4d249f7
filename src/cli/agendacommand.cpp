/*
 * Prints the agenda from today through today plus the requested days, one line per occurrence. It
 * counts the lines so that an empty range still prints one line.
 */
#include "cli/agendacommand.h"

#include "cli/agenda.h"
#include "cli/commandline.h"
#include "cli/commands.h"
#include "data/error.h"

#include <QTextStream>

namespace tivra {

int runAgenda(const CommandLine &line, const CommandEnvironment &environment)
{
    const QDate first = environment.today();
    // With days 0 only today is read. First and last are both included, so days 7 covers eight
    // days.
    const QDate last = first.addDays(line.days);
    QTextStream &out = *environment.out;
    qint64 count = 0;
    const Error error
        = readOccurrences(environment.dataFolder, first, last, [&out, &count](const QDate &day, const Deadline &entry) {
              out << occurrenceLine({day, entry}) << '\n';
              ++count;
          });
    if (error.isError()) {
        *environment.err << error.text() << Qt::endl;
        return 1;
    }
    if (count == 0)
        out << nothingDueLine(first, last) << '\n';
    return finishOutput(environment);
}

} // namespace tivra
