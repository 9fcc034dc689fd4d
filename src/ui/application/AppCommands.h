// The application-level menu commands, bound by item name into the
// application's handler table for as long as this object lives: Open, Open
// Folder, Append Open, Paste, Preferences, About, Check for Updates, Show
// Debug Log, the web site, and the connect-to-server window.
#pragma once

#include <QString>
#include <QStringList>

#include "app/Version.h"

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv::ui {

class WindowRegistry;

class AppCommands {
public:
    // Binds the ten handlers; `windows` shows the windows the commands open.
    AppCommands(app::App& app, WindowRegistry& windows);
    // Unbinds them: the application's table is empty again.
    ~AppCommands();
    AppCommands(const AppCommands&) = delete;
    AppCommands& operator=(const AppCommands&) = delete;

    bool FileOpen_Action();
    bool FileAppendOpen_Action();
    bool FileOpenFolder_Action();
    // Opens the clipboard's text as input.
    bool EditPaste2_Action();
    // The paste road with the text given (the clipboard's, for the command).
    void OpenPastedText(const QString& text);

    // Removes the temporary files of pastes (at quit).
    void RemovePasteFiles();
    // The files made for pastes so far (tests).
    QStringList PasteFiles() const;

private:
    void Bind();

    app::App& app_;
    WindowRegistry& windows_;
};

inline constexpr const char* kVersionText = qv::version::kShort;

}  // namespace qv::ui
