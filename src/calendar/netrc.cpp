#include "calendar/netrc.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace tivra {

namespace {

// Splits the file into words; a double-quoted word may hold spaces.
QStringList words(const QString &text)
{
    QStringList result;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                word += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                result << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        result << word;
    return result;
}

} // namespace

QString defaultNetrcPath()
{
    return QDir::home().filePath(QStringLiteral(".netrc"));
}

QString netrcCredentials(const QString &path, const QString &host, Credentials *credentials, bool *found)
{
    *found = false;
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return {};
        return QStringLiteral("Impossibile leggere %1: %2.").arg(shown, file.errorString());
    }
    // Checked on the open file, so the file read is the file checked.
    struct stat info = {};
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("%1 non è un file normale: le credenziali non sono state lette.").arg(shown);
    if (info.st_uid != ::getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("%1 è accessibile ad altri utenti: le credenziali non sono state lette. "
                              "Renderlo privato con «chmod 600 %1».")
            .arg(shown);
    const QStringList tokens = words(QString::fromUtf8(file.readAll()));

    // Entries run from one "machine" or "default" to the next; the first
    // entry for host wins, then the default one.
    Credentials machine, fallback;
    bool haveMachine = false, haveFallback = false;
    enum class Entry { None, Other, Machine, Default } entry = Entry::None;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        const QString value = i + 1 < tokens.size() ? tokens.at(i + 1) : QString();
        if (token == QLatin1String("machine")) {
            ++i;
            entry = !haveMachine && value.compare(host, Qt::CaseInsensitive) == 0 ? Entry::Machine : Entry::Other;
            haveMachine = haveMachine || entry == Entry::Machine;
        } else if (token == QLatin1String("default")) {
            entry = haveFallback ? Entry::Other : Entry::Default;
            haveFallback = true;
        } else if (token == QLatin1String("macdef")) {
            // A macro runs to the next empty line, which the word split has
            // lost; macros are rare in files used for logins, so the rest of
            // the file is left unread.
            break;
        } else if (token == QLatin1String("login") || token == QLatin1String("password")
                   || token == QLatin1String("account")) {
            ++i;
            Credentials *target = entry == Entry::Machine ? &machine : entry == Entry::Default ? &fallback : nullptr;
            if (target && token == QLatin1String("login"))
                target->login = value;
            else if (target && token == QLatin1String("password"))
                target->password = value;
        }
    }
    if (haveMachine) {
        *credentials = machine;
        *found = true;
    } else if (haveFallback) {
        *credentials = fallback;
        *found = true;
    }
    return {};
}

} // namespace tivra
