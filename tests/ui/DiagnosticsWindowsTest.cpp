// The Memory Debugger, the filter-data debug window and the about box, driven
// through the buttons and item names that reach them; what Save Log and Save
// Filters say when a save fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "app/App.h"
#include "app/menus/MenuModel.h"
#include "base/AtomicFile.h"
#include "base/LiveObjects.h"
#include "filtering/FilterData.h"
#include "model/MessageList.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Dialogs.h"
#include "ui/common/QtMenus.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/DebugWindow.h"
#include "ui/diagnostics/MemoryDebugWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "TestUiHost.h"
#include "../support/AccessLists.h"
#include "../support/FifoPeers.h"
#include "../support/FileText.h"

namespace {
namespace diagnostics_windows_test {

using namespace qv::ui;

using qv::app::App;
using qv::app::TheApp;

namespace {

const std::string kSdlFixture = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";

// Stands in for the browser: records each address the program asks to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        commands = std::make_unique<AppCommands>(windows->Application(), *windows);
    }
    void TearDown() override {
        if (MemoryDebugWindow* m = Memory()) m->close();
        FlushDeletes();
        commands.reset();
        windows.reset();
    }
    MemoryDebugWindow* Memory() const { return ui->Log().MemoryDebuggerIfOpen(); }

    // The main window with the files given on its command line, loaded.
    LumetraWindow& OpenMainWindow(const std::vector<std::string>& files) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        for (const auto& f : files) TheApp().cliArgs.push_back(f);
        LumetraWindow& w = windows->Main();
        w.show();
        // As at start-up: the window on screen first, then the files loaded.
        w.ProcessCliArgs();
        return w;
    }

    // Runs a name bound in the main window.
    static void Pick(LumetraWindow& w, const char* name) {
        const auto* handler = w.MenuHandlers().Find(name);
        ASSERT_NE(handler, nullptr) << name;
        (*handler)();
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    std::unique_ptr<AppCommands> commands;
};

// Answers the save dialog as the user would, with the path a test names.
class SaveAnswers : public Dialogs {
public:
    std::optional<QString> SaveFile(QWidget*, const QString&) override { return saveAnswer; }
    std::optional<QString> saveAnswer;
};

using SaveFailureTest = uitest::CommandsTest<SaveAnswers>;

// A press of `button` as the window system delivers one to its window.
void Press(QPushButton* button) {
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

}  // namespace

// A save that fails names its reason as the exports do, with the same words:
// who did not read a FIFO, and the system's words for the rest. Root passes
// a read-only folder, so the folder's row is run only for other users.
TEST_F(SaveFailureTest, SaveLogAndSaveFiltersSayWhyTheyFailed) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string fifo = folder + "/save.fifo", file = folder + "/plain.txt", loop = folder + "/loop";
    const std::string locked = folder + "/locked";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(qv::WriteFileWholeOrNothing(file, "a file\n"));
    ASSERT_EQ(::symlink("loop", loop.c_str()), 0);
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string why;
        bool readerLeaves = false;
    };
    std::vector<Case> cases = {
        {"a FIFO nobody reads", fifo, "nothing is reading from it"},
        {"a reader that leaves early", fifo, "the program reading from it stopped before the end", true},
        {"a folder that is a file", file + "/saved.txt", std::strerror(ENOTDIR)},
        {"a loop of links", loop, std::strerror(ELOOP)},
    };
    if (::access("/dev/full", W_OK) == 0) cases.push_back({"a full disk", "/dev/full", std::strerror(ENOSPC)});
    if (::geteuid() != 0) cases.push_back({"a read-only folder", locked + "/saved.txt", std::strerror(EACCES)});

    // Both texts outgrow what the leaving reader's pipe holds.
    TheApp().LogDebug(std::string(20000, 'x'));
    FilterDataViewWindow& editor = windows->FilterEditor();
    editor.Checkbox(qv::filtering::Criterion::DeviceIp)->setChecked(true);
    editor.ValueList(qv::filtering::Criterion::DeviceIp)->setEditText(QString(20000, '1'));
    editor.AddFilterButton()->click();
    DebugLog& log = ui->Log();
    log.ShowIfHidden();
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    struct Save {
        const char* what;
        QPushButton* button;
    };
    const Save saves[] = {{"The debug log", log.SaveLogButton()}, {"The filters", editor.SaveFiltersButton()}};
    for (const Save& save : saves) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(save.what) + ", " + c.name);
            dialogs->saveAnswer = QString::fromStdString(c.path);
            std::optional<qvtest::FifoReader> reader;
            if (c.readerLeaves) reader.emplace(fifo, 10, 4096);
            qvtest::FifoWatchdog watchdog(fifo, std::chrono::seconds(10));
            const size_t before = ui->messages.size();
            Press(save.button);
            watchdog.Stop();
            if (reader) {
                EXPECT_EQ(reader->Finish().size(), 10u);
            }
            EXPECT_FALSE(watchdog.Released()) << "the save waited for a reader";
            ASSERT_EQ(ui->messages.size(), before + 1);
            EXPECT_EQ(ui->messages.back(),
                      std::string(save.what) + " could not be saved to " + c.path + ": " + c.why + ".");
        }
    }
    EXPECT_EQ(qvtest::ReadFileText(file), "a file\n");
    ::chmod(locked.c_str(), 0755);
}

// Saving the log over a file the user shares with a colleague through its
// access list: the colleague keeps their access, and the file's group gains
// none.
TEST_F(SaveFailureTest, SaveLogOverAFileSharedThroughAnAccessListKeepsTheList) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/shared-log.txt";
    ASSERT_TRUE(qv::WriteFileWholeOrNothing(file, "an older log\n", qv::FileAccess::OwnerOnly));
    using namespace qvtest;
    const int listed =
        SetAccessAcl(file, {{kAclUserObj, 6}, {kAclUser, 6, 65534}, {kAclGroupObj, 0}, {kAclMask, 6}, {kAclOther, 0}});
    if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(listed, 0) << std::strerror(listed);
    const std::string list = AccessAcl(file);
    TheApp().LogDebug("a row of the log");
    DebugLog& log = ui->Log();
    log.ShowIfHidden();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    dialogs->saveAnswer = QString::fromStdString(file);
    const size_t before = ui->messages.size();
    Press(log.SaveLogButton());
    EXPECT_EQ(ui->messages.size(), before) << ui->messages.back();
    EXPECT_NE(ReadFileText(file).find("a row of the log"), std::string::npos);
    EXPECT_TRUE(AccessAcl(file) == list) << "the access list was lost or changed";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0660));
}

TEST_F(DiagnosticsTest, MemoryDebuggerFromTheDebugLogReportsTheLoadedMessages) {
    LumetraWindow& main = OpenMainWindow({kSdlFixture});
    ASSERT_NE(main.allMessagesMsgList, nullptr);
    ASSERT_GT(main.allMessagesMsgList->GetNumMessages(), 0);

    ASSERT_EQ(Memory(), nullptr);
    ui->Log().MemoryDebugButton()->click();
    QPointer<MemoryDebugWindow> w = Memory();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Memory Debugger");
    EXPECT_TRUE(w->TextArea1()->toPlainText().isEmpty());
    EXPECT_EQ(w->PushButton1()->text(), "Run");
    // A second press brings the same window forward.
    ui->Log().MemoryDebugButton()->click();
    EXPECT_EQ(Memory(), w.data());

    w->PushButton1()->click();
    const QString first = w->TextArea1()->toPlainText();
    const QStringList lines = first.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(QRegularExpression("^Object Count: \\d+$").match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^Memory Used: \\d{1,3}(,\\d{3})*$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
    const auto sip = QRegularExpression("^(\\d{6,}) SIPMessage$", QRegularExpression::MultilineOption).match(first);
    ASSERT_TRUE(sip.hasMatch()) << first.toStdString();
    EXPECT_GT(sip.captured(1).toLongLong(), 0);
    // The CR LF pairs of the report are single line breaks in the text area.
    EXPECT_FALSE(first.contains('\r'));
    EXPECT_TRUE(first.endsWith('\n'));

    // A second report follows directly, nothing cleared, no empty line between.
    w->PushButton1()->click();
    const QString two = w->TextArea1()->toPlainText();
    EXPECT_TRUE(two.startsWith(first));
    EXPECT_TRUE(two.mid(first.size()).startsWith("Object Count: "));

    // Typed text without a line break: the next report continues its line.
    w->TextArea1()->setPlainText("note");
    w->PushButton1()->click();
    EXPECT_TRUE(w->TextArea1()->toPlainText().startsWith("noteObject Count: "));

    // Closing discards the window and its text; the next press makes a fresh one.
    w->close();
    FlushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(Memory(), nullptr);
    ui->Log().MemoryDebugButton()->click();
    ASSERT_NE(Memory(), nullptr);
    EXPECT_TRUE(Memory()->TextArea1()->toPlainText().isEmpty());
    // File > Close of its own menu bar closes it too.
    QPointer<MemoryDebugWindow> again = Memory();
    again->MenuBar()->Pick("FileClose");
    FlushDeletes();
    EXPECT_TRUE(again.isNull());
}

TEST_F(DiagnosticsTest, OpenFilterDataTogglesTheWindowAndRefreshShowsTheSearchFilter) {
    LumetraWindow& main = OpenMainWindow({kSdlFixture});
    ASSERT_NE(main.allMessagesMsgList, nullptr);
    const bool existed = windows->FilterDataDebugIfMade() != nullptr;
    if (existed) windows->FilterDataDebug().hide();

    Pick(main, "OpenFilterData");
    ASSERT_NE(windows->FilterDataDebugIfMade(), nullptr);
    DebugWindow& d = windows->FilterDataDebug();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "Filter Data Debug");
    if (!existed) {  // as created: nothing shown until the first Refresh
        for (QCheckBox* c : {d.CallRefCheck(), d.ProtocolCheck(), d.GatewayIPCheck(), d.SearchTextCheck()})
            EXPECT_FALSE(c->isChecked());
        for (QLineEdit* f : {d.CallRefData(), d.ProtocolData(), d.GatewayIPData(), d.SearchTextData()}) {
            EXPECT_TRUE(f->text().isEmpty());
            EXPECT_TRUE(f->isReadOnly());
        }
        EXPECT_EQ(d.PopupMenu1()->currentText(), "Test1");
        EXPECT_EQ(d.PopupMenu1()->count(), 3);
    }

    // A search typed in the main window shows after Refresh, and only then.
    QTest::keyClicks(main.SearchBox(), "INVITE");
    main.SearchKeyTimer()->stop();
    main.SearchKeyTimer_Action();
    ASSERT_TRUE(main.GetFilterData()->UseFilterText);
    EXPECT_TRUE(d.SearchTextData()->text().isEmpty() || existed);
    d.PushButton1()->click();
    EXPECT_TRUE(d.SearchTextCheck()->isChecked());
    EXPECT_EQ(d.SearchTextData()->text(), "INVITE");
    for (QCheckBox* c : {d.CallRefCheck(), d.ProtocolCheck(), d.GatewayIPCheck()}) EXPECT_FALSE(c->isChecked());
    for (QLineEdit* f : {d.CallRefData(), d.ProtocolData(), d.GatewayIPData()}) EXPECT_TRUE(f->text().isEmpty());

    // Hidden and shown again, the window keeps what it showed; a close request only hides it.
    Pick(main, "OpenFilterData");
    EXPECT_FALSE(d.isVisible());
    Pick(main, "OpenFilterData");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.SearchTextData()->text(), "INVITE");
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(&windows->FilterDataDebug(), &d);

    // Cleared search: Refresh clears the box and the field.
    main.ClearSearch()->click();
    d.PushButton1()->click();
    EXPECT_FALSE(d.SearchTextCheck()->isChecked());
    EXPECT_TRUE(d.SearchTextData()->text().isEmpty());
}

TEST_F(DiagnosticsTest, AboutShowsTheVersionLabelAndItsClickOpensTheAddress) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    QDesktopServices::setUrlHandler("http", &catcher, "Open");

    const App& app = TheApp();
    const QString expectedFirst = QString("Quorvane Version %1.%2(%3) build %4")
                                      .arg(app.MajorVersion())
                                      .arg(app.MinorVersion())
                                      .arg(app.BugVersion())
                                      .arg(app.NonReleaseVersion());
    QString label;
    bool wasModal = false;
    QStringList notices;
    int openedWhileShown = -1;
    bool stayedOpen = false;
    // A safety net: whatever happens, the modal box does not outlive the test.
    QTimer::singleShot(10000, &catcher, [this] {
        if (AboutWindow* b = windows->AboutIfOpen()) b->close();
    });
    QTimer::singleShot(0, &catcher, [&] {
        AboutWindow* box = windows->AboutIfOpen();
        if (!box) return;
        wasModal = box->isModal() && box->isVisible();
        label = box->AboutLabel()->text();
        notices = box->TextArea1()->toPlainText().split('\n');
        QTest::mouseClick(box->AboutLabel(), Qt::LeftButton, {}, QPoint(5, 60));
        openedWhileShown = int(catcher.opened.size());
        stayedOpen = windows->AboutIfOpen() == box && box->isVisible();
        box->PushButton1()->click();
    });
    const auto* about = AppMenuHandlers().Find("About");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE((*about)());  // returns once the box has closed
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");

    EXPECT_TRUE(wasModal);
    const QStringList lines = label.split('\n');
    ASSERT_EQ(lines.size(), 4) << label.toStdString();
    EXPECT_EQ(lines[0], expectedFirst);
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], kWebsiteAddress);
    EXPECT_FALSE(label.contains('\r'));
    EXPECT_TRUE(notices.contains("pugixml"));
    EXPECT_EQ(openedWhileShown, 1);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(kWebsiteAddress));
    EXPECT_TRUE(stayedOpen);
    FlushDeletes();
    EXPECT_EQ(windows->AboutIfOpen(), nullptr);  // discarded: the next About builds a new one
}

}  // namespace diagnostics_windows_test
}  // namespace

#include "DiagnosticsWindowsTest.moc"
