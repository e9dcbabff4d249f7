/*
 * Rewrites a text box's input into cleaned, whole characters and keeps the cursor in place.
 */
#include "window/wholecharacters.h"

#include "data/deadline.h"

namespace tivra {

QValidator::State WholeCharacterValidator::validate(QString &input, int &position) const
{
    const QString cleaned = cleanNote(input);
    if (cleaned == input && QStringView(input).isValidUtf16())
        return Acceptable;
    // The cursor moves to the cleaned length of the text before it, capped at the new length.
    const QString before = wholeCharacters(cleanNote(input.left(position)));
    input = wholeCharacters(cleaned);
    position = int(std::min(before.size(), input.size()));
    return Acceptable;
}

} // namespace tivra
