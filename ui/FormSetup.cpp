#include "ui/FormSetup.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <qdrawutil.h>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTab>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

bool isEnlarged(const QWidget *window)
{
    return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

constexpr int hintShowDelayMs = 500;
constexpr int hintHideDelayMs = 2500;
constexpr int pageTabPadding = 12;  // both sides together

// Qt's style with the forms' own rules: the hint delay, page tabs as narrow as designed and framed
// while they have the focus, and group boxes drawn as the forms were designed, with the frame's
// top line through the middle of the title, so that the controls placed just below the title lie
// inside the frame.
class FormStyle : public QProxyStyle {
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

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // Qt's style frames the focused page tab only once the focus has moved by key, but a window
        // opens with the focus on its tabs: the frame shows whenever the tabs have the focus.
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        if (element == CE_TabBarTabLabel && tab && (tab->state & State_HasFocus)) {
            QStyleOptionTab focused = *tab;
            focused.state |= State_KeyboardFocusChange;
            QProxyStyle::drawControl(element, &focused, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        const auto *box = plainGroupBox(control, option);
        if (!box)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const QFontMetrics &metrics = option->fontMetrics;
        switch (part) {
        case SC_GroupBoxFrame:
            return option->rect.adjusted(0, box->text.isEmpty() ? 0 : metrics.height() / 2, 0, 0);
        case SC_GroupBoxLabel:
            if (box->text.isEmpty())
                return {};
            return {option->rect.x() + groupTitleIndent, option->rect.y(),
                    metrics.horizontalAdvance(box->text) + 2 * groupTitlePadding, metrics.height()};
        case SC_GroupBoxContents:
            return option->rect.adjusted(2, metrics.height(), -2, -2);
        default:
            return QProxyStyle::subControlRect(control, option, part, widget);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *box = plainGroupBox(control, option);
        if (!box) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
        const QRect title = subControlRect(control, option, SC_GroupBoxLabel, widget);
        painter->save();
        painter->setClipRegion(QRegion(option->rect).subtracted(title));
        qDrawShadeRect(painter, frame.adjusted(0, 0, -1, -1), option->palette, true, 1, 0);
        painter->restore();
        drawItemText(painter, title.adjusted(groupTitlePadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextHideMnemonic,
                     option->palette, option->state & State_Enabled, box->text, QPalette::WindowText);
    }

private:
    static constexpr int groupTitleIndent = 6;
    static constexpr int groupTitlePadding = 2;

    // Checkable group boxes are left to Qt's style; the forms have none.
    static const QStyleOptionGroupBox *plainGroupBox(ComplexControl control, const QStyleOptionComplex *option)
    {
        if (control != CC_GroupBox || (option->subControls & SC_GroupBoxCheckBox))
            return nullptr;
        return qstyleoption_cast<const QStyleOptionGroupBox *>(option);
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

// A text box the user leaves shows the start of its text, as one whose text was set does.
class StartShower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusOut)
            return false;
        if (!FormSetup::leavesControl(*static_cast<QFocusEvent *>(event)))
            return false;
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            edit->setCursorPosition(0);
        return false;
    }
};

// A window with a fixed border that can still be maximised: its size is the designed one whenever
// it is not maximised, so that dragging the border changes nothing. Controls keep their designed
// places either way; a maximised window only shows more of its background.
// Only a resize is undone, not a change of state: restoring, a window manager puts the window back
// at its place a moment after Qt reports it restored, and a resize in that moment would pin it to
// the screen's corner.
class FixedBorder : public QObject {
public:
    FixedBorder(QWidget *window, QSize size) : QObject(window), m_size(size) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *window = static_cast<QWidget *>(watched);
            if (!isEnlarged(window) && window->size() != m_size)
                QTimer::singleShot(0, window, [window, size = m_size] {
                    if (!isEnlarged(window))
                        window->resize(size);
                });
        }
        return false;
    }

private:
    QSize m_size;
};

// Every window shows wholly on its screen's available area, where that is large enough: a position
// designed for a larger or unscaled screen is moved as little as it takes, the size kept. A window
// larger than the area keeps its top-left corner (title bar, system menu) on it.
// A window manager frames a window only after it is mapped, passing it through other places on the
// way: until then the program's other framed windows stand in for its frame, and once it is framed
// and has been still for a moment, it is placed again.
class KeptOnScreen : public QObject {
public:
    explicit KeptOnScreen(QWidget *window) : QObject(window)
    {
        m_still.setSingleShot(true);
        m_still.setInterval(framingSettleMs);
        connect(&m_still, &QTimer::timeout, this, [this, window] {
            if (!frameOf(window))
                return;
            m_framePending = false;
            if (isEnlarged(window))
                return;
            QWindow *handle = window->windowHandle();
            const QRect frame = handle->frameGeometry();
            if (const QPoint placed = placedOnScreen(frame, window); placed != frame.topLeft())
                handle->setFramePosition(placed);
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (auto *window = static_cast<QWidget *>(watched); !event->spontaneous() && !isEnlarged(window))
                m_framePending = placedByQt(window) || !placeBeforeShowing(window);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            break;
        case QEvent::Hide:
            m_framePending = false;
            break;
        default:
            return false;
        }
        if (m_framePending)
            m_still.start();
        else
            m_still.stop();
        return false;
    }

private:
    static constexpr int framingSettleMs = 100;

    // A dialog not moved by the program is centred on its parent after the show event, and kept on
    // the screen as well as Qt can guess its frame.
    static bool placedByQt(const QWidget *window)
    {
        return qobject_cast<const QDialog *>(window) && !window->testAttribute(Qt::WA_Moved);
    }

    // Places the window about to be shown, and says whether it knew its own frame to do it.
    static bool placeBeforeShowing(QWidget *window)
    {
        const std::optional<QMargins> own = frameOf(window);
        const QMargins margins = own.value_or(otherWindowsFrame(window));
        // pos() is the frame's corner, also where the place was set before the window was created.
        const QRect frame(window->pos(), window->size().grownBy(margins));
        const QPoint placed = placedOnScreen(frame, window);
        if (placed != frame.topLeft()) {
            // Not a position the program chose: a dialog Qt centres is centred again next time.
            const bool chosen = window->testAttribute(Qt::WA_Moved);
            // move() places the frame of a framed window, the inner rectangle of one not framed yet.
            window->move(own ? placed : placed + QPoint(margins.left(), margins.top()));
            window->setAttribute(Qt::WA_Moved, chosen);
        }
        return own.has_value();
    }

    static QPoint placedOnScreen(const QRect &frame, const QWidget *window)
    {
        const QScreen *screen = QGuiApplication::screenAt(frame.center());
        if (!screen)
            screen = window->screen();
        const QRect area = screen->availableGeometry();
        // At a fractional scale the frame and the area's edge are rounded to whole pixels: one to
        // spare keeps the frame's far edge on the screen.
        const qreal ratio = screen->devicePixelRatio();
        const int spare = ratio == std::floor(ratio) ? 0 : 1;
        return {std::max(area.left(), std::min(frame.left(), area.right() + 1 - spare - frame.width())),
                std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - spare - frame.height()))};
    }

    static std::optional<QMargins> frameOf(const QWidget *window)
    {
        const QWindow *handle = window->windowHandle();
        if (!handle)
            return std::nullopt;
        // The window's own reading: the widget's copy can lag behind it. While a window manager
        // reparents a window, it may be read wrong.
        const QMargins margins = handle->frameMargins();
        if (margins.isNull() || margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
            return std::nullopt;
        return margins;
    }

    static QMargins otherWindowsFrame(const QWidget *window)
    {
        for (const QWidget *other : QApplication::topLevelWidgets())
            if (other != window && other->isVisible())
                if (const std::optional<QMargins> margins = frameOf(other))
                    return *margins;
        return {};
    }

    QTimer m_still;
    bool m_framePending = false;
};

// A window made from a plain QWidget (the details window) is announced as a window: Qt would expose
// it as a client area, the role "filler" to a screen reader, which may then not read its title.
QAccessibleInterface *plainWindowInterface(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || widget->windowType() != Qt::Window || className != QLatin1String(widget->metaObject()->className())
        || widget->metaObject()->superClass() != &QWidget::staticMetaObject)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

void installFormStyle()
{
    if (!dynamic_cast<FormStyle *>(QApplication::style()))
        QApplication::setStyle(new FormStyle(QApplication::style()->name()));
}

}  // namespace

namespace FormSetup {

bool leavesControl(const QFocusEvent &event)
{
    return event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason;
}

void bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void keepBorderFixed(QWidget *window, QSize size)
{
    window->setMinimumSize(size);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->resize(size);
    window->installEventFilter(new FixedBorder(window, size));
}

void apply(QWidget *window)
{
    installFormStyle();
    static const bool windowsAnnounced = (QAccessible::installFactory(plainWindowInterface), true);
    Q_UNUSED(windowsAnnounced);
    const QVariant position = window->property("designedPosition");
    if (position.isValid())
        window->move(position.toPoint());
    window->installEventFilter(new KeptOnScreen(window));
    auto *hider = new HintHider(window);
    auto *startShower = new StartShower(window);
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
    if (window->minimumSize() == window->maximumSize())
        keepBorderFixed(window, window->minimumSize());
    // After the fonts, so that captions measure the text as drawn; a text that wraps keeps the box
    // it was given.
    for (QWidget *widget : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->wordWrap())
            label->adjustSize();
        if (!widget->toolTip().isEmpty())
            widget->installEventFilter(hider);
        if (qobject_cast<QLineEdit *>(widget))
            widget->installEventFilter(startShower);
    }
}

}  // namespace FormSetup
