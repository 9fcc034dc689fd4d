#include "ui/common/Dialogs.h"

#include <QDir>
#include <QFileDialog>

#include "ui/common/MessagesToReadWindow.h"

using qv::app::UiHost;

namespace qv::ui {

namespace {
std::unique_ptr<Dialogs>& Slot() {
    static std::unique_ptr<Dialogs> d = std::make_unique<Dialogs>();
    return d;
}
std::optional<QString> NonEmpty(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}
}  // namespace

std::optional<QString> Dialogs::OpenFile(QWidget* parent) {
    return NonEmpty(QFileDialog::getOpenFileName(parent, QString(), QString(), "All Files (*)"));
}

std::optional<QString> Dialogs::ChooseFolder(QWidget* parent) {
    return NonEmpty(QFileDialog::getExistingDirectory(parent));
}

std::optional<QString> Dialogs::SaveFile(QWidget* parent, const QString& suggestedName) {
    return NonEmpty(QFileDialog::getSaveFileName(parent, QString(), QDir::home().filePath(suggestedName),
                                                 "Text (*.txt *.log);;All Files (*)"));
}

ReadOptions Dialogs::AskReadOptions(QWidget* parent, UiHost& ui) {
    MessagesToReadWindow dialog(ui, parent);
    dialog.exec();
    return dialog.Results();
}

Dialogs& TheDialogs() { return *Slot(); }
void SetDialogs(std::unique_ptr<Dialogs> dialogs) {
    if (dialogs) Slot() = std::move(dialogs);
}

}  // namespace qv::ui
