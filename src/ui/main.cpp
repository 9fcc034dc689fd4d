// Start-up: the application object with its menus and handlers, the open
// event, then the main window (which opens the command line's files), then
// the event loop. Quitting runs the close event.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/menus/TouchBar.h"
#include "ui/application/AppCommands.h"
#include "ui/application/Guard.h"
#include "ui/application/QtUiHost.h"
#include "ui/application/TouchBarHost.h"
#include "ui/auxiliary/SecondaryWindows.h"
#include "ui/auxiliary/WindowPictures.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
bool g_quitRequested = false;
}

int main(int argc, char* argv[]) {
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationVersion(qv::ui::kVersionText);
    QApplication::setQuitOnLastWindowClosed(true);

    // The application object, its user-interface services and its menu handlers.
    App& app = TheApp();
    app.SetUi(std::make_shared<qv::ui::QtUiHost>());
    qv::ui::ApplicationAddMenuHandlers();
    qv::ui::InstallSecondaryWindowHooks();

    // The open event: preferences, facdec, process arguments.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    qv::ui::Guarded("Event_Open", [&] { app.Event_Open(args); }, false);
    qv::ui::Guarded("BuildAppTouchBar", [] { qv::ui::AppTouchBarHolder().BuildIfAvailable(); }, false);

    // QV_SCREENSHOT=<png>: saves a picture of the main window once it is up, then quits;
    // with QV_SCREENSHOT_WINDOW=filters|trace|preferences, of that window instead.
    const QString screenshot = qEnvironmentVariable("QV_SCREENSHOT");
    const QString screenshotWindow = qEnvironmentVariable("QV_SCREENSHOT_WINDOW");
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(800, [screenshot, screenshotWindow] {
            qv::ui::Guarded("Screenshot", [&] {
                // A message box of the load may still be open: close it first.
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                auto& w = qv::ui::LumetraWindow::Instance();
                if (w.ListModel()->rowCount() > 0) w.ListBox1()->selectRow(0);
                QApplication::processEvents();
                if (!screenshotWindow.isEmpty()) qv::ui::SaveWindowPicture(screenshotWindow, screenshot);
                else w.grab().save(screenshot);
            }, false);
            g_quitRequested = true;
            QApplication::exit(0);
        });
    }

    // The main window; its construction opens the files named on the command line.
    app.SetLoadSink(qv::ui::LumetraWindow::MakeLoadSink());
    qv::ui::LumetraWindow::Instance().show();

    // A request to quit that came while start-up was still loading ends the run here.
    int status = g_quitRequested ? 0 : QApplication::exec();
    qv::ui::Guarded("Event_Close", [&] { app.Event_Close(); }, false);
    qv::ui::RemovePasteFiles();
    return status;
}
