#pragma once

#include <QFont>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the modal message boxes a test provokes, and reports what each one showed.
// Boxes are answered in order with the queued button texts; one with nothing queued is
// answered with its escape button, so that a test never hangs on it.
class ModalBoxes : public QObject {
public:
    struct Box {
        QString caption;
        QMessageBox::Icon icon;
        QString text;
        QStringList buttons;
        QString defaultButton;
        int width = 0;
        QFont font;
    };

    ModalBoxes();
    // `meanwhile`, if given, runs while the box is open, before the answer is given.
    void answer(const QString &buttonText, std::function<void()> meanwhile = {})
    {
        m_answers.push_back({buttonText, std::move(meanwhile)});
    }
    // The boxes shown so far, forgotten once taken.
    QList<Box> take();
    const QList<Box> &seen() const { return m_seen; }

private:
    void poll();

    struct Answer {
        QString buttonText;
        std::function<void()> meanwhile;
    };
    QTimer m_timer;
    QList<Answer> m_answers;
    QList<Box> m_seen;
};
