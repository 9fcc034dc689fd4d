/*
 * Prepares the diagnostics window picked by name, grabs it into an image and closes it, with a
 * null image for an unknown name.
 */
#include "ui/diagnostics/DiagnosticsScreenshot.h"

#include <QApplication>
#include <QPixmap>

#include "ui/application/AboutWindow.h"
#include "ui/diagnostics/MemoryDebugWindow.h"

namespace qv::ui {

QImage DiagnosticsScreenshot(const QString& which) {
    QWidget* window = nullptr;
    if (which == "memory") {
        MemoryDebugWindow& w = MemoryDebugWindow::Instance();
        w.PushButton1_Action();
        window = &w;
    } else if (which == "about") {
        // Shown without its modal loop, so the picture can be taken.
        AboutWindow& w = AboutWindow::Instance();
        w.show();
        window = &w;
    }
    if (!window) return {};
    // Pending layout and paint events run first, so that the picture shows the window as laid out.
    QApplication::processEvents();
    QImage image = window->grab().toImage();
    window->close();
    return image;
}

}  // namespace qv::ui
