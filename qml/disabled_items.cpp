// Why this exists: Qt 6.4's accessibility for Qt Quick never reports an item
// as disabled (QAccessibleQuickItem::state() does not read isEnabled()), so
// over AT-SPI every greyed-out button is ENABLED and SENSITIVE and a screen
// reader offers it as ready to press. Items get Qt's own interface plus the
// disabled state, and a state change event when it changes.

#include "window_setup.h"

#include <QAccessible>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace {

class AccessibleItem : public QAccessibleQuickItem {
public:
    explicit AccessibleItem(QQuickItem *item) : QAccessibleQuickItem(item)
    {
        // enabledChanged also comes when a container's enabling changes.
        m_watch = QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
    }
    ~AccessibleItem() override { QObject::disconnect(m_watch); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        state.disabled = !item()->isEnabled();
        return state;
    }

private:
    QMetaObject::Connection m_watch;
};

// Answers for the most derived class already, so it comes before Qt Quick's
// own factory whatever the order they were installed in. Items Qt Quick
// leaves out of the tree stay out; pages of Qt Quick Controls keep their own
// interface.
QAccessibleInterface *accessibleItem(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible || item->inherits("QQuickPage")) return nullptr;
    return new AccessibleItem(item);
}

} // namespace

void WindowSetup::reportDisabledItems()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleItem);
        return true;
    }();
    Q_UNUSED(installed)
}
