#include "ui/common/WindowAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace qv::ui {

namespace {

// Asked for each class of a widget from its own up to QWidget's; Qt answers
// for the classes it knows (dialogs, main windows, menus, pop-ups) before
// the question reaches a plain widget.
QAccessibleInterface* MakeWindow(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget")) return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow()) return nullptr;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return nullptr;
    return new QAccessibleWidget(widget, type == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
}

}  // namespace

void InstallWindowAccessibility() {
    static const bool installed = (QAccessible::installFactory(&MakeWindow), true);
    (void)installed;
}

}  // namespace qv::ui
