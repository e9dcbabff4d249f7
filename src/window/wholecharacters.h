#pragma once

#include <QValidator>

namespace tivra {

// Keeps a text box from holding half a character: where the box's length
// limit cut an emoji or another character of two UTF-16 units in two, the
// leftover half is dropped, so the character goes whole or not at all. What
// the book would not keep in a note is cleaned at once, as the book cleans it
// (cleanNote): a pasted line break shows as the space it will be stored as.
class WholeCharacterValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &position) const override;
};

} // namespace tivra
