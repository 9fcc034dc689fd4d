// "About Quorvane": the exact version, a credit line and the web address in a
// label (a click on it opens the address), the libraries' notices below, OK.
// Shown modally; closing discards it, and the next About builds a fresh one
// (the window registry keeps the open one).
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

inline constexpr const char* kWebsiteAddress = "https://www.quorvane.com/";

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    // A new box with its label filled from `app`'s version numbers; deleted when it closes.
    explicit AboutWindow(app::App& app);
    // About: shows the box modally and returns once it has closed.
    void ShowModal();

    QLabel* AboutLabel() const { return label_; }
    QPlainTextEdit* TextArea1() const { return text_; }
    QPushButton* PushButton1() const { return ok_; }

    // Fills the label from the application's version numbers.
    void Event_Open();
    // Opens the web address in the user's browser.
    void AboutLabel_MouseUp();
    void PushButton1_Action();

private:
    app::App& app_;
    QLabel* label_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace qv::ui
