#pragma once

#include <QLabel>

namespace tivra {

// A bordered, coloured label that works as a push button: a left click on it
// emits clicked(); while disabled it shows its caption greyed and ignores clicks.
class CommandLabel : public QLabel {
    Q_OBJECT
public:
    CommandLabel(const QString &name, const QString &caption, quint32 back, quint32 fore, qreal points,
                 const QString &tooltip, QWidget *parent);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace tivra
