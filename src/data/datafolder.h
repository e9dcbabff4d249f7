#pragma once

#include "data/error.h"

#include <QString>

namespace tivra {

// The folder that holds the book: C:\DurirOvaru on Windows, elsewhere
// DurirOvaru under the user's data location ($XDG_DATA_HOME when it is an
// absolute path, otherwise ~/.local/share). Always an absolute path.
QString defaultDataFolder();

// The folder as an absolute path, taken from the current folder as it is now:
// a relative data folder must be made absolute before anything changes it.
QString absoluteFolder(const QString &folder);

// The book's database file inside a data folder.
QString databaseFile(const QString &folder);

// Creates the folder when missing and makes it the current directory. A
// relative folder is taken from the current folder as it was.
// Fails with an Italian message naming the folder.
Error enterDataFolder(const QString &folder);

} // namespace tivra
