#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on a window that the code under test opens modally, from within its modal loop: once a
// visible top-level widget of type T (and object name `name`, if given) is the active modal
// window, `act` runs on it, once. A window that never shows leaves the test to its time limit.
template <typename T>
void onModal(std::function<void(T *)> act, const QString &name = {})
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act), name] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || (!name.isEmpty() && window->objectName() != name))
            return;
        poll->stop();
        poll->deleteLater();
        act(window);
    });
    poll->start();
}
