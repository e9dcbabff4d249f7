#pragma once

class QTextStream;

namespace tivra {

// Whether the stream writes to a terminal, where a person may watch progress.
bool isTerminal(QTextStream &stream);

} // namespace tivra
