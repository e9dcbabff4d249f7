#pragma once

#include <QString>

namespace tivra {

// The outcome of a step of the program: a success, or a failure of one kind,
// told in Italian and ready for the user. The one error type shared by every
// layer; what the database said stays inside the data layer.
class Error {
public:
    enum class Kind {
        None, // a success
        ChangedElsewhere, // the row no longer holds what was read: another program changed it
        Locked, // another program holds the book
        ReadOnly, // the book or its folder cannot be written
        InvalidInput, // a value the user gave or a file holds breaks the rules
        File, // a file or folder could not be read, written or made
        Database, // the book refused a statement or is damaged
        Network, // a server did not answer or answered with a failure
        Cancelled, // the user or the program stopped the work
    };

    Error() = default;
    Error(Kind kind, QString text, int line = 0)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_line(line)
    {
    }

    bool isError() const { return m_kind != Kind::None; }
    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    // The line of the file at fault; 0 when unknown or not about a file.
    int line() const { return m_line; }

    bool is(Kind kind) const { return m_kind == kind; }

private:
    Kind m_kind = Kind::None;
    QString m_text;
    int m_line = 0;
};

} // namespace tivra
