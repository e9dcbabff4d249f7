/*
 * Reports whether a stream's device is a QFile whose open descriptor is a terminal.
 */
#include "cli/terminal.h"

#include <QFile>
#include <QTextStream>

#include <unistd.h>

namespace tivra {

bool isTerminal(QTextStream &stream)
{
    const auto *file = qobject_cast<QFile *>(stream.device());
    return file && file->handle() >= 0 && ::isatty(file->handle());
}

} // namespace tivra
