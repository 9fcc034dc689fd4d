// Start-up, and the one place that puts the application together: the
// application object with its user-interface services, the window registry
// that makes every window, the menus and handlers, the open event, the main
// window shown, then the command line's files loaded from the event loop (the
// window is on screen first, with the same progress as Open). Quitting runs
// the close event.
#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QPixmap>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/menus/TouchBar.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "ui/application/AppCommands.h"
#include "ui/application/FirstRowsReport.h"
#include "ui/application/QtUiHost.h"
#include "ui/application/Screenshots.h"
#include "ui/application/TouchBarHost.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Guard.h"
#include "ui/common/LoadState.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/update/UpdaterUi.h"

using qv::app::App;
using qv::app::TheApp;

namespace {
bool g_quitRequested = false;
bool g_cliLoaded = false;

void QuitNow() {
    g_quitRequested = true;
    QApplication::exit(0);
}

// For runs without anyone at the window: closes the load's message boxes as
// they come and, once the command line's files are loaded, calls `then`.
void WhenCliLoaded(QApplication& qtApp, std::function<void()> then) {
    auto* poll = new QTimer(&qtApp);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, [poll, then = std::move(then)] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->close();
            return;
        }
        if (!g_cliLoaded) return;
        poll->stop();
        then();
    });
    poll->start();
}
}  // namespace

int main(int argc, char* argv[]) {
    qv::IgnoreBrokenPipes();  // a reader that leaves fails a write, not the program
    qv::PreferLargePageHeap(argv);
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationVersion(qv::ui::kVersionText);
    QApplication::setQuitOnLastWindowClosed(true);
    // The painter fills large areas on Qt's shared thread pool, up to one
    // thread per core. Each such thread gets a heap arena of its own, and
    // with the large-page heap every arena costs megabytes resident (about
    // 8 MB more at the rows of a big trace, for no visible gain in painting
    // a list): one pool thread is enough.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    // The application object, its user-interface services, the windows and
    // the menu handlers. The registry and its windows are kept to the end of
    // the process and go with it: freeing a big trace's lists would only
    // delay quitting.
    App& app = TheApp();
    auto host = std::make_shared<qv::ui::QtUiHost>();
    app.SetUi(host);
    auto* windows = new qv::ui::WindowRegistry(app, host);
    qv::ui::AppCommands commands(app, *windows);
    qv::ui::InstallUpdaterUi([windows](const qv::update::UpdateOffer& offer) { windows->ShowUpdateOffer(offer); });

    // The open event: preferences, facdec, process arguments.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    qv::ui::Guarded("Event_Open", [&] { app.Event_Open(args); }, false);
    qv::menus::AppTouchBar touchBar(std::make_shared<qv::menus::NoTouchBarPlatform>(),
                                    qv::ui::MainWindowTouchBarActions(*windows));
    qv::ui::Guarded("BuildAppTouchBar", [&touchBar] { touchBar.BuildIfAvailable(); }, false);

    // QV_SCREENSHOT=<png>: saves a picture of a window once the command line's
    // files are loaded, then quits. QV_SCREENSHOT_WINDOW names the window (see
    // scripts/screenshot.sh); empty is the main window.
    const QString screenshot = qEnvironmentVariable("QV_SCREENSHOT");
    const QString screenshotWindow = qEnvironmentVariable("QV_SCREENSHOT_WINDOW");
    // QV_QUIT_AFTER_LOAD=1 (scripts/valgrind-window.sh): quits once the command
    // line's files are loaded and the filter's value sets have taken them.
    const bool quitAfterLoad = qEnvironmentVariable("QV_QUIT_AFTER_LOAD") == QLatin1String("1");
    // QV_REPORT_FIRST_ROWS=1 (bench/measure_window.sh): when the list first shows rows.
    qv::ui::InstallFirstRowsReport(QuitNow);

    app.SetLoadSink(windows->MakeLoadSink());
    windows->Main().show();
    if (!screenshot.isEmpty()) {
        // Message boxes of the load are closed as they come; once the command
        // line's files are loaded, the picture is taken.
        WhenCliLoaded(qtApp, [windows, screenshot, screenshotWindow] {
            QTimer::singleShot(800, [windows, screenshot, screenshotWindow] {
                qv::ui::Guarded("Screenshot", [&] {
                    if (!qv::ui::SaveWindowScreenshot(*windows, screenshotWindow, screenshot))
                        qWarning("unknown screenshot window: %s", qPrintable(screenshotWindow));
                }, false);
                QuitNow();
            });
        });
    } else if (quitAfterLoad) {
        WhenCliLoaded(qtApp, [&app] {
            qv::ui::Guarded("CompleteValueSets", [&app] { app.CompleteValueSets(); }, false);
            // A turn of the event loop first: the rows are painted.
            QTimer::singleShot(200, QuitNow);
        });
    }
    // The files named on the command line, once the window is on screen.
    // QV_OPEN_FOLDER=1 (bench/measure_window.sh --open-folder): a folder named
    // alone is read as File > Open Folder reads it with the dialog's defaults.
    const bool openFolder = qEnvironmentVariable("QV_OPEN_FOLDER") == QLatin1String("1") && args.size() == 2;
    QTimer::singleShot(0, [windows, &app, openFolder, folder = args.size() == 2 ? args[1] : std::string()] {
        qv::ui::NoteLoadStart();
        if (openFolder)
            qv::ui::RunExclusiveLoad("OpenFolder", [&] { app.OpenFolder(qv::app::FolderReadOptions{}, folder); });
        else
            windows->Main().ProcessCliArgs();
        g_cliLoaded = true;
    });

    // A request to quit that came while start-up was still loading ends the run here.
    int status = g_quitRequested ? 0 : QApplication::exec();
    qv::ui::Guarded("Event_Close", [&] { app.Event_Close(); }, false);
    commands.RemovePasteFiles();
    // What the last load let go is freed before the static objects go.
    app.Releaser().Drain();
    return status;
}
