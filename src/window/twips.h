#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QtGlobal>

namespace tivra {

// The window is laid out in twips; Qt works in logical pixels, 15 twips each
// at 96 dpi, and scales them itself on high-dpi screens.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}

inline QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

// A colour written as 0x00BBGGRR, red in the low byte.
inline QColor bgr(quint32 value)
{
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

// Every font the window sets; the application maps the family onto an
// installed look-alike when it is missing.
inline QFont sansSerif(qreal points, bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace tivra
