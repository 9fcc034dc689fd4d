// A read-only field that shows the head of a long text, as a list cell does
// (CellText), and copies the text whole: a selection that runs to the end of
// the head takes the rest of the text with it. The head is what is laid out;
// a text of megabytes held the window for seconds.
#pragma once

#include <QLineEdit>
#include <functional>

namespace qv::ui {

class CutTextField : public QLineEdit {
    Q_OBJECT
public:
    // Makes the whole text only when Copy needs it.
    using WholeText = std::function<QString()>;

    using QLineEdit::QLineEdit;
    // Shows `shown`, the head of what `whole` makes (null: `shown` is all).
    void ShowText(const QString& shown, WholeText whole);
    // Copy: the selection, whole when it runs to the end of a head.
    void CopySelection();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    WholeText whole_;
};

}  // namespace qv::ui
