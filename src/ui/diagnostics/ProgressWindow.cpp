#include "ui/diagnostics/ProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

#include "ui/common/WindowHelpers.h"

namespace qv::ui {

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("ProgressWindow");
    setWindowTitle("Processing Files");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    // Not modal to Qt: Qt refuses every drag over a window a modal one
    // blocks before any handler sees it, so files dropped on the list during
    // a load would vanish without a word. The load's input gate keeps the
    // other windows from the user's input instead, and lets a drop reach the
    // list, which says why it opens nothing (see LoadInputGate).
    setAttribute(Qt::WA_QuitOnClose, false);
    SizeWindowToScreen(this, QSize(460, 149), true);

    auto label = [this](const char* name, int x, int y, int w, int h) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setGeometry(x, y, w, h);
        QFont f = l->font();
        f.setPixelSize(12);
        l->setFont(f);
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        l->setTextFormat(Qt::PlainText);  // a file's name is no markup
        return l;
    };
    line1_ = label("TextLine1", 24, 45, 416, 20);
    line2_ = label("TextLine2", 24, 77, 416, 20);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar1");
    bar_->setGeometry(91, 15, 348, 19);
    bar_->setTextVisible(false);
    bar_->setRange(0, 1);
    remaining_ = label("TimeRemainingText", 24, 109, 416, 20);
    caption_ = label("TextLine11", 24, 15, 61, 20);
    caption_->setText("Progress:");

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.center() - QPoint(230, 75));
    }
}

void ProgressWindow::RepaintNow() {
    if (isVisible()) repaint();
}

void ProgressWindow::SetReturnWindow(QWidget* window) {
    if (window == this) return;
    returnTo_ = window;
    if (window && window->windowHandle()) {
        winId();  // the native window exists from here on
        if (QWindow* own = windowHandle()) own->setTransientParent(window->windowHandle());
    }
}

void ProgressWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Closed by the user or by the end of the load: without this, the window
    // system may leave no window active (this box has no parent widget), and
    // every shortcut of the window below stays dead until it is clicked.
    if (returnTo_ && returnTo_->isVisible()) returnTo_->activateWindow();
}

}  // namespace qv::ui
