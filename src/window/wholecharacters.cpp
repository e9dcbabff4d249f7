#include "window/wholecharacters.h"

#include "data/deadline.h"

namespace tivra {

QValidator::State WholeCharacterValidator::validate(QString &input, int &position) const
{
    if (QStringView(input).isValidUtf16())
        return Acceptable;
    const QString before = wholeCharacters(input.left(position));
    input = before + wholeCharacters(input.mid(position));
    position = int(before.size());
    return Acceptable;
}

} // namespace tivra
