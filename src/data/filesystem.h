#pragma once

#include <QString>

namespace tivra {

// What stands at path instead of a regular file, in words that follow "c'è"
// in a message: "una cartella", "una pipe (FIFO)", "un dispositivo a
// caratteri", "un collegamento simbolico a X, che non esiste"... Empty when
// path is a regular file, a link to one, or nothing at all.
QString otherThanFile(const QString &path);

// A system error number as a short Italian reason ("permesso negato").
QString systemReason(int error);

// Gives the file existing a second name, as link() does: 0 on success,
// otherwise -1 with errno set. Tests replace it to act as a file system
// without hard links; the step it replaces is returned.
using LinkStep = int (*)(const char *existing, const char *newName);
LinkStep replaceLinkStep(LinkStep step);

// Gives the finished file from the name to, never replacing or truncating a
// file of that name: a hard link where the file system has them, otherwise an
// exclusive create of to and a copy. 0 on success, otherwise the errno of the
// step that failed (EEXIST when something stands at to).
int placeWithoutReplacing(const QString &from, const QString &to);

} // namespace tivra
