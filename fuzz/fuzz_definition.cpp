// Feeds arbitrary bytes to the report definition parser: it must answer with a
// definition or an error, never crash, hang or run away with memory.
#include "printing/reportdefinition.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    tivra::ReportDefinition definition;
    const tivra::Error error = tivra::parseDefinition(bytes, QStringLiteral("fuzz.rpt"), &definition);
    if (error.isError() && error.text.isEmpty())
        __builtin_trap();
    return 0;
}
