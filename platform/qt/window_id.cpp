/*
 * Ties a message id to a widget by keeping the number in a dynamic property, where later lookups
 * find it, and by ending the id from the widget's destroyed signal.
 */
#include "platform/qt/window_id.h"

#include <QVariant>
#include <QWidget>

namespace platform::qt {
namespace {
constexpr const char* kProperty = "qvbxWindowId";
}

WindowId AttachWindowId(QWidget* widget, WindowProc proc) {
    if (!widget)
        return 0;
    // A second attach replaces the first id, so lookups see one id per widget.
    if (WindowId old = WindowIdOf(widget))
        DestroyWindowId(old);
    const WindowId id = CreateWindowId(std::move(proc));
    widget->setProperty(kProperty, QVariant::fromValue<uint>(id));
    QObject::connect(widget, &QObject::destroyed, [id] { DestroyWindowId(id); });
    return id;
}

WindowId WindowIdOf(const QWidget* widget) {
    if (!widget)
        return 0;
    const QVariant v = widget->property(kProperty);
    return v.isValid() ? v.value<uint>() : 0;
}

} // namespace platform::qt
