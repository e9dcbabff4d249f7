#include "window/commandlabel.h"

#include "window/twips.h"

#include <QMouseEvent>

namespace tivra {

CommandLabel::CommandLabel(const QString &name, const QString &caption, quint32 back, quint32 fore, qreal points,
                           const QString &tooltip, QWidget *parent)
    : QLabel(caption, parent)
{
    setObjectName(name);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setFont(sansSerif(points, true));
    setToolTip(tooltip);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, bgr(back));
    colours.setColor(QPalette::WindowText, bgr(fore));
    colours.setColor(QPalette::Disabled, QPalette::Window, bgr(back));
    colours.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    setPalette(colours);
}

void CommandLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CommandLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click && isEnabled())
        Q_EMIT clicked();
}

} // namespace tivra
