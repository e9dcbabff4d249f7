#pragma once

#include <QProxyStyle>

namespace tivra {

// Draws a solid ring, two pixels wide and in the control's Highlight colour,
// round a push button or an option that has the focus: on a coloured panel
// the style's own faint ring is lost.
class FocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
};

} // namespace tivra
