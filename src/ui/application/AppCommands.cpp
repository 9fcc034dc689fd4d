#include "ui/application/AppCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QUrl>
#include <memory>
#include <vector>

#include "app/App.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "model/MessageList.h"
#include "ui/application/Dialogs.h"
#include "ui/application/Guard.h"
#include "ui/application/LoadState.h"
#include "ui/application/QtMenus.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/main_window/LumetraWindow.h"

namespace qv::ui {

namespace {

constexpr const char* kPasteQuestion =
    "Do you want append the pasted text to the existing list or clear the list and parse the pasted text?";

std::vector<std::unique_ptr<QTemporaryFile>>& TempFiles() {
    static std::vector<std::unique_ptr<QTemporaryFile>> files;
    return files;
}

bool Refused(const char* where) {
    if (!LoadState::Busy() && !TheApp().IsLoading()) return false;
    TheApp().LogDebug(qv::trace::DateTimeText() + " " + where + " refused: another load is running");
    return true;
}

}  // namespace

AppCommandHooks& AppHooks() {
    static AppCommandHooks hooks;
    return hooks;
}

bool FileOpen_Action() {
    if (Refused("File > Open")) return false;
    Guarded("FileOpen", [] {
        // Nothing is reset until a file has been chosen; the parse driver's
        // clear-first reset then does it all.
        auto path = TheDialogs().OpenFile(LumetraWindow::Exists() ? &LumetraWindow::Instance() : nullptr);
        if (!path) return;
        std::vector<FileRef> files{FileRef(path->toStdString())};
        RunExclusiveLoad("FileOpen", [&] { TheApp().ParseFiles(files, true); });
    });
    return false;
}

bool FileAppendOpen_Action() {
    if (Refused("File > Append Open")) return false;
    Guarded("FileAppendOpen", [] {
        LumetraWindow& window = LumetraWindow::Instance();
        if (!window.allMessagesMsgList) return;
        auto path = TheDialogs().OpenFile(&window);
        if (!path) return;
        // The window's list becomes the application's list again, so the new
        // messages join what the window shows.
        TheApp().msgList = window.allMessagesMsgList;
        std::vector<FileRef> files{FileRef(path->toStdString())};
        RunExclusiveLoad("FileAppendOpen", [&] { TheApp().ParseFiles(files, false); });
    });
    return false;
}

bool FileOpenFolder_Action() {
    if (Refused("File > Open Folder")) return false;
    Guarded("FileOpenFolder", [] {
        // The options and the folder are asked first; nothing is reset when
        // either is cancelled.
        auto options = TheApp().Ui().AskFolderReadOptions();
        if (!options) return;
        auto folder = TheApp().Ui().ChooseFolder();
        if (!folder) return;
        RunExclusiveLoad("FileOpenFolder", [&] { TheApp().OpenFolder(*options, *folder); });
    });
    return false;
}

void OpenPastedText(const QString& text) {
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/quorvane-paste-XXXXXX.txt");
    if (!file->open()) throw std::runtime_error("cannot create the temporary file for the pasted text");
    // QTemporaryFile creates the file readable and writable by its owner only.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray bytes = text.toUtf8();
    if (file->write(bytes) != bytes.size() || !file->flush()) {
        throw std::runtime_error("cannot write the temporary file for the pasted text");
    }
    file->close();
    std::vector<FileRef> files{FileRef(file->fileName().toStdString())};

    bool clearFirst = true;
    LumetraWindow& window = LumetraWindow::Instance();
    if (window.linesProcessedText()->text() != "Lines Processed: 0") {
        auto answer = TheApp().Ui().AskYesNoCancel(kPasteQuestion, "Append to Existing", "Clear and Open", "");
        if (answer == UiHost::Answer::Cancel) return;  // the file goes with `file`
        clearFirst = answer == UiHost::Answer::No;
    }
    TempFiles().push_back(std::move(file));
    RunExclusiveLoad("EditPaste2", [&] { TheApp().ParseFiles(files, clearFirst); });
}

bool EditPaste2_Action() {
    if (Refused("Edit > Paste")) return true;
    Guarded("EditPaste2", [] {
        const QString text = QGuiApplication::clipboard()->text();
        if (text.isEmpty()) return;
        OpenPastedText(text);
    });
    return true;
}

void RemovePasteFiles() { TempFiles().clear(); }

QStringList PasteFiles() {
    QStringList out;
    for (const auto& f : TempFiles()) out << f->fileName();
    return out;
}

void ApplicationAddMenuHandlers() {
    auto& table = AppMenuHandlers();
    table.AddMenuHandler("About", [] {
        Guarded("About", [] {
            QMessageBox::about(QApplication::activeWindow(), "About Quorvane",
                               QString("Quorvane %1\n\n%2").arg(kVersionText, kWebsiteAddress));
        });
        return false;
    });
    table.AddMenuHandler("CheckForUpdates", [] {
        Guarded("CheckForUpdates", [] {
            TheApp().LogDebug("Asking updater to check for updates...");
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
        Guarded("QuorvaneWebsiteMenu", [] { QDesktopServices::openUrl(QUrl(kWebsiteAddress)); });
        return true;
    });
}

}  // namespace qv::ui
