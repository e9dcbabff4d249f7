/*
 * Shifts a window's top left corner, one axis at a time, so the window lies within a screen's
 * available area.
 */
#include "window/placement.h"

#include <algorithm>

namespace tivra {

namespace {

int placeAlong(int start, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    // Example: start 900, length 300, area 0 to 1024 gives clamp(900, 0, 724), so 724.
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QPoint placeOnScreen(const QRect &window, const QRect &available)
{
    if (available.isEmpty())
        return window.topLeft();
    return QPoint(placeAlong(window.x(), window.width(), available.x(), available.width()),
                  placeAlong(window.y(), window.height(), available.y(), available.height()));
}

} // namespace tivra
