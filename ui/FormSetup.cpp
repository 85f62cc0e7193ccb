#include "ui/FormSetup.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

namespace {

constexpr int hintShowDelayMs = 500;
constexpr int hintHideDelayMs = 2500;
constexpr int pageTabPadding = 12;  // both sides together

// Where Qt's look differs from the one the windows were designed for.
class DesignStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return hintShowDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Page tabs as narrow as the designed ones, so that every page's tab fits in one row.
        if (metric == PM_TabBarTabHSpace)
            return pageTabPadding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Shows a widget's hint for a limited time instead of Qt's length-dependent one.
class HintHider : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->toolTip().isEmpty())
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, {}, hintHideDelayMs);
        return true;
    }
};

void installDesignStyle()
{
    if (!dynamic_cast<DesignStyle *>(QApplication::style()))
        QApplication::setStyle(new DesignStyle(QApplication::style()->name()));
}

}  // namespace

namespace FormSetup {

void apply(QWidget *window)
{
    installDesignStyle();
    const QVariant position = window->property("designedPosition");
    if (position.isValid())
        window->move(position.toPoint());
    auto *hider = new HintHider(window);
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        const QVariant pixels = widget->property("fontPixelSize");
        if (pixels.isValid()) {
            QFont font = widget->font();
            font.setPixelSize(pixels.toInt());
            widget->setFont(font);
        }
    }
    // After the fonts, so that captions measure the text as drawn.
    for (QWidget *widget : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->adjustSize();
        if (!widget->toolTip().isEmpty())
            widget->installEventFilter(hider);
    }
}

}  // namespace FormSetup
