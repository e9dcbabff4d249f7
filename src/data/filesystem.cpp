/*
 * Places a finished file under a new name without ever replacing what stands there, and turns file
 * kinds and errno values into Italian phrases. On POSIX a hard link made through the replaceable
 * linkStep claims the name in one step, and the old name is removed afterwards. Where the file
 * system has no hard links, an exclusive create followed by a copy takes its place. On Windows a
 * move without the replace flag gives the same guarantee.
 */
#include "data/filesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tivra {

namespace {

#ifndef Q_OS_WIN
// Starts as the system link(); replaceLinkStep swaps it, and placeWithoutReplacing calls whichever
// step is installed.
LinkStep linkStep = &::link;

// Writes all of bytes to fd and makes them durable.
int writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal is simply retried.
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns 0 would loop forever, so it counts as an I/O error.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += written;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// For a file system without hard links: takes the name with an exclusive
// create, so that a book made meanwhile by another program stays, and copies
// the finished file into it. A half-written copy is removed again: the name
// was ours alone.
int copyWithoutReplacing(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return EIO;
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return EIO;
    const QByteArray target = QFile::encodeName(to);
    // O_EXCL makes the create fail with EEXIST when anything already holds the name; mode 0600
    // leaves the copy readable only by its owner.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, bytes);
    // A failed close is reported only when nothing failed before it, so the first errno wins.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(target.constData());
        return error;
    }
    ::unlink(QFile::encodeName(from).constData());
    return 0;
}
#endif

} // namespace

LinkStep replaceLinkStep(LinkStep step)
{
#ifdef Q_OS_WIN
    Q_UNUSED(step);
    return nullptr;
#else
    return std::exchange(linkStep, step);
#endif
}

int placeWithoutReplacing(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                    MOVEFILE_WRITE_THROUGH))
        return 0;
    return GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EIO;
#else
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    // link fails with EEXIST when the name is taken, so an existing book is never touched.
    if (linkStep(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    // errno is saved before any other call can change it.
    const int error = errno;
    // EPERM is how Linux says that a file system has no hard links.
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK)
        return copyWithoutReplacing(from, to);
    return error;
#endif
}

QString otherThanFile(const QString &path)
{
    const QFileInfo info(path);
    // A dangling link is named by its target, since QFileInfo::exists follows the link and reports
    // false.
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("un collegamento simbolico a %1, che non esiste")
            .arg(QDir::toNativeSeparators(info.symLinkTarget()));
    if (info.isDir())
        return QStringLiteral("una cartella");
#ifndef Q_OS_WIN
    struct stat status {};
    // stat follows links, so a link to a FIFO counts as a FIFO; when stat fails, the result is
    // empty.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("una pipe (FIFO)");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("un socket");
    if (S_ISCHR(status.st_mode))
        return QStringLiteral("un dispositivo a caratteri");
    if (S_ISBLK(status.st_mode))
        return QStringLiteral("un dispositivo a blocchi");
#endif
    if (info.exists() && !info.isFile())
        return QStringLiteral("un file speciale");
    return {};
}

QString systemReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permesso negato");
    case EROFS:
        return QStringLiteral("il disco è di sola lettura");
    case ENOSPC:
        return QStringLiteral("il disco è pieno");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("lo spazio concesso sul disco è esaurito");
#endif
    case ENOENT:
        return QStringLiteral("la cartella non esiste");
    case ENOTDIR:
        return QStringLiteral("una parte del percorso non è una cartella");
    case EEXIST:
        return QStringLiteral("esiste già un file con quel nome");
    case EIO:
        return QStringLiteral("errore di lettura o scrittura sul disco");
    case ENAMETOOLONG:
        return QStringLiteral("il nome è troppo lungo");
    default:
        // Any other number falls back to the system's own message, decoded from the local
        // encoding.
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace tivra
