// The platform dialogs the commands ask (choosers, the read-options dialog),
// behind one replaceable object so that tests can answer them.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "ui/common/ReadOptions.h"

class QWidget;

namespace qv::app {
class UiHost;
}  // namespace qv::app

namespace qv::ui {

// The choosers' titles, the same in Qt's own chooser and the desktop's.
inline constexpr const char* kOpenTitle = "Open";
inline constexpr const char* kFolderTitle = "Find Directory";
inline constexpr const char* kSaveTitle = "Save As";

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // One file of any name (the "application/text" type admits every file).
    virtual std::optional<QString> OpenFile(QWidget* parent);
    virtual std::optional<QString> ChooseFolder(QWidget* parent);
    // Save chooser for plain text, proposing `suggestedName`.
    virtual std::optional<QString> SaveFile(QWidget* parent, const QString& suggestedName);
    // Runs a new read-options dialog modally and returns its results; `ui`
    // tells the user what the dialog refuses.
    virtual ReadOptions AskReadOptions(QWidget* parent, app::UiHost& ui);
};

Dialogs& TheDialogs();
void SetDialogs(std::unique_ptr<Dialogs> dialogs);

}  // namespace qv::ui
