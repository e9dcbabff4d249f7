#pragma once

#include <QString>

namespace tivra {

// The outcome of a step that is not a database statement (a folder, a file, a
// command): a success, or a failure told in Italian, ready for the user.
class Failure {
public:
    Failure() = default;
    explicit Failure(QString text)
        : m_text(std::move(text))
        , m_failed(true)
    {
    }

    bool isError() const { return m_failed; }
    const QString &text() const { return m_text; }

private:
    QString m_text;
    bool m_failed = false;
};

} // namespace tivra
