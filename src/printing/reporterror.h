#pragma once

#include <QString>

namespace tivra {

// The outcome of reading a report definition or producing a report: a
// success, or a failure with an Italian text ready for a message box.
struct ReportError {
    // A success.
    ReportError() = default;
    // A failure described by message; atLine is the line of the definition at fault.
    ReportError(QString message, int atLine = 0)
        : failed(true)
        , text(std::move(message))
        , line(atLine)
    {
    }

    bool failed = false;
    QString text;
    int line = 0; // line of the definition file at fault; 0 when unknown or not about the file
    bool cancelled = false; // the user stopped the report before it was finished

    bool isError() const { return failed; }
};

} // namespace tivra
