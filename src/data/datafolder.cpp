#include "data/datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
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

QSqlError enterDataFolder(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        return QSqlError(QStringLiteral("La cartella dei dati %1 non è una cartella ma un file.").arg(shown), {},
                         QSqlError::ConnectionError);
    }
    if (!QDir().mkpath(folder)) {
        return QSqlError(QStringLiteral("Impossibile creare la cartella dei dati %1.").arg(shown), {},
                         QSqlError::ConnectionError);
    }
    if (!QDir::setCurrent(folder)) {
        return QSqlError(QStringLiteral("Impossibile accedere alla cartella dei dati %1.").arg(shown), {},
                         QSqlError::ConnectionError);
    }
    return {};
}

} // namespace tivra
