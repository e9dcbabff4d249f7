#pragma once

#include <QString>

namespace tivra {

// A login and password for one host.
struct Credentials {
    QString login;
    QString password;
};

// Looks up host in the .netrc file at path (the "machine" entry, else
// "default"). The file is read only when it belongs to this user and no one
// else may read or write it; otherwise, or when it cannot be read, an Italian
// message comes back. found is false when the file has nothing for host.
QString netrcCredentials(const QString &path, const QString &host, Credentials *credentials, bool *found);

// ~/.netrc of the user running the program.
QString defaultNetrcPath();

} // namespace tivra
