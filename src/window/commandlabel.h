#pragma once

#include <QLabel>

namespace tivra {

// A bordered, coloured label that works as a push button: a left click on it
// emits clicked(); while disabled it shows its caption greyed and ignores clicks.
// Assistive technology sees it as a push button named by its caption, described
// by its tooltip, that it can press.
class CommandLabel : public QLabel {
    Q_OBJECT
public:
    CommandLabel(const QString &name, const QString &caption, quint32 back, quint32 fore, qreal points,
                 const QString &tooltip, QWidget *parent);

    // Performs the command as a click does: nothing while disabled.
    void click();

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace tivra
