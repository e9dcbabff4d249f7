/*
 * Labels recurrence keys for the list views and rearranges a day-first date text into a
 * month-first literal.
 */
#include "window/viewmode.h"

namespace tivra {

KeyKind classifyKey(const QString &key, ViewMode mode, const QString &monthly, const QString &annual)
{
    KeyKind kind = KeyKind::Plain;
    if (mode == ViewMode::Day) {
        if (key == monthly)
            kind = KeyKind::Monthly;
        if (key == annual)
            kind = KeyKind::Annual;
    } else {
        // Both tests always run, so a key that matches both the monthly and the annual test ends
        // up Annual.
        if (key.size() == monthly.size())
            kind = KeyKind::Monthly;
        if (key.size() == annual.size())
            kind = KeyKind::Annual;
    }
    return kind;
}

QString todayLiteral(const QString &todayText)
{
    // Takes characters 3–4, then 0–1, then 6–9, and wraps them in '#'.
    return QLatin1Char('#') + todayText.mid(3, 2) + QLatin1Char('/') + todayText.mid(0, 2) + QLatin1Char('/')
        + todayText.mid(6, 4) + QLatin1Char('#');
}

} // namespace tivra
