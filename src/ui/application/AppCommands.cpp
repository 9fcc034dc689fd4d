/*
 * Ties menu item names to the core's load commands and to the windows that other items show. Bind
 * fills the application's shared handler table, and each handler runs its work through Guarded, so
 * an exception ends in the log instead of reaching the menu code. Handlers keep a pointer to this
 * object, which is why its destructor clears the table.
 */
#include "ui/application/AppCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QUrl>
#include <string>

#include "app/App.h"
#include "app/UiHost.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/main_window/LumetraWindow.h"
#include "update/UpdaterEngine.h"

using qv::app::App;

namespace qv::ui {

AppCommands::AppCommands(App& app, WindowRegistry& windows) : app_(app), windows_(windows) { Bind(); }

// Assigning an empty table drops every entry, including those bound elsewhere, so no handler is
// left with a dangling pointer.
AppCommands::~AppCommands() { AppMenuHandlers() = qv::menus::MenuHandlerTable(); }

// The load commands are the core's; the window only says what it shows.
bool AppCommands::FileOpen_Action() {
    Guarded("FileOpen", [this] { app_.DoFileOpen(); });
    return false;
}

bool AppCommands::FileAppendOpen_Action() {
    Guarded("FileAppendOpen", [this] {
        if (!windows_.MainIfMade()) return;
        app_.DoFileAppendOpen();
    });
    return false;
}

bool AppCommands::FileOpenFolder_Action() {
    Guarded("FileOpenFolder", [this] { app_.DoFileOpenFolder(); });
    return false;
}

void AppCommands::OpenPastedText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The byte count goes along, so a null character inside the text does not cut it short.
    app_.DoPaste(std::string(bytes.constData(), size_t(bytes.size())));
}

bool AppCommands::EditPaste2_Action() {
    Guarded("EditPaste2", [this] {
        const QString text = QGuiApplication::clipboard()->text();
        // A clipboard without text opens nothing, yet the command still returns true.
        if (text.isEmpty()) return;
        OpenPastedText(text);
    });
    return true;
}

void AppCommands::RemovePasteFiles() { app_.RemovePasteFiles(); }

QStringList AppCommands::PasteFiles() const {
    QStringList out;
    for (const auto& f : app_.PasteFiles()) out << QString::fromStdString(f.string());
    return out;
}

void AppCommands::Bind() {
    auto& table = AppMenuHandlers();
    // A command that shows a window: guarded, and the pick ends here.
    auto show = [&table](const char* name, std::function<void()> work) {
        // Only the pointer in name is captured, so its text must outlive the table entry; the
        // string literals below do.
        table.AddMenuHandler(name, [name, work = std::move(work)] {
            Guarded(name, work);
            return true;
        });
    };
    show("About", [this] { windows_.ShowAbout(); });
    show("CheckForUpdates", [] { qv::update::Updater().CheckForUpdates(); });
    show("ConnectToServer", [this] { windows_.ShowConnectToServer(); });
    // These four skip show because their methods call Guarded themselves and choose their own
    // result: true for the paste, false for the file commands.
    table.AddMenuHandler("EditPaste2", [this] { return EditPaste2_Action(); });
    table.AddMenuHandler("FileAppendOpen", [this] { return FileAppendOpen_Action(); });
    table.AddMenuHandler("FileOpen", [this] { return FileOpen_Action(); });
    table.AddMenuHandler("FileOpenFolder", [this] { return FileOpenFolder_Action(); });
    show("PreferencesMenu", [this] { windows_.ShowPreferences(); });
    show("ShowDebugLog", [this] { windows_.ShowDebugLog(); });
    show("QuorvaneWebsiteMenu", [this] { OpenWebAddress(QUrl(kWebsiteAddress), app_.Ui()); });
}

}  // namespace qv::ui
