#include "data/datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tivra {

QString defaultDataFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/DurirOvaru");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/DurirOvaru");
#endif
}

QString databaseFile(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("tivra.db"));
}

Failure enterDataFolder(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return Failure(QStringLiteral("La cartella dei dati %1 non è una cartella ma un file.").arg(shown));
    if (!QDir().mkpath(folder))
        return Failure(QStringLiteral("Impossibile creare la cartella dei dati %1.").arg(shown));
    if (!QDir::setCurrent(folder))
        return Failure(QStringLiteral("Impossibile accedere alla cartella dei dati %1.").arg(shown));
    return {};
}

} // namespace tivra
