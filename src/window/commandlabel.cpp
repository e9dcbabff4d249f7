/*
 * Makes a QLabel act as a push button for the mouse and for assistive technology. The press and
 * release handlers turn a left click that starts and ends on the label into click(), which emits
 * clicked() only while enabled. The accessibility interface maps its press action to that same
 * click(). A factory installed once, before the first label is built, gives Qt that interface for
 * every CommandLabel.
 */
#include "window/commandlabel.h"

#include "window/contrast.h"
#include "window/twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>

namespace tivra {

namespace {

// What assistive technology reads of a command label: a push button.
class CommandLabelAccessible : public QAccessibleWidget {
public:
    explicit CommandLabelAccessible(CommandLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    {
        // Lets assistive tools tie the clicked() signal to this interface.
        addControllingSignal(QStringLiteral("clicked()"));
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto *label = static_cast<const CommandLabel *>(widget());
        switch (kind) {
        case QAccessible::Name:
            return label->text();
        case QAccessible::Description:
            return label->toolTip();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            static_cast<CommandLabel *>(widget())->click();
    }
};

QAccessibleInterface *commandLabelAccessible(const QString &className, QObject *object)
{
    // Matched by class name; returning null leaves the object to Qt's other factories and its
    // defaults.
    if (className == QLatin1String(CommandLabel::staticMetaObject.className()) && object->isWidgetType())
        return new CommandLabelAccessible(static_cast<CommandLabel *>(object));
    return nullptr;
}

// Installs the factory once, before the first label exists: an interface
// made while a label is built would be a plain label's, and would stay.
const QString &withAccessibleFactory(const QString &caption)
{
    // A function-local static runs its initialiser once. Being called in the QLabel base
    // initialiser puts it before the first label exists.
    static const bool installed = [] {
        QAccessible::installFactory(commandLabelAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    return caption;
}

} // namespace

CommandLabel::CommandLabel(const QString &name, const QString &caption, quint32 back, quint32 fore, qreal points,
                           const QString &tooltip, QWidget *parent)
    : QLabel(withAccessibleFactory(caption), parent)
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
    // While disabled, a label keeps its background and only greys its caption, at least 3:1 from
    // the background.
    colours.setColor(QPalette::Disabled, QPalette::Window, bgr(back));
    colours.setColor(QPalette::Disabled, QPalette::WindowText, greyedCaption(bgr(back)));
    setPalette(colours);
}

void CommandLabel::click()
{
    if (isEnabled())
        Q_EMIT clicked();
}

void CommandLabel::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms the release; any other button disarms it.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CommandLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press on the label and a left release still inside it; dragging out
    // before releasing cancels it.
    const bool released
        = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // Accepting keeps both events from reaching the parent.
    event->accept();
    if (released)
        click();
}

} // namespace tivra
