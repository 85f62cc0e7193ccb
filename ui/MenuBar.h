#pragma once

#include <QMenuBar>
#include <QPointer>

// A window's menu bar that a keyboard user can follow: while it has the keyboard (after Alt) the
// item it is on looks chosen, and when a window it opened takes the keyboard away, the control
// that had the focus before gets it back rather than the menu bar, which would keep it unseen.
class MenuBar : public QMenuBar {
    Q_OBJECT

public:
    explicit MenuBar(QWidget *parent = nullptr);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPointer<QWidget> m_focusBefore;  // the window's control the keyboard came from
};
