// "Processing Files": where a load stands. The parse driver fills and shows
// it; it has no cancel control. A closed window is gone; the next load makes a new one.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qv::ui {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    // The single window, created hidden when none exists.
    static ProgressWindow& Instance();
    static bool Exists();
    // Closes and destroys the window (the next Instance() makes a new one).
    static void CloseWindow();

    QLabel* TextLine1() const { return line1_; }
    QLabel* TextLine2() const { return line2_; }
    QProgressBar* ProgressBar1() const { return bar_; }
    QLabel* TimeRemainingText() const { return remaining_; }
    QLabel* TextLine11() const { return caption_; }

    // Repaints at once (the driver lets the event loop run right after).
    void RepaintNow();

private:
    explicit ProgressWindow(QWidget* parent);
    QLabel* line1_ = nullptr;
    QLabel* line2_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* remaining_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace qv::ui
