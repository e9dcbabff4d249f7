/*
 * Lets the base style draw each control, then adds a two-pixel ring in the Highlight colour over
 * focused push buttons and radio buttons only; save and restore leave the painter's pen and brush
 * as they were for later drawing.
 */
#include "window/focusring.h"

#include <QPainter>
#include <QStyleOption>

namespace tivra {

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    const bool ringed = element == CE_PushButton || element == CE_RadioButton;
    if (!ringed || !(option->state & State_HasFocus))
        return;
    painter->save();
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

} // namespace tivra
