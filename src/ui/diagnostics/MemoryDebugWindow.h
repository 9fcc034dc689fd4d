// "Memory Debugger": each press of Run appends a report of the live objects
// per counted class and the memory in use. At most one exists at a time (the
// debug log keeps it); closing it discards it and its text.
#pragma once

#include <QMainWindow>

class QPlainTextEdit;
class QPushButton;

namespace qv::ui {

class QtMenuBar;

class MemoryDebugWindow : public QMainWindow {
    Q_OBJECT
public:
    // An empty text area; deleted when it closes.
    MemoryDebugWindow();

    QPlainTextEdit* TextArea1() const { return text_; }
    QPushButton* PushButton1() const { return run_; }
    QtMenuBar* MenuBar() const { return menus_; }

    // Run: appends one report to the end of the text, clearing nothing.
    void PushButton1_Action();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* run_ = nullptr;
    QtMenuBar* menus_ = nullptr;
};

}  // namespace qv::ui
