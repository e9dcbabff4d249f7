#pragma once

#include "data/failure.h"

#include <QString>

namespace tivra {

// The folder that holds the book: C:\DurirOvaru on Windows, elsewhere
// DurirOvaru under the user's data location ($XDG_DATA_HOME or ~/.local/share).
QString defaultDataFolder();

// The book's database file inside a data folder.
QString databaseFile(const QString &folder);

// Creates the folder when missing and makes it the current directory.
// Fails with an Italian message naming the folder.
Failure enterDataFolder(const QString &folder);

} // namespace tivra
