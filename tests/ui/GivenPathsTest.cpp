// The paths the user gives the window reach the load as given, byte for
// byte: from the command line, a drop and a chooser, "lnk/../edge/e.log"
// is the file cat reads through the link, and a name that is not UTF-8 is
// read and shown escaped. The window's notes are the bench's for the same
// arguments. A folder is walked beside the window, which meanwhile answers
// a drop with the box that says a load runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include "TestUiHost.h"
#include "app/App.h"
#include "model/MessageList.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/trace_viewer/MyTraceWindow.h"

extern char** environ;

namespace {
namespace given_paths_test {

using namespace qv::ui;
using qv::FileRef;
using qv::app::TheApp;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;
// A phone log of four messages, and a trace of another count.
const fs::path kPhoneLog = kFixtures / "sip_logs/phone.log";
const fs::path kOtherTrace = kFixtures / "callmanager/sdl-cluster.txt";
// A name that is no UTF-8: the byte 0xE9 alone.
const std::string kLatin1Name = "caf\xe9-trace.txt";

void Copy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A folder as a user's might be: `lnk` leads to real/sub, so that
// lnk/../edge/e.log is real/edge/e.log (the phone log) for cat, while the
// letters alone would make it edge/e.log (another trace); a trace whose name
// is not UTF-8; a log, its link and hard link, a folder, a FIFO.
struct Tree {
    fs::path dir;
    Tree() {
        // Made and removed by name as bytes: Qt's own temporary folder cannot
        // remove a name that is not UTF-8.
        std::string made = (fs::temp_directory_path() / "qv-given-XXXXXX").string();
        if (!::mkdtemp(made.data())) throw std::runtime_error("mkdtemp failed");
        dir = made;
        fs::create_directories(dir / "real/sub");
        fs::create_directory_symlink("real/sub", dir / "lnk");
        Copy(kPhoneLog, dir / "real/edge/e.log");
        Copy(kOtherTrace, dir / "edge/e.log");
        Copy(kPhoneLog, dir / kLatin1Name);
        Copy(kPhoneLog, dir / "a.log");
        fs::create_symlink("a.log", dir / "lnk.log");
        fs::create_hard_link(dir / "a.log", dir / "hard.log");
        Copy(kPhoneLog, dir / "fold/b.log");
        Copy(kOtherTrace, dir / "fold/c.log");
        ::mkfifo((dir / "pipe").c_str(), 0600);
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

// The test's paths are spelled from `dir`, as a shell's are from its folder.
struct InFolder {
    explicit InFolder(const fs::path& dir) : before(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() {
        std::error_code ec;
        fs::current_path(before, ec);
    }
    fs::path before;
};

// What quorvane-bench says for `args`, run from the current folder: its
// messages, one string each, as its standard error gives them. Nullopt when
// it did not end by itself within a time that bounds a hang.
std::optional<std::vector<std::string>> BenchMessages(const std::vector<std::string>& args, const fs::path& errors) {
    std::vector<std::string> all = {std::string(QV_BIN_DIR) + "/quorvane-bench", "--workers", "2"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::ifstream in(errors, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // "message: " begins each; a message of several lines goes on without it.
    const std::string said = "\n" + text.str();
    const std::string mark = "\nmessage: ";
    std::vector<std::string> messages;
    for (size_t at = said.find(mark); at != std::string::npos;) {
        const size_t next = said.find(mark, at + mark.size());
        std::string one = said.substr(at + mark.size(), next == std::string::npos ? std::string::npos : next - at - mark.size());
        if (!one.empty() && one.back() == '\n') one.pop_back();
        messages.push_back(std::move(one));
        at = next;
    }
    return messages;
}

// A drag of `mime` entering `target`'s window and dropped there if taken, as
// the window system delivers it; refused, the pointer leaves again. The
// pointer is where the drag is.
bool Drop(QWidget* target, const QMimeData& mime) {
    QWindow* window = target->window()->windowHandle();
    const QPoint at = target->mapTo(target->window(), target->rect().center());
    QCursor::setPos(target->mapToGlobal(target->rect().center()));
    const QPlatformDragQtResponse drag =
        QWindowSystemInterface::handleDrag(window, &mime, at, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier);
    if (!drag.isAccepted()) {
        QWindowSystemInterface::handleDrag(window, nullptr, at, Qt::CopyAction, Qt::NoButton, Qt::NoModifier);
        return false;
    }
    return QWindowSystemInterface::handleDrop(window, &mime, at, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
        .isAccepted();
}

// A drag of the files at `paths` (bytes), as a file manager offers it: each
// a file: address, its bytes percent-encoded.
bool DropPaths(QWidget* target, const std::vector<std::string>& paths) {
    QByteArray list;
    for (const std::string& p : paths)
        list += "file://" + QByteArray(p.data(), qsizetype(p.size())).toPercentEncoding("/") + "\r\n";
    QMimeData mime;
    mime.setData("text/uri-list", list);
    return Drop(target, mime);
}

int64_t Messages(LumetraWindow& w) { return w.allMessagesMsgList ? w.allMessagesMsgList->GetNumMessages() : 0; }

// The application object, its folder walks held open until the test lets
// them go: a walk on the window's thread (which the test would wait on for
// ever) is noted and not held.
class HeldWalks : public qv::app::App {
public:
    bool Walking() {
        std::lock_guard<std::mutex> lock(mutex_);
        return walking_;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    std::atomic<bool> walkedOnWindowThread{false};

protected:
    std::vector<FileRef> FolderFiles(const FileRef& folder, const std::string& fileSet, bool recursive) override {
        if (std::this_thread::get_id() == windowThread_) {
            walkedOnWindowThread = true;
        } else {
            std::unique_lock<std::mutex> lock(mutex_);
            walking_ = true;
            // Bounds a hang only: the test lets go long before.
            wake_.wait_for(lock, std::chrono::minutes(2), [&] { return released_; });
            walking_ = false;
        }
        return App::FolderFiles(folder, fileSet, recursive);
    }

private:
    const std::thread::id windowThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool walking_ = false;
    bool released_ = false;
};

// Qt's own chooser, and the read options of Open Folder as the user leaves
// them, for every file.
class ReadEveryFile : public Dialogs {
public:
    ReadOptions AskReadOptions(QWidget*, qv::app::UiHost&) override {
        ReadOptions r;
        r.ok = true;
        r.readFiles = "All Files";
        return r;
    }
    std::optional<QString> ChooseFolder(QWidget* parent) override {
        if (folderAnswer) return folderAnswer;
        return Dialogs::ChooseFolder(parent);
    }
    std::optional<QString> OpenFile(QWidget* parent) override {
        if (openAnswer) return openAnswer;
        return Dialogs::OpenFile(parent);
    }
    std::optional<QString> folderAnswer;
    std::optional<QString> openAnswer;
};

class GivenPathsTest : public ::testing::Test {
protected:
    void SetUp() override { Make(nullptr); }
    void TearDown() override {
        commands.reset();
        windows.reset();
        SetDialogs(std::make_unique<Dialogs>());
    }
    void Make(std::unique_ptr<qv::app::App> app) {
        TearDown();
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui, std::move(app));
        commands = std::make_unique<AppCommands>(windows->Application(), *windows);
        auto d = std::make_unique<ReadEveryFile>();
        dialogs = d.get();
        SetDialogs(std::move(d));
    }
    // The main window on screen and active, `args` given on its command line.
    LumetraWindow& Open(const std::vector<std::string>& args) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        TheApp().cliArgs.insert(TheApp().cliArgs.end(), args.begin(), args.end());
        LumetraWindow& w = windows->Main();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.ProcessCliArgs();
        return w;
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    std::unique_ptr<AppCommands> commands;
    ReadEveryFile* dialogs = nullptr;
};

}  // namespace

// Each road reads the file the path leads to, as cat does: the phone log
// behind the link, and the one whose name is not UTF-8; no word, since
// each was read.
TEST_F(GivenPathsTest, ThePathGivenIsTheFileRead) {
    Tree t;
    InFolder here(t.dir);
    const std::string through = "lnk/../edge/e.log";
    struct Case {
        const char* name;
        std::function<void()> give;
    };
    const Case cases[] = {
        {"the command line, through a link", [&] { Open({through}); }},
        {"the command line, a name that is not UTF-8", [&] { Open({kLatin1Name}); }},
        {"a drop, through a link", [&] { DropPaths(Open({}).ListBox1()->viewport(), {(t.dir / through).string()}); }},
        {"a drop, a name that is not UTF-8",
         [&] { DropPaths(Open({}).ListBox1()->viewport(), {(t.dir / kLatin1Name).string()}); }},
        {"a path typed into Qt's chooser, through a link",
         [&] {
             LumetraWindow& w = Open({});
             bool typed = false;
             QTimer poll;
             QObject::connect(&poll, &QTimer::timeout, [&] {
                 auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 if (typed || !dialog || !QTest::qWaitForWindowActive(dialog)) return;
                 typed = true;
                 QWindow* window = dialog->windowHandle();
                 QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                 for (const char c : (t.dir / through).string()) QTest::keyClick(window, c);
                 QTest::keyClick(window, Qt::Key_Return);
             });
             poll.start(20);
             QTest::keyClick(w.windowHandle(), Qt::Key_O, Qt::ControlModifier);
             EXPECT_TRUE(QTest::qWaitFor([&] { return typed && !QApplication::activeModalWidget(); }, 60000));
         }},
        // The desktop's chooser lists such names, and Qt hands on what it
        // chose with U+FFFD for each byte that is no UTF-8.
        {"the desktop's chooser, a name that is not UTF-8",
         [&] {
             LumetraWindow& w = Open({});
             const std::string path = (t.dir / kLatin1Name).string();
             dialogs->openAnswer = QString::fromUtf8(path.data(), qsizetype(path.size()));
             QTest::keyClick(w.windowHandle(), Qt::Key_O, Qt::ControlModifier);
         }},
        {"the desktop's chooser, in a folder whose name is not UTF-8",
         [&] {
             LumetraWindow& w = Open({});
             Copy(kPhoneLog, t.dir / "d\xe9p/in.log");
             const std::string path = (t.dir / "d\xe9p/in.log").string();
             dialogs->openAnswer = QString::fromUtf8(path.data(), qsizetype(path.size()));
             QTest::keyClick(w.windowHandle(), Qt::Key_O, Qt::ControlModifier);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(nullptr);
        c.give();
        ASSERT_TRUE(uitest::DeliverQueuedEvents());  // a drop's files are read once it has returned
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LoadState::Busy(); }, 60000));
        EXPECT_EQ(Messages(windows->Main()), 4);
        EXPECT_EQ(ui->messages, std::vector<std::string>{});
    }
}

// A row of a file whose name is not UTF-8 opens its trace at a double-click,
// as it was read: by the name's bytes.
TEST_F(GivenPathsTest, ARowOfAFileNamedInNoUtf8OpensItsTrace) {
    Tree t;
    InFolder here(t.dir);
    LumetraWindow& w = Open({kLatin1Name});
    ASSERT_GT(w.ListModel()->rowCount(), 0);
    auto viewers = [] {
        std::vector<MyTraceWindow*> out;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<MyTraceWindow*>(top)) out.push_back(v);
        return out;
    };
    ASSERT_TRUE(viewers().empty());
    emit w.ListBox1()->doubleClicked(w.ListModel()->index(0, 0));
    EXPECT_EQ(ui->messages, std::vector<std::string>{});
    const std::vector<MyTraceWindow*> opened = viewers();
    EXPECT_EQ(opened.size(), 1u);
    // Its title names the file as the notes do.
    for (MyTraceWindow* v : opened) EXPECT_EQ(v->windowTitle().toStdString(), "caf\\xe9-trace.txt");
    for (MyTraceWindow* v : opened) delete v;
}

// The window says what the bench says for the same arguments: every
// spelling of a file, a link, a hard link, a file beside its folder, a FIFO
// and a missing file each named twice, and names escaped as the README says.
TEST_F(GivenPathsTest, TheWindowsNotesAreTheBenchs) {
    if (!fs::exists(std::string(QV_BIN_DIR) + "/quorvane-bench")) GTEST_SKIP() << "quorvane-bench not built (a tests-only tree)";
    Tree t;
    InFolder here(t.dir);
    const std::vector<std::string> args = {"a.log",      "./a.log", "lnk.log",     "hard.log",    (t.dir / "a.log").string(),
                                           "fold/b.log", "fold",    "pipe",        "./pipe",      "gone.log",
                                           "gone.log",   kLatin1Name, "./" + kLatin1Name, "lnk/../edge/e.log"};
    Open(args);
    ASSERT_FALSE(LoadState::Busy());
    const auto bench = BenchMessages(args, t.dir / "bench-errors.txt");
    ASSERT_TRUE(bench) << "the bench did not end well";
    EXPECT_EQ(ui->messages, *bench);
    ASSERT_EQ(ui->messages.size(), 1u);
    const std::string& said = ui->messages.front();
    for (const std::string part :
         {"a.log: it was named 5 times (also as ./a.log, lnk.log, hard.log and 1 more): it is read once",
          "b.log: it was named and found in the folder fold: it is read once",
          "pipe: it is a FIFO (named pipe), not a regular file, so it was not opened",
          "gone.log: it could not be opened (No such file or directory)",
          "caf\\xe9-trace.txt: it was named twice (also as ./caf\\xe9-trace.txt): it is read once"})
        EXPECT_NE(said.find(part), std::string::npos) << part << "\nin:\n" << said;
    EXPECT_EQ(said.find("pipe: it was named"), std::string::npos) << said;
    EXPECT_EQ(said.find("gone.log: it was named"), std::string::npos) << said;
}

// A folder of many files takes seconds to walk. Walked beside the window,
// with the progress box up saying so, and a drop meanwhile gets the box that
// says a load runs, whichever road gave the folder.
TEST_F(GivenPathsTest, ADropWhileAFolderIsWalkedGetsTheLoadRunningBox) {
    Tree t;
    const QString folder = QString::fromStdString((t.dir / "fold").string());
    struct Road {
        const char* name;
        std::function<void(LumetraWindow&)> give;
    };
    const Road roads[] = {
        {"the command line", [&](LumetraWindow&) { Open({folder.toStdString()}); }},
        {"a drop",
         [&](LumetraWindow& w) {
             DropPaths(w.ListBox1()->viewport(), {folder.toStdString()});
             EXPECT_TRUE(uitest::DeliverQueuedEvents());
         }},
        {"File > Open Folder",
         [&](LumetraWindow& w) {
             dialogs->folderAnswer = folder;
             w.MenuBar1()->Pick("FileOpenFolder");
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto held = std::make_unique<HeldWalks>();
        HeldWalks& app = *held;
        Make(std::move(held));
        LumetraWindow& w = Open({});
        bool walkedBeside = false;
        std::string boxSaid;
        int refusals = -1;
        ui->duringLoad = [&] {
            struct LetGo {
                HeldWalks& app;
                ~LetGo() { app.Release(); }
            } letGo{app};
            ASSERT_TRUE(QTest::qWaitFor([&] { return app.Walking() || app.walkedOnWindowThread; }, 60000));
            walkedBeside = app.Walking();
            if (ProgressWindow* p = ui->Progress(); p && p->isVisible()) boxSaid = p->TextLine1()->text().toStdString();
            DropPaths(w.ListBox1()->viewport(), {kOtherTrace.string()});
            ASSERT_TRUE(uitest::DeliverQueuedEvents());
            refusals = int(std::count(ui->messages.begin(), ui->messages.end(), std::string(kLoadRunningText)));
        };
        road.give(w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LoadState::Busy(); }, 60000));
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        EXPECT_FALSE(app.walkedOnWindowThread) << "the walk held the window up";
        EXPECT_TRUE(walkedBeside);
        EXPECT_EQ(boxSaid, "Looking for files in fold");
        EXPECT_EQ(refusals, 1) << "the drop during the walk was not answered with the box";
        // The folder's two files were read, and nothing of the drop.
        EXPECT_GT(Messages(w), 4);
        for (int r = 0; r < w.ListModel()->rowCount(); ++r)
            EXPECT_NE(w.ListModel()->MessageAtRow(r)->GetSourceFilePath(), kOtherTrace.string());
    }
}

}  // namespace given_paths_test
}  // namespace
