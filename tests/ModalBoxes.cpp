/*
 * A 10 ms timer, which also fires inside a message box's own event loop, looks for visible boxes
 * not yet handled, takes the next queued answer for each, records what the box shows and presses a
 * button. The record is stored before the press takes effect, so it is there when the box returns
 * to its caller.
 */
#include "tests/ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

ModalBoxes::ModalBoxes()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxes::poll);
    m_timer.start();
}

QList<ModalBoxes::Box> ModalBoxes::take()
{
    return std::exchange(m_seen, {});
}

void ModalBoxes::poll()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible() || box->property("answered").toBool())
            continue;
        // Marked before `meanwhile` runs: if that spins the event loop, poll() comes round again
        // and must not spend a second answer on this box.
        box->setProperty("answered", true);
        Box seen{box->windowTitle(), box->icon(), box->text(), {}, {}, box->width(), box->font()};
        QAbstractButton *choice = box->escapeButton();
        const Answer answer = m_answers.isEmpty() ? Answer{} : m_answers.takeFirst();
        if (answer.meanwhile)
            answer.meanwhile();
        const QString &wanted = answer.buttonText;
        // A wanted text that no button bears leaves the escape button chosen.
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons << button->text();
            if (!wanted.isEmpty() && button->text() == wanted)
                choice = button;
        }
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        m_seen << seen;
        // Queued, so that the box closes only after this pass is done with it.
        if (choice)
            QMetaObject::invokeMethod(choice, &QAbstractButton::click, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
    }
}
