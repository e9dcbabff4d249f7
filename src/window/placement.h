#pragma once

#include <QPoint>
#include <QRect>

namespace tivra {

// Where a window whose frame is window goes so that it lies on the available
// part of a screen, keeping its size: a window that fits stays where it is,
// one that runs off an edge moves back just enough, and one larger than the
// screen shows its top left corner, where its title and first controls are.
QPoint placeOnScreen(const QRect &window, const QRect &available);

} // namespace tivra
