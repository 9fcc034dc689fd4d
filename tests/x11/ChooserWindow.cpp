// Quorvane's main window in a process of its own, on the platform theme its
// environment names (QT_QPA_PLATFORMTHEME), as a desktop starts it: the X11
// tests open File > Open with the user's keys and pick a file in whichever
// chooser comes up. The process under test needs a theme of its own, and Qt
// takes the theme once, as the application object is made.
//
//   chooser-window [open|folder|save]
//
// File > Open brings up the application's chooser the argument names: its
// own (open, the default), Open Folder's (folder) or the exports' (save), so
// that each is reached with the same key.
//
// Prints, one line each, flushed at once:
//   ready WINDOW        the main window is on screen; WINDOW is its X window id
//   chooser KIND        the chooser is up: "desktop" (the platform theme's) or "qt" (Qt's own)
//   chosen PATH         the user picked PATH in it; nothing is read (a file of /proc may keep a reader waiting)
//   cancelled           the user closed it without a pick
// and runs until it is ended.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/App.h"
#include "ui/application/AppCommands.h"
#include "ui/application/QtUiHost.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Dialogs.h"
#include "ui/main_window/LumetraWindow.h"

namespace {

void Say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The application's choosers, which say what came up and what was picked.
class TellingChoosers : public qv::ui::Dialogs {
public:
    explicit TellingChoosers(QByteArray which) : which_(std::move(which)) {}

    std::optional<QString> OpenFile(QWidget* parent) override {
        bool told = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(top);
                if (told || !dialog || !dialog->isVisible()) continue;
                told = true;
                // Qt stands a desktop's chooser in for its own widget, which
                // it then keeps off the screen.
                Say(dialog->testAttribute(Qt::WA_DontShowOnScreen) ? "chooser desktop" : "chooser qt");
            }
        });
        watch.start(20);
        const std::optional<QString> chosen = which_ == "folder" ? Dialogs::ChooseFolder(parent)
                                              : which_ == "save" ? Dialogs::SaveFile(parent, "export.txt")
                                                                 : Dialogs::OpenFile(parent);
        Say(chosen ? "chosen " + chosen->toUtf8() : QByteArray("cancelled"));
        return std::nullopt;
    }

private:
    const QByteArray which_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qv::app::App& app = qv::app::TheApp();
    auto ui = std::make_shared<qv::ui::QtUiHost>();
    app.SetUi(ui);
    qv::ui::WindowRegistry windows(app, ui);
    app.SetLoadSink(windows.MakeLoadSink());
    qv::ui::AppCommands commands(app, windows);
    qv::ui::SetDialogs(std::make_unique<TellingChoosers>(argc > 1 ? QByteArray(argv[1]) : QByteArray("open")));
    qv::ui::LumetraWindow& main = windows.Main();
    main.show();
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!main.windowHandle() || !main.windowHandle()->isExposed()) return;
        ready.stop();
        Say("ready " + QByteArray::number(qulonglong(main.winId())));
    });
    ready.start(20);
    return qt.exec();
}
