/*
 * Works out where the book's data folder lies and enters it. The default comes from the platform
 * or from XDG_DATA_HOME. A relative folder is made absolute against the current directory.
 * Entering creates the folder, makes it current and reports each failure in Italian, naming the
 * folder.
 */
#include "data/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tivra {

QString defaultDataFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/DurirOvaru");
#else
    // A relative path in XDG_DATA_HOME is invalid and ignored, as the XDG
    // base directory rules say; QStandardPaths would take it as it stands.
    QString base = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return absoluteFolder(base + QStringLiteral("/DurirOvaru"));
#endif
}

QString absoluteFolder(const QString &folder)
{
    // cleanPath folds away "." and ".." parts, so two spellings of one folder give the same text.
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QString databaseFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("tivra.db"));
}

Error enterDataFolder(const QString &relativeOrAbsolute)
{
    const QString folder = absoluteFolder(relativeOrAbsolute);
    const QString shown = QDir::toNativeSeparators(folder);
    const QFileInfo info(folder);
    // The file check comes first so that the message names the real cause rather than a failed
    // creation.
    if (info.exists() && !info.isDir())
        return Error(Error::Kind::File,
                     QStringLiteral("La cartella dei dati %1 non è una cartella ma un file.").arg(shown));
    if (!QDir().mkpath(folder))
        return Error(Error::Kind::File, QStringLiteral("Impossibile creare la cartella dei dati %1.").arg(shown));
    if (!QDir::setCurrent(folder))
        return Error(Error::Kind::File, QStringLiteral("Impossibile accedere alla cartella dei dati %1.").arg(shown));
    return {};
}

} // namespace tivra
