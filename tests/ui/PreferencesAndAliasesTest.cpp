// The preferences window (what it shows of the store, OK re-timing and
// re-sorting the main window's messages, Cancel, a failed save, a load
// running) and the device alias window's description edit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "../filtering/FilterTestMessages.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "app/Preferences.h"
#include "correlation/AddressMaps.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "ui/application/AppCommands.h"
#include "ui/common/LoadState.h"
#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/application/WindowRegistry.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "../support/FileText.h"

namespace {
namespace preferences_and_aliases_test {

using namespace qv::ui;

using qv::app::App;
using qv::app::TheApp;
using qv::MessageList;
using qv::MessagePtr;
using qv::containsMessageType;

namespace {

// Drives the preferences window and the device alias window through their own widgets, then checks
// what reached the store, the file on disk, the messages and the main window. The fixture gives a
// test a config folder of its own, a store filled with defaults and a main window. HandOver puts
// three timed messages into the working list and shows them, Open brings up the window to click
// in, and Order reads the working list back. TheApp, the preferences store and the environment are
// shared by the whole process, so setup has to run in its given order and teardown has to undo it.
// The alias test needs no store and builds its windows itself.
class PreferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to be named before Initialize and Load run, so that the store they set up
        // belongs to this test's temporary folder, where PrefFile looks for it.
        setenv("QUORVANE_CONFIG_DIR", dir.path().toStdString().c_str(), 1);
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
        qv::app::PreferencesModule::Initialize("Quorvane");
        qv::app::PreferencesModule::Preferences->Load();
        // A new folder holds no file to load, so the tests start from the defaults; the Cancel
        // test counts on SortWithTimezone being true from here.
        qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);
        w = &windows->Main();
    }
    void TearDown() override {
        // The windows go first, while the config folder still exists: dir is a member and is
        // removed only after TearDown. From here on w dangles, since it only borrows the main
        // window from the registry.
        windows.reset();
        // No event loop runs between tests, so widgets waiting on deleteLater would outlive their
        // test unless these events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        unsetenv("QUORVANE_CONFIG_DIR");
    }
    qv::app::PreferencesModule::Prefs& Store() { return *qv::app::PreferencesModule::Preferences; }
    std::string PrefFile() const { return dir.filePath("Quorvane/Quorvane.pref").toStdString(); }
    std::string FileText() const { return qvtest::ReadFileText(PrefFile()); }
    // While the window is open a second call returns the same one, so a test may set a widget,
    // then fetch the window again to press OK.
    PreferencesWindow& Open() {
        windows->ShowPreferences();
        return windows->Preferences();
    }
    bool PreferencesOpen() const { return windows->PreferencesIfOpen() != nullptr; }
    // Three SIP messages: a and c follow the default offset; own has an
    // offset of its own, so re-timing moves it against the others.
    void HandOver() {
        App& app = TheApp();
        app.Working().msgList = std::make_shared<MessageList>();
        auto make = [](const char* callId, int64_t local, int64_t gmt, bool global) {
            auto m = filtertest::Sip("INVITE", "INVITE", callId);
            m->epochMsecTimestamp = local;
            // The offset is local minus GMT, in seconds. For own that is (30,000,000 - 25,000,000)
            // / 1000 = 5000; for a and c it is 0.
            m->SetNewGmtOffset((local - gmt) / 1000);
            m->usingGlobalGmtOffset = global;
            return m;
        };
        a = make("a", 20'000'000, 20'000'000, true);
        own = make("own", 30'000'000, 25'000'000, false);
        c = make("c", 5'000'000, 5'000'000, true);
        // Added as c, a, own, which is ascending both by local time (5, 20, 30 million) and by GMT
        // (5, 20, 25 million). A sort under the default offset keeps this order, so a later change
        // in it comes from re-timing.
        for (auto m : {c, a, own}) app.Working().msgList->AddMessage(m);
        app.Working().messageTypesFound = std::make_shared<containsMessageType>();
        app.Working().messageTypesFound->containsSIPMessage = true;
        // The list is built in Working() first; this step makes it the shown result, which the
        // main window's rows and filter runs are checked against.
        app.Showing().HandOver(app.Showing().BuildFromWorking());
    }
    std::vector<MessagePtr> Order() const {
        std::vector<MessagePtr> out;
        // GetMessageN counts from 1, so the last index is the count itself; MessageAtRow in the
        // tests below counts from 0.
        for (int64_t i = 1; i <= TheApp().Working().msgList->GetNumMessages(); ++i)
            out.push_back(TheApp().Working().msgList->GetMessageN(i));
        return out;
    }

    // Declared first and so destroyed last, which keeps the folder on disk until the other members
    // are gone.
    QTemporaryDir dir;
    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    LumetraWindow* w = nullptr;
    MessagePtr a, own, c;
};

}  // namespace

TEST_F(PreferencesWindowTest, ShowsTheStore) {
    struct Case {
        const char* name;
        nlohmann::json store;
        bool sort;
        const char* hour;
        // The row follows the hour: "00" is row 12 of 25 and "+05" is five further, row 17.
        int hourRow;
        const char* minute;
        bool duplicates;
    } cases[] = {
        {"defaults", {{"SortWithTimezone", true}, {"GMTHourOffset", "00"}, {"GMTMinuteOffset", "00"},
                      {"RemoveDuplicateMessageInMsd", true}}, true, "00", 12, "00", true},
        {"+05:30", {{"SortWithTimezone", false}, {"GMTHourOffset", "+05"}, {"GMTMinuteOffset", "30"},
                    {"RemoveDuplicateMessageInMsd", false}}, false, "+05", 17, "30", false},
        {"no hour key", {{"SortWithTimezone", false}, {"GMTMinuteOffset", "45"}}, false, "00", 12, "45", true},
        {"hour 5 no row carries", {{"GMTHourOffset", "5"}}, true, "+05", 17, "00", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // This replaces the whole store without running EnsureDefaults again, so a key the case
        // leaves out tests the window's own fallback: sorting on, "00" for hour and minute,
        // duplicate removal on.
        Store().mPreferences = k.store;
        PreferencesWindow& p = Open();
        EXPECT_EQ(p.windowTitle(), "Quorvane Preferences");
        EXPECT_EQ(p.GMTOffsetHour()->count(), 25);
        EXPECT_EQ(p.SortWithTimezone()->isChecked(), k.sort);
        EXPECT_EQ(p.GMTOffsetHour()->currentText().toStdString(), k.hour);
        EXPECT_EQ(p.GMTOffsetHour()->currentIndex(), k.hourRow);
        EXPECT_EQ(p.GMTOffsetMinutes()->currentText().toStdString(), k.minute);
        EXPECT_EQ(p.RemoveDuplicateMessageInMsd()->isChecked(), k.duplicates);
        EXPECT_EQ(&Open(), &p);  // one window while it is open
        p.CancelButton()->click();
        EXPECT_FALSE(PreferencesOpen());
    }
    // OK without touching a stored "5" stores "+05" and re-times nothing.
    Store().mPreferences = {{"GMTHourOffset", "5"}};
    // Without messages there would be nothing to re-time, and the unchanged run count below would
    // prove nothing. The count is read after this call so that only runs caused by OK show up.
    HandOver();
    const int64_t runs = w->FilterRunCount();
    Open().OkButton()->click();
    EXPECT_EQ(Store().GetString("GMTHourOffset", ""), "+05");
    EXPECT_EQ(w->FilterRunCount(), runs);
    // The quotes are part of the search, so it matches the whole JSON string and not a longer text
    // that contains +05.
    EXPECT_NE(FileText().find("\"+05\""), std::string::npos);
}

TEST_F(PreferencesWindowTest, OkRetimesAndResortsTheMainWindow) {
    HandOver();
    EXPECT_EQ(Order(), (std::vector<MessagePtr>{c, a, own}));
    int64_t runs = w->FilterRunCount();

    // Nothing changed: the file is written, nothing re-timed or refilled.
    Open().OkButton()->click();
    EXPECT_FALSE(FileText().empty());
    EXPECT_EQ(w->FilterRunCount(), runs);
    EXPECT_FALSE(PreferencesOpen());

    // Only duplicate detection: saved, nothing redone.
    Open().RemoveDuplicateMessageInMsd()->setChecked(false);
    // The window opened on the line before is still open, so this is the same one, with the box
    // already cleared.
    windows->Preferences().OkButton()->click();
    EXPECT_FALSE(Store().GetBool("RemoveDuplicateMessageInMsd", true));
    EXPECT_EQ(w->FilterRunCount(), runs);

    // "-03" : "30": GMT is local + 12,600,000 for those following the default
    // offset; sorted by GMT the message with its own offset moves.
    PreferencesWindow& p = Open();
    p.GMTOffsetHour()->setCurrentText("-03");
    p.GMTOffsetMinutes()->setCurrentText("30");
    p.OkButton()->click();
    // The sign covers the minutes too: -03:30 is 3 * 3600 + 30 * 60 = 12,600 seconds behind GMT,
    // giving 20,000,000 + 12,600,000. Taking the minutes as positive would add only 9,000,000.
    EXPECT_EQ(a->GetEpochTimestampGMT(), 32'600'000);
    EXPECT_EQ(c->GetEpochTimestampGMT(), 17'600'000);
    EXPECT_EQ(own->GetEpochTimestampGMT(), 25'000'000);
    // By GMT the times are now 17.6 million for c, 25 for own and 32.6 for a, so own passes a.
    EXPECT_EQ(Order(), (std::vector<MessagePtr>{c, own, a}));
    EXPECT_GT(w->FilterRunCount(), runs);
    EXPECT_EQ(w->ListModel()->MessageAtRow(1), own);

    // Only the sorting choice: by local time now, GMT times recomputed alike.
    runs = w->FilterRunCount();
    Open().SortWithTimezone()->setChecked(false);
    windows->Preferences().OkButton()->click();
    // Local times never moved (5, 20, 30 million), so own goes back to the end, while the GMT
    // times keep the -03:30 offset.
    EXPECT_EQ(Order(), (std::vector<MessagePtr>{c, a, own}));
    EXPECT_EQ(a->GetEpochTimestampGMT(), 32'600'000);
    EXPECT_GT(w->FilterRunCount(), runs);
    EXPECT_EQ(w->ListModel()->MessageAtRow(2), own);

    // "00" : "00": GMT equals local.
    PreferencesWindow& q = Open();
    q.GMTOffsetHour()->setCurrentText("00");
    q.GMTOffsetMinutes()->setCurrentText("00");
    q.OkButton()->click();
    EXPECT_EQ(a->GetEpochTimestampGMT(), a->epochMsecTimestamp);
    // own has usingGlobalGmtOffset false, so a new default offset leaves its GMT time alone, here
    // as in the step before.
    EXPECT_EQ(own->GetEpochTimestampGMT(), 25'000'000);
}

TEST_F(PreferencesWindowTest, CancelFailedSaveAndARunningLoad) {
    // Cancel changes nothing, in the store or the file.
    Open().OkButton()->click();
    // The OK above has written the file, so there is real text to compare with after Cancel.
    const std::string before = FileText();
    PreferencesWindow& p = Open();
    p.SortWithTimezone()->setChecked(false);
    p.GMTOffsetHour()->setCurrentIndex(0);
    p.CancelButton()->click();
    // The fallback passed is false, so true can only come from the stored key.
    EXPECT_TRUE(Store().GetBool("SortWithTimezone", false));
    EXPECT_EQ(FileText(), before);

    // OK before any input: saved, closed, nothing else.
    EXPECT_FALSE(TheApp().Shown()->HasMessages());
    PreferencesWindow& q = Open();
    q.GMTOffsetHour()->setCurrentText("+01");
    q.OkButton()->click();
    EXPECT_TRUE(ui->messages.empty());

    // A failed save says where and why, as an export does; the values hold
    // for the run.
    const std::string folderIsAFile = dir.filePath("no/such/dir/Quorvane.pref").toStdString();
    std::filesystem::create_directories(dir.filePath("no").toStdString());
    // The temporary stream closes at the end of the statement, leaving "no/such" a regular file. A
    // path that goes through it as a folder fails with ENOTDIR.
    std::ofstream(dir.filePath("no/such").toStdString()) << "a file where a folder must be";
    const std::string inALoop = dir.filePath("loop/Quorvane.pref").toStdString();
    // The link's target is its own name, looked up in the folder that holds it, so resolving the
    // path never ends and the system reports ELOOP.
    ASSERT_EQ(::symlink("loop", dir.filePath("loop").toStdString().c_str()), 0);
    struct Case {
        const char* name;
        std::string file;
        std::string told;  // what follows "could not be saved"
        const char* hour;
    };
    const Case cases[] = {
        {"a folder that is a file", folderIsAFile, " to " + folderIsAFile + ": " + std::strerror(ENOTDIR), "+02"},
        {"a loop of links", inALoop, " to " + inALoop + ": " + std::strerror(ELOOP), "+03"},
        {"no folder for them (no HOME)", "", ": no folder could be found for them (HOME is not set)", "+04"},
    };
    // Each case picks an hour not used before it, so the stored value checked at the end cannot be
    // left over from an earlier case. Inside the loop c is the case and hides the fixture's
    // message c.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store().mPreferencesFile = c.file;
        const size_t before = ui->messages.size();
        PreferencesWindow& r = Open();
        r.GMTOffsetHour()->setCurrentText(c.hour);
        r.OkButton()->click();
        // An ASSERT, because back() on the next line needs a message to exist; the exact count
        // also rules out a second report.
        ASSERT_EQ(ui->messages.size(), before + 1);
        EXPECT_EQ(ui->messages.back(), "The preferences could not be saved" + c.told +
                                           ". The new values apply until Quorvane is closed.");
        EXPECT_EQ(Store().GetString("GMTHourOffset", ""), c.hour);
    }

    // While a load runs, the re-timing waits for its end.
    HandOver();
    {
        // A load counts as running for as long as this object lives, so the closing brace is the
        // end of the load.
        LoadScope load;
        PreferencesWindow& s = Open();
        s.GMTOffsetHour()->setCurrentText("-03");
        s.GMTOffsetMinutes()->setCurrentText("30");
        s.OkButton()->click();
        // Asked of the class rather than of s, because OK closes the window while the re-timing it
        // ordered is still waiting.
        EXPECT_TRUE(PreferencesWindow::RetimePending());
        EXPECT_EQ(a->GetEpochTimestampGMT(), 20'000'000);
    }
    // No events are processed between the closing brace and these checks, so the waiting re-timing
    // has to run as the scope ends, not from a later event.
    EXPECT_FALSE(PreferencesWindow::RetimePending());
    EXPECT_EQ(a->GetEpochTimestampGMT(), 32'600'000);
}

// The application's windows, counting the charts' redraws an alias edit asks for.
class AliasWindows : public WindowRegistry {
public:
    using WindowRegistry::WindowRegistry;
    // Counts the call, then passes it on, so the registry's normal handling still takes place.
    void DeviceAliasesChanged() override {
        ++redraws;
        WindowRegistry::DeviceAliasesChanged();
    }
    int redraws = 0;
};

TEST(DeviceAliasWindowTest, EditReachesTheAliasMapAndTheCharts) {
    auto windows = uitest::FreshWindows<AliasWindows>(std::make_shared<uitest::TestUi>());
    windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
    // A reference, so the checks below read the live counter and not a copy taken at the start.
    const int& redraws = windows->redraws;
    LumetraWindow& w = windows->Main();

    windows->ShowDeviceAliases();
    ASSERT_NE(windows->DeviceAliasesIfOpen(), nullptr);
    DeviceAliasWindow& d = windows->DeviceAliases();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "IP Address Aliases");
    EXPECT_EQ(d.DeviceAliasListbox()->rowCount(), 0);  // nothing fills it
    EXPECT_EQ(d.DeviceAliasListbox()->horizontalHeaderItem(1)->text(), "Description");
    d.TextField1()->setText("10.");  // no effect on the list or the map
    d.ExportAliasesButton()->click();
    EXPECT_EQ(d.DeviceAliasListbox()->rowCount(), 0);
    EXPECT_EQ(redraws, 0);

    // A row as the list would hold it, then the user's description edit.
    QTableWidget* list = d.DeviceAliasListbox();
    // Filling the row would itself emit change signals and count as edits. With signals blocked,
    // only the setText after unblocking is seen, which is why exactly one redraw is expected.
    list->blockSignals(true);
    list->insertRow(0);
    auto* device = new QTableWidgetItem("10.1.1.1");
    device->setFlags(device->flags() & ~Qt::ItemIsEditable);
    list->setItem(0, 0, device);
    list->setItem(0, 1, new QTableWidgetItem(""));
    list->blockSignals(false);
    list->item(0, 1)->setText("Lobby phone");
    EXPECT_EQ(w.Result().deviceAliases->GetDescriptionForIp("10.1.1.1"), "Lobby phone");
    EXPECT_EQ(TheApp().Working().deviceAliasList->GetDescriptionForIp("10.1.1.1"), "Lobby phone");
    EXPECT_EQ(redraws, 1);
    list->item(0, 1)->setText("");  // an empty description is stored, not removed
    // This asks for the key itself, since an empty description would not tell a stored entry from
    // a missing one.
    EXPECT_TRUE(w.Result().deviceAliases->Descriptions.Contains("10.1.1.1"));
    EXPECT_EQ(redraws, 2);

    // Closed, it is gone; the next opening is a new, empty window.
    d.close();
    QCoreApplication::processEvents();
    // processEvents alone does not carry out deleteLater outside a running event loop, so the
    // closed window's deletion is sent explicitly before checking that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows->DeviceAliasesIfOpen(), nullptr);
    windows->ShowDeviceAliases();
    // The alias stored above does not come back as a row: a new window starts with an empty list,
    // whatever was edited in the last one.
    EXPECT_EQ(windows->DeviceAliases().DeviceAliasListbox()->rowCount(), 0);
    EXPECT_EQ(w.Result().deviceAliases->GetDescriptionForIp("10.1.1.1"), "");
}

}  // namespace preferences_and_aliases_test
}  // namespace
