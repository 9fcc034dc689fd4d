#include "ui/application/AppCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryFile>
#include <QMessageBox>
#include <QUrl>
#include <memory>
#include <vector>

#include "app/App.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "model/MessageList.h"
#include "ui/application/AboutWindow.h"
#include "ui/application/DesktopOpen.h"
#include "ui/application/Dialogs.h"
#include "ui/application/Guard.h"
#include "ui/application/LoadState.h"
#include "ui/application/QtMenus.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/main_window/LumetraWindow.h"

namespace qv::ui {

AppCommandHooks& AppHooks() {
    static AppCommandHooks hooks;
    return hooks;
}

// The load commands are the core's; the window only says what it shows.
bool FileOpen_Action() {
    Guarded("FileOpen", [] { TheApp().DoFileOpen(); });
    return false;
}

bool FileAppendOpen_Action() {
    Guarded("FileAppendOpen", [] {
        if (!LumetraWindow::Exists()) return;
        TheApp().DoFileAppendOpen();
    });
    return false;
}

bool FileOpenFolder_Action() {
    Guarded("FileOpenFolder", [] { TheApp().DoFileOpenFolder(); });
    return false;
}

void OpenPastedText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const bool shown = LumetraWindow::Exists() &&
                       LumetraWindow::Instance().linesProcessedText()->text() != "Lines Processed: 0";
    TheApp().DoPaste(std::string(bytes.constData(), size_t(bytes.size())), shown);
}

bool EditPaste2_Action() {
    Guarded("EditPaste2", [] {
        const QString text = QGuiApplication::clipboard()->text();
        if (text.isEmpty()) return;
        OpenPastedText(text);
    });
    return true;
}

void RemovePasteFiles() { TheApp().RemovePasteFiles(); }

QStringList PasteFiles() {
    QStringList out;
    for (const auto& f : TheApp().PasteFiles()) out << QString::fromStdString(f.string());
    return out;
}

void ApplicationAddMenuHandlers() {
    auto& table = AppMenuHandlers();
    table.AddMenuHandler("About", [] {
        Guarded("About", [] { AboutWindow::ShowModal(); });
        return true;
    });
    table.AddMenuHandler("CheckForUpdates", [] {
        Guarded("CheckForUpdates", [] {
            if (const auto& f = AppHooks().checkForUpdates) f();
        });
        return true;
    });
    table.AddMenuHandler("ConnectToServer", [] {
        Guarded("ConnectToServer", [] {
            if (const auto& f = AppHooks().showConnectToServer) f();
        });
        return true;
    });
    table.AddMenuHandler("EditPaste2", [] { return EditPaste2_Action(); });
    table.AddMenuHandler("FileAppendOpen", [] { return FileAppendOpen_Action(); });
    table.AddMenuHandler("FileOpen", [] { return FileOpen_Action(); });
    table.AddMenuHandler("FileOpenFolder", [] { return FileOpenFolder_Action(); });
    table.AddMenuHandler("PreferencesMenu", [] {
        Guarded("PreferencesMenu", [] {
            if (const auto& f = AppHooks().showPreferences) f();
        });
        return true;
    });
    table.AddMenuHandler("ShowDebugLog", [] {
        Guarded("ShowDebugLog", [] { DebugLog::Instance().ShowIfHidden(); });
        return true;
    });
    table.AddMenuHandler("QuorvaneWebsiteMenu", [] {
        Guarded("QuorvaneWebsiteMenu", [] { OpenWebAddress(QUrl(kWebsiteAddress)); });
        return true;
    });
}

}  // namespace qv::ui
