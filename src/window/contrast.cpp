/*
 * Computes WCAG relative luminance and contrast ratio, and uses them to pick the grey of a
 * disabled caption.
 */
#include "window/contrast.h"

#include <algorithm>
#include <cmath>

namespace tivra {

namespace {

double linear(double channel)
{
    // Undoes the sRGB transfer curve on a 0–1 channel, which is linear below the 0.04045 knee.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 on each side bounds the ratio: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor greyedCaption(const QColor &back)
{
    // Away from the background: lighter greys on dark colours, darker on light ones.
    const bool darkBack = contrastRatio(back, Qt::black) < contrastRatio(back, Qt::white);
    const int step = darkBack ? 1 : -1;
    // Steps one level at a time from 0x80 towards white or black until the grey reaches 3:1.
    for (int level = 0x80; level >= 0 && level <= 0xff; level += step) {
        const QColor grey(level, level, level);
        if (contrastRatio(grey, back) >= 3.0)
            return grey;
    }
    return darkBack ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace tivra
