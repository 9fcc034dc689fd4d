/*
 * Supplies the accessibility interface through which a screen reader sees a NamedComboBox.
 * Constructing the first box registers a factory with QAccessible; Qt calls it with a class name
 * when it needs an interface, and it declines names other than this class's. The interface keeps
 * no copy of the box's state: each answer is read from the live widget, so it follows a change of
 * item, list or editability.
 */
#include "ui/common/NamedComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace qv::ui {

namespace {

// What Qt's own pop-up offers a reader (the list as its first child, the
// field of an editable one as its second, open and press), named by name.
class NamedComboAccessible : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        // Only the value is answered here; the name comes from the base class, which uses the
        // accessible name set on the box. The file pop-up of MessagesToReadWindow thus reads as
        // "Select Files to Search" with the value "All Files".
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        return Editor() ? Editor()->text() : Box()->currentText();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Box()->view() && Box()->view()->isVisible();
        s.editable = Box()->isEditable();
        return s;
    }

    // childCount, child and indexOfChild must agree on the numbering: 0 is the list, 1 the edit
    // field, which exists only while the box is editable.
    int childCount() const override { return Editor() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(Box()->view());
        if (index == 1 && Editor()) return QAccessible::queryAccessibleInterface(Editor());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        // Compares the widgets behind the interfaces, not the interface pointers.
        if (child->object() == Box()->view()) return 0;
        if (Editor() && child->object() == Editor()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QLineEdit* editor = Editor();
        // x and y are screen coordinates, so the field's rectangle is mapped to the screen first.
        // A point elsewhere gives null, meaning no child was hit.
        if (editor && QRect(editor->mapToGlobal(QPoint(0, 0)), editor->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(editor);
        return nullptr;
    }
    // The box keeps the focus for its field; the reader is sent to the field.
    QAccessibleInterface* focusChild() const override {
        return Editor() ? QAccessible::queryAccessibleInterface(Editor()) : nullptr;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    QString localizedActionDescription(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) return QComboBox::tr("Open the list");
        return QAccessibleWidget::localizedActionDescription(action);
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Both actions toggle: either one closes a list that is already open.
        if (Box()->view() && Box()->view()->isVisible()) Box()->hidePopup();
        else Box()->showPopup();
    }

private:
    // The cast holds because the constructor accepts nothing but a QComboBox.
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
    QLineEdit* Editor() const { return Box()->isEditable() ? Box()->lineEdit() : nullptr; }
};

QAccessibleInterface* MakeNamedCombo(const QString& className, QObject* object) {
    // Qt also offers the names of an object's base classes, so a subclass is served too. Null lets
    // Qt go on to its other factories.
    if (className != QLatin1String(NamedComboBox::staticMetaObject.className())) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    return box ? new NamedComboAccessible(box) : nullptr;
}

}  // namespace

NamedComboBox::NamedComboBox(QWidget* parent) : QComboBox(parent) {
    // installFactory returns nothing, so the comma expression supplies the value that lets a
    // static's initializer run it just once.
    static const bool installed = (QAccessible::installFactory(&MakeNamedCombo), true);
    (void)installed;
}

}  // namespace qv::ui
