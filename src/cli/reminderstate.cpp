/*
 * Keeps the day of the last reminder notice as a one-line ISO date file under the state folder,
 * and computes where the next reminder list starts. The file is replaced whole through QSaveFile,
 * and a separate lock file beside it lets runs started together serialise the check and the write.
 */
#include "cli/reminderstate.h"

#include "data/deadline.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tivra {

namespace {

QString stateFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("ultimo-avviso"));
}

} // namespace

QString defaultStateFolder()
{
    const QString variable = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset, empty or relative variable falls back to the home folder, as the XDG base
    // directory specification requires.
    const QString home = QDir::isAbsolutePath(variable) ? variable : QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(home + QStringLiteral("/tivra"));
}

QDate lastNotice(const QString &folder)
{
    QFile file(stateFile(folder));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 bytes, enough for an ISO date and its newline; a missing file or text that
    // is not a date gives an invalid date.
    return fromIsoDate(QString::fromLatin1(file.read(64)).trimmed());
}

bool setLastNotice(const QString &folder, const QDate &day, QString *error)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Impossibile creare la cartella %1 per ricordare l'ultimo avviso.").arg(shown);
        return false;
    }
    QSaveFile file(stateFile(folder));
    if (!file.open(QIODevice::WriteOnly) || file.write(isoDate(day).toLatin1() + '\n') < 0 || !file.commit()) {
        *error = QStringLiteral("Impossibile ricordare il giorno dell'ultimo avviso in %1: %2.")
                     .arg(QDir::toNativeSeparators(stateFile(folder)), file.errorString());
        return false;
    }
    return true;
}

NoticeLock::NoticeLock(const QString &folder)
    : m_file(QDir(folder).filePath(QStringLiteral("ultimo-avviso.lock")))
{
    // tryLock waits up to ten seconds; when the folder cannot be made or the lock is not taken,
    // the object simply holds no lock.
    if (QDir().mkpath(folder))
        m_file.tryLock(10000);
}

// With today on the 15th: a last notice on the 10th gives the 11th; one two months back gives
// today minus 31 days; one on or after today gives today.
QDate catchUpStart(const QDate &today, const QDate &last)
{
    if (!last.isValid())
        return today;
    const QDate next = last.addDays(1);
    const QDate earliest = today.addDays(-kMaxCatchUpDays);
    if (next < earliest)
        return earliest;
    return next > today ? today : next;
}

} // namespace tivra
