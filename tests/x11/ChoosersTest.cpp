// File > Open's chooser on an X11 desktop, opened and answered with the
// user's keys: the desktop's own under a platform theme that offers one
// (Qt's GTK theme, QT_QPA_PLATFORMTHEME=gtk3), Qt's own on plain X11. In
// either, a file picked in /proc (as root, /proc/kmsg keeps a reader waiting
// for the kernel's next message) is taken while the window goes on
// answering, and GTK's reads no file under its cursor on the window's
// thread. The window runs in a process of its own (chooser-window): Qt takes
// a process's theme once, as its application object is made.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <optional>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include "X11Session.h"

namespace {
namespace choosers_test {

using x11test::kStateMs;
using x11test::XdoTool;

namespace {

// The chooser program on `theme` (none: empty), its File > Open bringing up
// the chooser `which` names (open, folder, save), running while this lives.
class ChooserWindow {
public:
    explicit ChooserWindow(const QString& theme, const QString& which = "open") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (theme.isEmpty()) env.remove("QT_QPA_PLATFORMTHEME");
        else env.insert("QT_QPA_PLATFORMTHEME", theme);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QV_CHOOSER_WINDOW, {which});
    }
    ~ChooserWindow() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // What follows `prefix` on the next line the program says that starts
    // with it; nothing when none came within `ms`.
    std::optional<QByteArray> Said(const QByteArray& prefix, int ms = kStateMs) {
        std::optional<QByteArray> rest;
        (void)QTest::qWaitFor(
            [&] {
                while (!rest && process_.canReadLine()) {
                    const QByteArray line = process_.readLine().trimmed();
                    if (line.startsWith(prefix)) rest = line.mid(prefix.size());
                }
                return rest || process_.state() == QProcess::NotRunning;
            },
            ms);
        return rest;
    }

private:
    QProcess process_;
};

// What xdotool prints for `args`, trimmed; empty when it failed.
QByteArray XdoToolSays(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    if (!p.waitForStarted(kStateMs) || !QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kStateMs))
        return {};
    return p.readAllStandardOutput().trimmed();
}

// The X window that has the keyboard, as xdotool names it; empty when none.
QByteArray ActiveWindow() { return XdoToolSays({"getactivewindow"}); }

// Where Qt's GTK theme is: the desktop's chooser under it, GTK's.
bool GtkThemeInstalled() {
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so");
}

// The program's main window brought to the front, as a user clicks it.
::testing::AssertionResult BringToFront(const QByteArray& window) {
    for (int wait = 500; ActiveWindow() != window; wait = std::min(wait * 2, 4000)) {
        if (!XdoTool({"windowactivate", QString::fromUtf8(window)}))
            return ::testing::AssertionFailure() << "xdotool windowactivate failed";
        if (QTest::qWaitFor([&] { return ActiveWindow() == window; }, wait)) break;
    }
    return ::testing::AssertionSuccess();
}

// The user presses Ctrl+O in `window`: what came up, once it has the keys.
std::optional<QByteArray> OpenChooser(ChooserWindow& program, const QByteArray& window) {
    if (!BringToFront(window) || !XdoTool({"key", "ctrl+o"})) return std::nullopt;
    std::optional<QByteArray> chooser = program.Said("chooser ");
    const bool keys = QTest::qWaitFor(
        [&] {
            const QByteArray active = ActiveWindow();
            return !active.isEmpty() && active != window;
        },
        kStateMs);
    return keys ? chooser : std::nullopt;
}

// The user closes the chooser with Escape: whether the program said it was
// closed. A first Escape may only close the file name's list of
// completions, and no state tells whether it did; so Escape is pressed again
// while the chooser stays, until the program says so or the wait for a
// state runs out. An Escape more than needed reaches the main window, which
// ignores it.
bool CloseChooser(ChooserWindow& program) {
    const QDeadlineTimer deadline(kStateMs);
    while (!deadline.hasExpired()) {
        if (!XdoTool({"key", "Escape"}, x11test::MsLeft(deadline))) return false;
        if (program.Said("cancelled", std::min(2000, x11test::MsLeft(deadline)))) return true;
    }
    return false;
}

// How often each file of a folder was opened, as inotify tells it.
class OpensIn {
public:
    explicit OpensIn(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_OPEN);
    }
    ~OpensIn() {
        if (fd_ >= 0) close(fd_);
    }
    bool Watching() const { return fd_ >= 0; }
    int Of(const std::string& name) {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) ++opened_[event->name];
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opened_[name];
    }

private:
    const int fd_;
    std::map<std::string, int> opened_;
};

}  // namespace

TEST(X11Choosers, FileOpenShowsTheDesktopsChooserUnderATheme_AndAFileOfProcIsTakenInEither) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    const QString pick = QFileInfo::exists("/proc/kmsg") ? "/proc/kmsg" : "/proc/version";
    struct Case {
        const char* name;
        QString theme;
        QByteArray chooser;  // what comes up
        const char* toField;  // the keys that reach the file name, its text all selected
    };
    const Case cases[] = {
        {"plain X11: Qt's own chooser", "", "qt", "ctrl+a"},
        {"Qt's GTK theme: GTK's chooser", "gtk3", "desktop", "ctrl+l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.theme == "gtk3" && !GtkThemeInstalled())
            GTEST_SKIP() << "Qt's GTK theme is missing (scripts/deps.sh installs qt6-gtk-platformtheme)";
        ChooserWindow program(c.theme);
        const std::optional<QByteArray> main = program.Said("ready ");
        ASSERT_TRUE(main) << "the window did not come up";
        EXPECT_EQ(OpenChooser(program, *main), c.chooser);
        // The user types the folder first: the chooser lists it to offer its
        // names, and then the file's.
        ASSERT_TRUE(XdoTool({"key", c.toField}));
        ASSERT_TRUE(XdoTool({"type", "--delay", "30", "/proc/"}));
        ASSERT_TRUE(XdoTool({"type", "--delay", "30", pick.mid(6)}));
        ASSERT_TRUE(XdoTool({"key", "Return"}));
        EXPECT_EQ(program.Said("chosen "), pick.toUtf8()) << "the window stood still, or took no file";
    }
}

// Each of the application's choosers, Qt's own and the desktop's, comes up
// with its title in its title bar, as X has it.
TEST(X11Choosers, EveryChooserComesUpWithItsTitle) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    struct Case {
        const char* which;
        std::string title;
    };
    const Case cases[] = {{"open", "Open"}, {"folder", "Find Directory"}, {"save", "Save As"}};
    for (const QString theme : {"", "gtk3"}) {
        if (theme == "gtk3" && !GtkThemeInstalled())
            GTEST_SKIP() << "Qt's GTK theme is missing (scripts/deps.sh installs qt6-gtk-platformtheme)";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.which) + (theme.isEmpty() ? " on plain X11" : " under Qt's GTK theme"));
            ChooserWindow program(theme, c.which);
            const std::optional<QByteArray> main = program.Said("ready ");
            ASSERT_TRUE(main) << "the window did not come up";
            const std::optional<QByteArray> chooser = OpenChooser(program, *main);
            ASSERT_EQ(chooser, QByteArray(theme.isEmpty() ? "qt" : "desktop"));
            EXPECT_EQ(XdoToolSays({"getwindowname", QString::fromUtf8(ActiveWindow())}).toStdString(), c.title);
            EXPECT_TRUE(CloseChooser(program)) << "the window stood still";
        }
    }
}

// GTK's chooser puts its cursor on the first file of a folder it opens, and
// the user moves it on: Qt's GTK theme would read the file under it to
// preview it, on the window's thread, where a file whose read waits (as root,
// /proc/kmsg) held the window for good. Files whose size reads 0 (as /proc's
// do) are not even looked into by GTK's own listing; one with content is, on
// a thread of GTK's, which tells when the folder is listed.
TEST(X11Choosers, TheDesktopsChooserReadsNoFileUnderItsCursor) {
    if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
    if (!GtkThemeInstalled()) GTEST_SKIP() << "Qt's GTK theme is missing (scripts/deps.sh installs qt6-gtk-platformtheme)";
    QTemporaryDir dir;
    for (const char* name : {"a-trace", "b-trace"}) ASSERT_TRUE(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    QFile sniffed(dir.filePath("c-trace"));
    ASSERT_TRUE(sniffed.open(QIODevice::WriteOnly) && sniffed.write("abcd") == 4);
    sniffed.close();
    OpensIn opens(dir.path());
    ASSERT_TRUE(opens.Watching());

    ChooserWindow program("gtk3");
    const std::optional<QByteArray> main = program.Said("ready ");
    ASSERT_TRUE(main) << "the window did not come up";
    ASSERT_EQ(OpenChooser(program, *main), QByteArray("desktop"));
    // The folder typed in is listed to complete its names, and once more to
    // show it, as the user presses Return; then the user moves down a file.
    ASSERT_TRUE(XdoTool({"key", "ctrl+l"}));
    ASSERT_TRUE(XdoTool({"type", "--delay", "30", dir.path() + "/"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens.Of("c-trace") > 0; }, kStateMs)) << "the folder was not listed";
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens.Of("c-trace") > 1; }, kStateMs)) << "the folder was not shown";
    ASSERT_TRUE(XdoTool({"key", "Down"}));
    EXPECT_TRUE(CloseChooser(program)) << "the window stood still";
    EXPECT_EQ(opens.Of("a-trace"), 0) << "read on the window's thread";
    EXPECT_EQ(opens.Of("b-trace"), 0) << "read on the window's thread";
}

}  // namespace choosers_test
}  // namespace
