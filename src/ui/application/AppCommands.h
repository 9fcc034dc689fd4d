// The application-level menu commands, bound by item name at start-up:
// Open, Open Folder, Append Open, Paste, Preferences, About, Check for
// Updates, Show Debug Log, the web site, and the connect-to-server window.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/Version.h"

namespace qv::ui {

// Binds the ten handlers to the application's handler table.
void ApplicationAddMenuHandlers();

bool FileOpen_Action();
bool FileAppendOpen_Action();
bool FileOpenFolder_Action();
// Opens the clipboard's text as input.
bool EditPaste2_Action();
// The paste road with the text given (the clipboard's, for the command).
void OpenPastedText(const QString& text);

// Hooks for windows other parts of the application provide.
struct AppCommandHooks {
    std::function<void()> showPreferences;
    std::function<void()> checkForUpdates;
    std::function<void()> showConnectToServer;
};
AppCommandHooks& AppHooks();

// Removes the temporary files of pastes (at quit).
void RemovePasteFiles();
// The files made for pastes so far (tests).
QStringList PasteFiles();

inline constexpr const char* kWebsiteAddress = "https://www.quorvane.com/";
inline constexpr const char* kVersionText = qv::version::kShort;

}  // namespace qv::ui
