#include "ui/GroupBoxNames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>

namespace {

class GroupBoxInterface : public QAccessibleWidget {
public:
    explicit GroupBoxInterface(QGroupBox *box) : QAccessibleWidget(box, QAccessible::Grouping) {}

    QString text(QAccessible::Text which) const override
    {
        if (which != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(which);
        // The forms' titles end in a space before the frame line; the ear has no use for it.
        return static_cast<const QGroupBox *>(widget())->title().trimmed();
    }
};

// A checkable group box is a check box to a screen reader; Qt's own interface says so.
QAccessibleInterface *groupBoxInterface(const QString &className, QObject *object)
{
    auto *box = qobject_cast<QGroupBox *>(object);
    if (!box || box->isCheckable() || className != QLatin1String("QGroupBox"))
        return nullptr;
    return new GroupBoxInterface(box);
}

}  // namespace

namespace GroupBoxNames {

void install()
{
    QAccessible::installFactory(groupBoxInterface);
}

}  // namespace GroupBoxNames
