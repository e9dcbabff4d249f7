#pragma once

#include <QColor>

namespace tivra {

// The relative luminance of a colour, 0 for black to 1 for white, as WCAG
// defines it from its sRGB channels.
double relativeLuminance(const QColor &colour);

// How far apart two colours stand for the eye, from 1 (the same) to 21
// (black on white). Text wants at least 4.5, large text and marks 3.
double contrastRatio(const QColor &a, const QColor &b);

// The grey a disabled caption takes on back: as near mid-grey as it can be
// while still standing out from back by at least 3:1.
QColor greyedCaption(const QColor &back);

} // namespace tivra
