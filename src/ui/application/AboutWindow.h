// "About Quorvane": the exact version, a credit line and the web address in a
// label (a click on it opens the address), the libraries' notices below, OK.
// Shown modally; closing discards it, and the next About builds a fresh one.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv::ui {

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    // The open box, or a new one with its label filled.
    static AboutWindow& Instance();
    // The open box, or null.
    static AboutWindow* Current();
    // About: shows the box modally and returns once it has closed.
    static void ShowModal();

    QLabel* AboutLabel() const { return label_; }
    QPlainTextEdit* TextArea1() const { return text_; }
    QPushButton* PushButton1() const { return ok_; }

    // Fills the label from the application's version numbers.
    void Event_Open();
    // Opens the web address in the user's browser.
    void AboutLabel_MouseUp();
    void PushButton1_Action();

private:
    AboutWindow();

    QLabel* label_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace qv::ui
