#include "ui/MenuBar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QStyleOptionMenuItem>

MenuBar::MenuBar(QWidget *parent) : QMenuBar(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == this && old && window()->isAncestorOf(old))
            m_focusBefore = old;
    });
}

void MenuBar::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenuBar::initStyleOption(option, action);
    // Styles draw a menu bar's item chosen only while its menu is open: without the highlight, a
    // user who pressed Alt cannot see which item Enter would open.
    if (hasFocus() && (option->state & QStyle::State_Selected))
        option->state |= QStyle::State_Sunken;
}

void MenuBar::focusOutEvent(QFocusEvent *event)
{
    QMenuBar::focusOutEvent(event);
    // Another window took the keyboard: when this one is active again, the control gets it.
    if (event->reason() == Qt::ActiveWindowFocusReason && m_focusBefore && window()->focusWidget() == this)
        m_focusBefore->setFocus(Qt::ActiveWindowFocusReason);
}
