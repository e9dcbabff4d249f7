#pragma once

#include <QDate>
#include <QLockFile>
#include <QString>

namespace tivra {

// The reminders look this far back for what fell due while no notice was given.
inline constexpr int kMaxCatchUpDays = 31;

// $XDG_STATE_HOME/tivra, or ~/.local/state/tivra when the variable is unset,
// empty or relative (a relative XDG path is invalid and ignored).
QString defaultStateFolder();

// The day of the last notice kept in folder; invalid when there is none or
// the file does not hold a date.
QDate lastNotice(const QString &folder);

// Keeps day as the day of the last notice, replacing the file whole. Makes the
// folder when missing. Fails with an Italian message.
bool setLastNotice(const QString &folder, const QDate &day, QString *error);

// Held while a run decides on the day's notice and gives it, so that two runs
// started together (the login entry's and the morning timer's) give it once.
// Makes the folder when missing and waits a few seconds at most for another
// run; without the lock the notice is given all the same.
class NoticeLock {
public:
    explicit NoticeLock(const QString &folder);
    bool isLocked() const { return m_file.isLocked(); }
    void unlock() { m_file.unlock(); }

private:
    QLockFile m_file;
};

// The first day the reminders list: the day after the last notice, but never
// after today nor more than kMaxCatchUpDays before it; today on first use.
QDate catchUpStart(const QDate &today, const QDate &last);

} // namespace tivra
