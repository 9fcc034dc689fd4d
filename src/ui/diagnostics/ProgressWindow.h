// "Processing Files": where a load stands. It acts as a modal box: while it
// is up, the load's input gate holds back the user's input to every other
// window. The parse driver fills and shows
// it (through the UI host, which makes one per load and discards it when the
// load ends); it has no cancel control.
// The user may close it (title-bar X, Escape) before the load ends: the load
// goes on, and later updates leave it closed. However it closes, the window
// that was active before it is made active again, so that its shortcuts work
// without a click in it first.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

namespace qv::ui {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    QLabel* TextLine1() const { return line1_; }
    QLabel* TextLine2() const { return line2_; }
    QProgressBar* ProgressBar1() const { return bar_; }
    QLabel* TimeRemainingText() const { return remaining_; }
    QLabel* TextLine11() const { return caption_; }

    // Repaints at once (the driver lets the event loop run right after).
    void RepaintNow();

    // The window made active again when this one closes (also its transient
    // parent, so that window managers keep this one above it).
    void SetReturnWindow(QWidget* window);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> returnTo_;
    QLabel* line1_ = nullptr;
    QLabel* line2_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* remaining_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace qv::ui
