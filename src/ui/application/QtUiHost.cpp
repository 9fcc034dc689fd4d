#include "ui/application/QtUiHost.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>

#include "app/App.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LoadState.h"
#include "ui/common/WindowHelpers.h"
#include "ui/application/LoadInputGate.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/ProgressWindow.h"

using qv::app::FolderReadOptions;
using qv::app::ProgressInfo;
using qv::app::UiHost;

namespace qv::ui {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

std::string Bytes(const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The entry of `folder` whose name Qt reads as `part`, where one alone does.
std::optional<std::string> EntryReadAs(const std::string& folder, const QString& part) {
    std::optional<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))) != part) continue;
        if (found) return std::nullopt;
        found = name;
    }
    return found;
}

// A chooser's path as the bytes of the file's name, as chosen: never cleaned
// of its "x/.." parts. The desktop's chooser lists a name that is no UTF-8
// (a byte 0xe9 alone), and Qt hands it on with U+FFFD in each such byte's
// place, which no file is named: each part so read is taken from its folder
// by the one entry Qt reads the same way. A part no entry matches (a new
// name to save to) keeps Qt's bytes.
std::filesystem::path PathOf(const QString& chosen) {
    if (!chosen.contains(QChar::ReplacementCharacter)) return std::filesystem::path(Bytes(chosen));
    std::string path;
    const QStringList parts = chosen.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The folder the part is in: the path so far ("" after the root's
        // empty first part is the root).
        const std::string folder = i == 0 ? std::string(".") : path.empty() ? std::string("/") : path;
        if (i > 0) path += '/';
        std::optional<std::string> entry;
        if (parts[i].contains(QChar::ReplacementCharacter)) entry = EntryReadAs(folder, parts[i]);
        path += entry ? *entry : Bytes(parts[i]);
    }
    return std::filesystem::path(path);
}

void Fill(ProgressWindow& w, const ProgressInfo& info) {
    w.TextLine1()->setText(Q(info.textLine1));
    w.TextLine2()->setText(Q(info.textLine2));
    w.TimeRemainingText()->setText(Q(info.timeRemaining));
    // The bar counts the work in bytes read: a big load is drawn in coarser steps.
    const int64_t most = std::max<int64_t>(0, info.maximum);
    const int64_t step = most / INT32_MAX + 1;
    const int max = static_cast<int>(most / step);
    // A bar that moves by a pixel or more repaints itself at once, and the
    // whole box with it: held here, it is drawn with the rest at the next
    // turn of the event loop.
    QProgressBar* bar = w.ProgressBar1();
    bar->setUpdatesEnabled(false);
    bar->setRange(0, std::max(1, max));
    bar->setValue(static_cast<int>(std::clamp<int64_t>(info.value / step, 0, max)));
    bar->setUpdatesEnabled(true);
}

// A box with a note for the user. A long note shows its head, the whole
// text behind Show Details: a load's notes name each file, and for a folder of
// thousands the box grew taller than any screen, its button out of reach.
// The head is cut further where the box, its details shown and a title bar
// above it, would not fit the screen it opens on.
class NoteBox : public QMessageBox {
public:
    NoteBox(QWidget* parent, const QString& whole) : QMessageBox(parent), whole_(whole), lines_(whole.split(u'\n')) {
        setIcon(QMessageBox::NoIcon);
        // File names are shown as their letters: a name such as
        // "<b>x</b>.log" must not turn the box into markup.
        setTextFormat(Qt::PlainText);
        SetHead();
    }

    bool Tells(const QString& whole) const { return whole_ == whole; }
    // The box on screen that tells `whole`, if one is up.
    static NoteBox* Telling(const QString& whole) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = dynamic_cast<NoteBox*>(top);
            if (box && box->isVisible() && box->Tells(whole)) return box;
        }
        return nullptr;
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // the box takes its size and place here
        FitScreen();
        placed_ = true;
    }
    // Show Details makes the box taller, downwards: its button must not
    // leave the screen.
    void resizeEvent(QResizeEvent* event) override {
        QMessageBox::resizeEvent(event);
        if (placed_) KeepOnScreen(this);
    }

private:
    static constexpr qsizetype kFewestChars = 80;

    void SetHead() {
        QString head = lines_.mid(0, shownLines_).join(u'\n');
        if (head.size() > shownChars_)
            head.truncate(head[shownChars_ - 1].isHighSurrogate() ? shownChars_ - 1 : shownChars_);
        headLines_ = head.count(u'\n') + 1;
        if (head.size() == whole_.size()) {
            setText(whole_);
            return;
        }
        const qsizetype more = lines_.size() - headLines_;
        head += more > 0 ? QString("\n\n... and %1 more lines (Show Details...).").arg(more)
                         : QString("...\n\n(The whole text: Show Details...)");
        setText(head);
        if (detailedText().isEmpty()) setDetailedText(whole_);
    }

    // The box's height with its details shown. Measured without showing
    // them: laying out a long text to be measured would cost more than the
    // box.
    int TallestHeight() const {
        const auto* edit = findChild<QTextEdit*>();
        const QWidget* details = edit ? edit->parentWidget() : nullptr;
        if (!details || !details->isHidden()) return height();
        const auto* grid = qobject_cast<const QGridLayout*>(layout());
        return height() + details->sizeHint().height() + (grid ? std::max(0, grid->verticalSpacing()) : 0);
    }

    void FitScreen() {
        const int most = FreeArea(this).height() - FrameHeight(this);
        // Each cut sets the text again, and the box takes its new size at once.
        while (TallestHeight() > most) {
            if (headLines_ > 1) shownLines_ = headLines_ - 1;
            else if (shownChars_ > kFewestChars) shownChars_ = std::max(kFewestChars, shownChars_ / 2);
            else return;
            SetHead();
        }
    }

    const QString whole_;
    const QStringList lines_;
    qsizetype shownLines_ = 20, shownChars_ = 2000;
    qsizetype headLines_ = 0;  // lines of the text shown
    bool placed_ = false;
};

// The box saying that files are being loaded goes when the load ends, however
// it ends: left up, it said so over an idle window, and, modal to the whole
// application, it had the window system refuse the user's next drop on the
// list unseen.
void CloseLoadRunningBoxes() {
    while (NoteBox* box = NoteBox::Telling(QString::fromUtf8(kLoadRunningText))) {
        box->hide();
        box->deleteLater();
    }
}

void CloseLoadRunningBoxesWhenLoadsEnd() {
    static const bool listening = [] {
        LoadState::OnLoadEnded([] {
            QCoreApplication* qt = QCoreApplication::instance();
            if (!qt) return;
            if (QThread::currentThread() == qt->thread()) CloseLoadRunningBoxes();
            else QMetaObject::invokeMethod(qt, [] { CloseLoadRunningBoxes(); }, Qt::QueuedConnection);
        });
        return true;
    }();
    (void)listening;
}

}  // namespace

QtUiHost::~QtUiHost() {
    // Once Qt has gone (the end of the process) its widgets go with the process.
    if (!QCoreApplication::instance()) return;
    delete progress_.data();
    delete log_.data();
}

DebugLog& QtUiHost::Log() {
    if (!log_) log_ = new DebugLog(*this);
    return *log_;
}

ProgressWindow* QtUiHost::Progress() const { return progress_.data(); }

ProgressWindow& QtUiHost::ShownProgress() {
    if (!progress_) progress_ = new ProgressWindow(nullptr);
    return *progress_;
}

void QtUiHost::AddDebugRow(const std::string& row) { Log().AddRow(row); }

void QtUiHost::AddDebugRows(std::vector<std::string> rows) { Log().AddRows(std::move(rows)); }

QWidget* QtUiHost::DialogParent() const {
    // Never the progress box, the box saying that files are being loaded,
    // nor a window already hidden: the first two are deleted when a load
    // ends, which can happen while a box is open on them, taking the box (and
    // the stack it is shown from) with them.
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible() || active == progress_.data()) return mainWindow_.data();
    if (NoteBox* note = dynamic_cast<NoteBox*>(active); note && note->Tells(QString::fromUtf8(kLoadRunningText)))
        return mainWindow_.data();
    return active;
}

void QtUiHost::ShowMessage(const std::string& text) {
    // A note already up is not opened again: each drop refused during a load
    // (several may come in one turn of the loop) would stack another box
    // saying the same over the progress box. The one up comes to the front.
    if (NoteBox* up = NoteBox::Telling(Q(text))) {
        BringToFront(up);
        return;
    }
    // During a load this runs within the load's turns of the event loop (a
    // drop answered, a note on a file): a box waiting in an event loop of its
    // own would stop the load until the user closed it. It is left open
    // instead, and the load goes on and shows its rows beneath it; the box
    // saying that files are being loaded goes when the load ends.
    if (LoadState::Busy()) {
        auto* box = new NoteBox(DialogParent(), Q(text));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        if (text == kLoadRunningText) CloseLoadRunningBoxesWhenLoadsEnd();
        box->show();
        return;
    }
    NoteBox box(DialogParent(), Q(text));
    box.exec();
}

UiHost::Answer QtUiHost::AskYesNoCancel(const std::string& text, const std::string& yes, const std::string& no,
                                        const std::string& cancel) {
    QMessageBox box(nullptr);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(text));
    QPushButton* yesButton = box.addButton(Q(yes), QMessageBox::AcceptRole);
    QPushButton* noButton = box.addButton(Q(no), QMessageBox::DestructiveRole);
    if (cancel.empty()) {
        box.setInformativeText("Cancel to do nothing. ");
        box.addButton(QMessageBox::Cancel);
    } else {
        box.addButton(Q(cancel), QMessageBox::RejectRole);
    }
    box.setDefaultButton(yesButton);
    box.exec();
    if (box.clickedButton() == yesButton) return Answer::Yes;
    if (box.clickedButton() == noButton) return Answer::No;
    return Answer::Cancel;
}

void QtUiHost::ProgressShow(const ProgressInfo& info) {
    ProgressWindow& w = ShownProgress();
    Fill(w, info);
    // The box goes back to the window the user was in, else the main window.
    QWidget* active = QApplication::activeWindow();
    if (!active || active == &w) active = mainWindow_.data();
    w.SetReturnWindow(active);
    LoadInputGate::Shut(&w);
    w.show();
    w.RepaintNow();
}

void QtUiHost::ProgressUpdate(const ProgressInfo& info) {
    // A box the user closed stays closed; it is filled all the same. It is
    // drawn at the next turn of the event loop, not here: a folder of small
    // files gives a state a file, and painting each held the window's
    // thread for most of the load. The load turns the loop a few tens of
    // times a second, and each turn shows the latest state.
    Fill(ShownProgress(), info);
}

void QtUiHost::ProgressClose() {
    // The box is gone; the next load makes a new one.
    if (ProgressWindow* w = progress_.data()) {
        progress_ = nullptr;
        w->hide();
        w->deleteLater();
    }
    // Outside a load (nothing holds the lock) the gate opens here; a load's
    // gate opens when the load releases its lock, after the hand-over.
    LoadInputGate::Open();
}

void QtUiHost::ProcessEvents() { QCoreApplication::processEvents(); }

std::optional<FolderReadOptions> QtUiHost::AskFolderReadOptions() {
    ReadOptions r = TheDialogs().AskReadOptions(DialogParent(), *this);
    if (!r.ok) return std::nullopt;
    return FolderReadOptions(r);
}

std::optional<std::filesystem::path> QtUiHost::ChooseFolder() {
    auto folder = TheDialogs().ChooseFolder(DialogParent());
    if (!folder) return std::nullopt;
    return PathOf(*folder);
}

std::optional<std::filesystem::path> QtUiHost::ChooseOpenFile() {
    // Any file may be chosen: CDR files carry no fixed extension.
    auto path = TheDialogs().OpenFile(DialogParent());
    if (!path) return std::nullopt;
    return PathOf(*path);
}

std::optional<std::filesystem::path> QtUiHost::ChooseSaveFile(const std::string& suggestedName, const std::string&) {
    auto path = TheDialogs().SaveFile(DialogParent(), Q(suggestedName));
    if (!path) return std::nullopt;
    return PathOf(*path);
}

}  // namespace qv::ui
