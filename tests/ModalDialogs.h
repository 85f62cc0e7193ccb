#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Acts on a window that the code under test opens modally, from within its modal loop: once a
// visible top-level widget of type T (and object name `name`, if given) is the active modal
// window, `act` runs on it, once. Watching ends when the result goes, so a window that never
// showed cannot be mistaken for a later one.
template <typename T>
[[nodiscard]] std::unique_ptr<QTimer> onModal(std::function<void(T *)> act, const QString &name = {})
{
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(10);
    QTimer *timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act), name] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || (!name.isEmpty() && window->objectName() != name))
            return;
        timer->stop();
        act(window);
    });
    poll->start();
    return poll;
}

// Chooses a file as a user does: types its name into the dialog's name box and presses Open or
// Save. (selectFile() leaves the box alone once it has the focus.)
inline void chooseFile(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    static_cast<QDialog *>(dialog)->accept();
    QVERIFY(!dialog->isVisible());
}
