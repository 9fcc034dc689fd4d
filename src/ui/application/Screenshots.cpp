#include "ui/application/Screenshots.h"

#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <QWidget>

#include "ui/auxiliary/WindowPictures.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/diagnostics/DiagnosticsScreenshot.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/update/UpdaterUi.h"

namespace qv::ui {
namespace {

bool Grab(QWidget* target, const QString& path) {
    QApplication::processEvents();
    return target->grab().save(path);
}

bool MainWindowShot(const QString& path) {
    auto& w = LumetraWindow::Instance();
    if (w.ListModel()->rowCount() > 0) w.ListBox1()->selectRow(0);
    return Grab(&w, path);
}

CallListWindow& ShownCallList() {
    auto& calls = CallListWindow::Instance();
    calls.show();
    if (calls.ListModel()->rowCount() > 0) calls.CallListBox()->selectRow(0);
    return calls;
}

bool CdrSheetShot(const QString& path) {
    ShownCallList().ShowDetailsForCurrentCall();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "CdrDetailWindow" && top->isVisible()) return Grab(top, path);
    return false;
}

}  // namespace

bool SaveWindowScreenshot(const QString& window, const QString& path) {
    if (window.isEmpty() || window == "main") return MainWindowShot(path);
    if (window == "callflow") return SaveCallFlowScreenshot(path);
    if (window == "calllist") return Grab(&ShownCallList(), path);
    if (window == "cdr") return CdrSheetShot(path);
    if (window == "filters" || window == "trace" || window == "preferences") {
        MainWindowShot(path);  // selects the first message, which the filter and trace pictures start from
        return SaveWindowPicture(window, path);
    }
    if (window == "update") {
        // Filled from the feed file QV_SCREENSHOT_INPUT; nothing is fetched.
        QWidget* u = UpdateWindowForScreenshot(qEnvironmentVariable("QV_SCREENSHOT_INPUT"));
        return u && Grab(u, path);
    }
    if (window == "memory" || window == "about") {
        const QImage image = DiagnosticsScreenshot(window);
        return !image.isNull() && image.save(path);
    }
    return false;
}

}  // namespace qv::ui
