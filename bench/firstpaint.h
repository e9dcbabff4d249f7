#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace tivra::bench {

// Ends the process as soon as the watched window has finished its first
// paint: the paint event reaches the window before its children, so the exit
// waits for the end of that event-loop turn. Nothing is torn down, so the
// process time is the time to the first painted window.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QObject *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, watched, [] {
                std::fflush(nullptr);
                ::_exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace tivra::bench
