/*
 * Edits the stored preference choices in a modal dialog. Load copies the store into the controls
 * and remembers what they show; OkButton_Action reads them back, writes the store, saves the file
 * and compares with the remembered choices to see whether the messages need new times. That work
 * goes through RetimeWhenFree, which does it at once when no load holds the lists, and otherwise
 * leaves a flag and the application pointer for a listener that runs when a load ends.
 */
#include "base/Clock.h"
#include "ui/auxiliary/PreferencesWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <cerrno>
#include <string>
#include <utility>

#include "app/App.h"
#include "app/Preferences.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "base/AtomicFile.h"
#include "model/MessageList.h"
#include "ui/common/Guard.h"
#include "ui/common/LoadState.h"
#include "ui/common/NamedComboBox.h"
#include "ui/common/WindowHelpers.h"

using qv::app::App;

namespace qv::ui {

namespace {

// A re-timing asked for while a load ran, and the application object whose
// messages it re-times: it outlives the window, which closes at OK.
bool g_retimePending = false;
// Borrowed, not owned: the application object must still live when the load ends, since the
// listener calls into it.
App* g_retimeApp = nullptr;

constexpr const char* kSortTip =
    "Will take GMT offset into account when sorting messages. GMT offset data was added in Unified CM 10.5(2) and "
    "is also available in all VCS / Expressway versions. If GMT offset is not found, the default offset below is "
    "used. ";
// Worded as the exports word theirs: where the file is and why it was not
// written (a folder that is a file, a full disk, no right to write there),
// so that the user can mend it; the values chosen hold all the same.
std::string SaveFailedText(const std::string& file, int error) {
    // An empty path means that no file could be located, so the error number is not used in that
    // case.
    const std::string what = file.empty() ? std::string(": no folder could be found for them (HOME is not set)")
                                          : " to " + file + ": " + qv::WriteFailureReason(file, error);
    return "The preferences could not be saved" + what + ". The new values apply until Quorvane is closed.";
}

// The length is passed along, so a zero byte inside the text does not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

app::PreferencesModule::Prefs& Store() {
    // Whichever caller comes first sets the store up, so the dereference below has an object to
    // work on.
    if (!app::PreferencesModule::Preferences) app::PreferencesModule::Initialize("Quorvane");
    return *app::PreferencesModule::Preferences;
}

// Re-times and re-sorts the shown messages; the windows take them anew.
void Retime(App& app) {
    // The offset comes from the store and not from the window, so the choices must have been
    // written before this runs.
    const auto choices = qv::app::ReadPreferenceChoices(Store());
    app.RetimeShown(qv::app::OffsetSeconds(choices));
}

void RetimeWhenFree(App& app) {
    static bool listening = false;
    // The listener is added once for the run; it works on the two globals, so later requests need
    // no listener of their own.
    if (!listening) {
        listening = true;
        LoadState::OnLoadEnded([] {
            if (!g_retimePending || !g_retimeApp) return;
            // Cleared before the attempt and set again below if the scope cannot be taken, so that
            // the request waits for the next load to end instead of being lost.
            g_retimePending = false;
            Guarded("Preferences re-timing", [] {
                LoadScope scope;
                if (!scope.Acquired()) {
                    g_retimePending = true;
                    return;
                }
                Retime(*std::exchange(g_retimeApp, nullptr));
            }, false);
        });
    }
    // Recorded before the scope is tried, because the waiting path returns at once. A further
    // request made during the same load only overwrites it, so several of them lead to one
    // re-timing.
    g_retimeApp = &app;
    LoadScope scope;
    if (!scope.Acquired() || app.IsLoading()) {
        // A load owns the lists now: the messages are re-timed once it has ended.
        g_retimePending = true;
        return;
    }
    Retime(app);
}

}  // namespace

bool PreferencesWindow::RetimePending() { return g_retimePending; }

PreferencesWindow::PreferencesWindow(App& app) : QDialog(nullptr), app_(app) {
    setObjectName("PreferencesWindow");
    setWindowTitle("Quorvane Preferences");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SizeWindowToScreen(this, QSize(500, 300), true);

    auto* group = new QGroupBox("Time Zone", this);
    group->setObjectName("GroupBox1");
    group->setGeometry(20, 16, 460, 84);
    sort_ = new QCheckBox("Use Time Zone Offset when Sorting", group);
    sort_->setObjectName("SortWithTimezone");
    sort_->setToolTip(kSortTip);
    sort_->setGeometry(14, 22, 420, 22);
    auto* label1 = new QLabel("Default GMT Offset", group);
    label1->setObjectName("Label1");
    label1->setGeometry(14, 50, 140, 24);
    // Both read out after the label before them, which names neither on this platform.
    hour_ = new NamedComboBox(group);
    hour_->setObjectName("GMTOffsetHour");
    hour_->setGeometry(160, 50, 80, 24);
    hour_->setAccessibleName(label1->text() + " Hours");
    auto* label2 = new QLabel(":", group);
    label2->setObjectName("Label2");
    label2->setGeometry(246, 50, 8, 24);
    minutes_ = new NamedComboBox(group);
    minutes_->setObjectName("GMTOffsetMinutes");
    minutes_->setGeometry(258, 50, 80, 24);
    minutes_->setAccessibleName(label1->text() + " Minutes");
    // The rows, each tagged with its own text.
    for (const auto& r : qv::app::GmtHourRows()) hour_->addItem(Q(r), Q(r));
    for (const auto& r : qv::app::GmtMinuteRows()) minutes_->addItem(Q(r), Q(r));

    duplicates_ = new QCheckBox("Detect duplicate SIP messages in Message Sequence Diagram", this);
    duplicates_->setObjectName("RemoveDuplicateMessageInMsd");
    duplicates_->setGeometry(20, 116, 460, 22);
    auto* label3 = new QLabel("(NOTE: This will also hide any retransmissions)", this);
    label3->setObjectName("Label3");
    label3->setGeometry(44, 140, 420, 20);

    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("OkButton");
    ok_->setDefault(true);
    ok_->setGeometry(310, 260, 80, 24);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelButton");
    cancel_->setGeometry(400, 260, 80, 24);
    connect(ok_, &QPushButton::clicked, this, [this] { Guarded("OkButton_Action", [this] { OkButton_Action(); }); });
    connect(cancel_, &QPushButton::clicked, this,
            [this] { Guarded("CancelButton_Action", [this] { CancelButton_Action(); }); });
    // Comes last: Load selects rows and ticks boxes, so the controls and their rows must exist.
    Load();
}

void PreferencesWindow::closeEvent(QCloseEvent* e) {
    closed_ = true;
    QDialog::closeEvent(e);
}

// Escape dismisses a QDialog through reject, which calls done, so the flag is set here as well as
// in closeEvent.
void PreferencesWindow::done(int result) {
    closed_ = true;
    QDialog::done(result);
}

// Compares each row's data, not its visible text; for the two offset boxes they agree, as both
// were given the same string. A result of 0 can mean the first row or no match.
int PreferencesWindow::FindListIndex(const QComboBox* popup, const QString& text) {
    for (int i = 0; i < popup->count(); ++i)
        if (popup->itemData(i).toString() == text) return i;
    return 0;
}

void PreferencesWindow::Load() {
    const auto c = qv::app::ReadPreferenceChoices(Store());
    sort_->setChecked(c.sortWithTimezone);
    hour_->setCurrentIndex(FindListIndex(hour_, Q(c.hourOffset)));
    minutes_->setCurrentIndex(FindListIndex(minutes_, Q(c.minuteOffset)));
    duplicates_->setChecked(c.removeDuplicateMessageInMsd);
    // Taken from the controls and not from `c`: a stored offset that matches no row shows as row
    // 0, and pressing OK without touching it must not look like a change.
    original_ = Shown();
}

qv::app::PreferenceChoices PreferencesWindow::Shown() const {
    qv::app::PreferenceChoices c;
    c.sortWithTimezone = sort_->isChecked();
    c.hourOffset = hour_->currentText().toStdString();
    c.minuteOffset = minutes_->currentText().toStdString();
    c.removeDuplicateMessageInMsd = duplicates_->isChecked();
    return c;
}

void PreferencesWindow::OkButton_Action() {
    const auto chosen = Shown();
    app::PreferencesModule::Prefs& store = Store();
    qv::app::WritePreferenceChoices(store, chosen);
    if (!store.Save()) {
        // Read at once, because the logging and text building that follow may overwrite errno.
        const int error = errno;
        app_.LogDebug(qv::DateTimeText() + " Preferences could not be saved to " +
                      (store.mPreferencesFile.empty() ? std::string("(no file)") : store.mPreferencesFile));
        app_.Ui().ShowMessage(SaveFailedText(store.mPreferencesFile, error));
    }
    // The store already holds the new choices here, even if saving the file failed, and Retime
    // reads them from it. With no messages shown there is nothing to re-time.
    if (qv::app::NeedsRetime(original_, chosen) && app_.Shown()->HasMessages()) RetimeWhenFree(app_);
    close();
}

void PreferencesWindow::CancelButton_Action() { close(); }

}  // namespace qv::ui
