#include "cli/reminderscommand.h"

#include "cli/agenda.h"
#include "cli/commandline.h"
#include "cli/commands.h"
#include "cli/notifier.h"
#include "cli/reminderstate.h"
#include "data/error.h"

#include <QDBusConnection>
#include <QTextStream>

namespace tivra {

namespace {

// What a notification tells: how many, the first lines, the earliest day.
struct Notice {
    qint64 count = 0;
    QDate earliest;
    QStringList lines;
};

QString summaryFor(qint64 count)
{
    return count == 1 ? QStringLiteral("Tivra: 1 scadenza") : QStringLiteral("Tivra: %1 scadenze").arg(count);
}

// The lines of the notification's body, the first ones when there are many.
QString bodyFor(const Notice &notice)
{
    QStringList lines = notice.lines;
    if (notice.count > kMaxNotificationLines)
        lines << QStringLiteral("… e altre %1 (tivra --agenda)").arg(notice.count - kMaxNotificationLines);
    return lines.join(QLatin1Char('\n'));
}

// The login entry and the morning timer both run the reminders: the day's
// notice is given once, and a later run that day only says so.
int alreadyNoticed(const CommandEnvironment &environment)
{
    *environment.out << QStringLiteral("L'avviso di oggi è già stato dato; tivra --agenda elenca le scadenze.") << '\n';
    return finishOutput(environment);
}

} // namespace

int runReminders(const CommandLine &line, const CommandEnvironment &environment)
{
    const QDate today = environment.today();
    const QDate noticed = lastNotice(environment.stateFolder);
    if (noticed == today)
        return alreadyNoticed(environment);
    const QDate first = catchUpStart(today, noticed);
    const QDate last = today.addDays(line.days);
    Notice notice;
    const Error error
        = readOccurrences(environment.dataFolder, first, last, [&notice](const QDate &day, const Deadline &entry) {
              if (notice.count++ == 0)
                  notice.earliest = day;
              if (notice.lines.size() < kMaxNotificationLines)
                  notice.lines << occurrenceLine({day, entry});
          });
    if (error.isError()) {
        *environment.err << error.text() << Qt::endl;
        return 1;
    }
    // Nothing due: no notice, so its day stays as it was and no folder is made.
    if (notice.count == 0)
        return 0;

    // Another run may have given the notice while this one read the book.
    NoticeLock lock(environment.stateFolder);
    if (lastNotice(environment.stateFolder) == today)
        return alreadyNoticed(environment);

    DesktopNotifier notifier(environment.sessionBus());
    if (!notifier.send(summaryFor(notice.count), bodyFor(notice))) {
        // Nobody showed the notice: every line goes to stdout, the day is not
        // kept, and the next run lists these again.
        QTextStream &out = *environment.out;
        const Error again
            = readOccurrences(environment.dataFolder, first, last, [&out](const QDate &day, const Deadline &entry) {
                  out << occurrenceLine({day, entry}) << '\n';
              });
        if (again.isError()) {
            *environment.err << again.text() << Qt::endl;
            return 1;
        }
        return finishOutput(environment);
    }
    int code = 0;
    QString stateError;
    if (!setLastNotice(environment.stateFolder, today, &stateError)) {
        *environment.err << stateError << Qt::endl;
        code = 1;
    }
    lock.unlock();
    if (notifier.waitForAction(environment.actionWaitMs) == DesktopNotifier::Outcome::Opened
        && !environment.openWindow(notice.earliest)) {
        *environment.err
            << QStringLiteral("Impossibile aprire la finestra di Tivra sul %1.").arg(dateText(notice.earliest))
            << Qt::endl;
        code = 1;
    }
    return code;
}

} // namespace tivra
