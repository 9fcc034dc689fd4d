#include "ui/common/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QMimeDatabase>
#include <functional>

#include "ui/common/ChooserPreviews.h"
#include "ui/common/MessagesToReadWindow.h"
#include "ui/common/WindowHelpers.h"

using qv::app::UiHost;

namespace qv::ui {

namespace {
std::unique_ptr<Dialogs>& Slot() {
    static std::unique_ptr<Dialogs> d = std::make_unique<Dialogs>();
    return d;
}

// Kinds and icons told by a file's name and type alone. Qt's own provider
// reads the head of every file listed whose name says nothing, on the
// window's thread too: a file whose read waits (as root, /proc/kmsg waits
// for the kernel's next message) held the window for good, and a device or
// a large file on a slow disk for a while.
class NameOnlyIcons : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QStringLiteral("Drive");
        if (info.isDir()) return QStringLiteral("Folder");
        if (info.isFile()) {
            const QMimeType kind = kinds_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
            return kind.comment().isEmpty() ? kind.name() : kind.comment();
        }
        if (info.isSymLink()) return QStringLiteral("Link");
        return QStringLiteral("Unknown");
    }

private:
    QMimeDatabase kinds_;
};

// The chooser: the desktop's own where the platform offers one (its theme,
// such as Debian's GTK theme under QT_QPA_PLATFORMTHEME=gtk3, brings its
// recent files, bookmarks and other places), Qt's own elsewhere (the plain
// xcb and offscreen platforms have none). Qt offers the desktop's only to
// QFileDialog itself, not to a class of another name: this one adds no
// meta-object of its own, so that Qt still takes it for one.
class Chooser : public QFileDialog {
public:
    Chooser(QWidget* parent, const QString& title, const QString& directory, const QString& filter,
            QAbstractFileIconProvider& icons)
        : QFileDialog(parent, title, directory, filter), icons_(icons) {
        // Qt makes its own chooser at once where no desktop's is offered, and
        // its guesses are the provider's from here on.
        TellKindsByName();
    }

protected:
    // Reached as the chooser comes up: the desktop's (this widget then stays
    // off the screen), or Qt's own. Where the desktop's was offered but did
    // not come up, Qt has just made its own in its stead, with a provider of
    // its own, which reads what it lists.
    void showEvent(QShowEvent* event) override {
        if (testAttribute(Qt::WA_DontShowOnScreen)) StopDesktopChooserPreviews();
        else TellKindsByName();
        QFileDialog::showEvent(event);
    }

private:
    void TellKindsByName() {
        // Nothing to tell while no chooser of Qt's own is made: the
        // desktop's makes its own guesses.
        if (iconProvider() && iconProvider() != &icons_) setIconProvider(&icons_);
    }

    QAbstractFileIconProvider& icons_;
};

// The path typed into Qt's own chooser, as typed: its answer would be the
// file its list selected as the user typed, found by the letters of the
// path ("lnk/../edge/e.log" is edge/e.log there, though through a link to a
// folder elsewhere it is another file, the one cat reads). Nothing where
// the desktop's chooser answered, or where Qt's own answer is the typed path
// anyway (a name in the folder shown, a list of names, a path from ~).
std::optional<QString> TypedPath(const QFileDialog& dialog) {
    if (dialog.testAttribute(Qt::WA_DontShowOnScreen)) return std::nullopt;
    const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return std::nullopt;
    const QString text = edit->text();
    if (!text.contains(u'/') || text.contains(u'"') || text.startsWith(u'~')) return std::nullopt;
    if (QDir::isAbsolutePath(text)) return text;
    return dialog.directory().absolutePath() + u'/' + text;
}

// Runs the chooser, set up by `setUp`; the chosen path, or nothing. The
// title is given, never left to Qt: Qt names only a chooser of its own by
// its mode, and the desktop's came up with no title at all.
std::optional<QString> Chosen(QWidget* parent, const QString& title, const QString& directory, const QString& filter,
                              const std::function<void(QFileDialog&)>& setUp) {
    // Made first, gone last: the folder reader of Qt's own chooser asks it
    // from a thread of its own until the chooser is gone.
    NameOnlyIcons icons;
    Chooser dialog(parent, title, directory, filter, icons);
    setUp(dialog);
    PlaceWithinFreeArea(&dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    if (std::optional<QString> typed = TypedPath(dialog)) return typed;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}
}  // namespace

std::optional<QString> Dialogs::OpenFile(QWidget* parent) {
    return Chosen(parent, kOpenTitle, QString(), "All Files (*)",
                  [](QFileDialog& d) { d.setFileMode(QFileDialog::ExistingFile); });
}

std::optional<QString> Dialogs::ChooseFolder(QWidget* parent) {
    return Chosen(parent, kFolderTitle, QString(), QString(), [](QFileDialog& d) {
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly);
    });
}

std::optional<QString> Dialogs::SaveFile(QWidget* parent, const QString& suggestedName) {
    return Chosen(parent, kSaveTitle, QDir::home().filePath(suggestedName), "Text (*.txt *.log);;All Files (*)",
                  [](QFileDialog& d) { d.setAcceptMode(QFileDialog::AcceptSave); });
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
