// "CDR Details": one call record on a read-only sheet taller than the window,
// moved by the scroll bar at the right edge and by the mouse wheel, and
// sideways by one at its foot where the window is narrower than the sheet. A new
// sheet for every request; it is filled once and deleted when it closes.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <memory>

#include "app/menus/MenuModel.h"
#include "ui/common/WindowPeers.h"

namespace qv::cdr {
class CdrDataStruct;
}  // namespace qv::cdr

class QLineEdit;
class QScrollBar;

namespace qv::ui {

class QtMenuBar;

class CdrDetailWindow : public QMainWindow {
    Q_OBJECT
public:
    // `peers` serve the Filters command of its menus.
    explicit CdrDetailWindow(WindowPeers& peers, QWidget* parent = nullptr);

    // Writes the record's texts into the fields (once, before the sheet is
    // shown). A field shows the head of a long value and copies it whole:
    // the sheet keeps the record for that.
    void AddData(std::shared_ptr<const cdr::CdrDataStruct> record);

    QWidget* CdrDetailCanvas() const { return canvas_; }
    QScrollBar* ScrollBar1() const { return scrollBar_; }
    // The sideways bar, shown where the window is narrower than the sheet.
    QScrollBar* ScrollBar2() const { return sideways_; }
    // A text field of the sheet by its control name; null when there is none.
    QLineEdit* Field(const QString& name) const { return fields_.value(name, nullptr); }
    const QHash<QString, QLineEdit*>& Fields() const { return fields_; }
    QtMenuBar* MenuBar() const { return menus_; }
    // Height of the content area (what the scroll range is worked out from).
    int ContentHeight() const;

    void ScrollBar1_ValueChanged(int value);
    // Sets the scroll bar's maximum from the content height.
    void UpdateScrollRange();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void BuildControls();

    qv::menus::MenuHandlerTable handlers_;
    QtMenuBar* menus_ = nullptr;
    QWidget* central_ = nullptr;
    QWidget* canvas_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QScrollBar* sideways_ = nullptr;
    QHash<QString, QLineEdit*> fields_;
    int wheelRemainder_ = 0;
};

}  // namespace qv::ui
