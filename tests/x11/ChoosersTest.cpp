// File > Open's chooser on an X11 desktop, opened and answered with the
// user's keys: the desktop's own under a platform theme that offers one
// (Qt's GTK theme, QT_QPA_PLATFORMTHEME=gtk3), Qt's own on plain X11. In
// either, a file picked in /proc (as root, /proc/kmsg keeps a reader waiting
// for the kernel's next message) is taken while the window goes on
// answering. The window runs in a process of its own (chooser-window): Qt
// takes a process's theme once, as its application object is made.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <optional>

#include "X11Session.h"

namespace {
namespace choosers_test {

using x11test::kStateMs;
using x11test::XdoTool;

namespace {

// The chooser program on `theme` (none: empty), running while this lives.
class ChooserWindow {
public:
    explicit ChooserWindow(const QString& theme) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (theme.isEmpty()) env.remove("QT_QPA_PLATFORMTHEME");
        else env.insert("QT_QPA_PLATFORMTHEME", theme);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QV_CHOOSER_WINDOW, QStringList());
    }
    ~ChooserWindow() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // What follows `prefix` on the next line the program says that starts
    // with it; nothing when none came within kStateMs.
    std::optional<QByteArray> Said(const QByteArray& prefix) {
        std::optional<QByteArray> rest;
        (void)QTest::qWaitFor(
            [&] {
                while (!rest && process_.canReadLine()) {
                    const QByteArray line = process_.readLine().trimmed();
                    if (line.startsWith(prefix)) rest = line.mid(prefix.size());
                }
                return rest || process_.state() == QProcess::NotRunning;
            },
            kStateMs);
        return rest;
    }

private:
    QProcess process_;
};

// The X window that has the keyboard, as xdotool names it; empty when none.
QByteArray ActiveWindow() {
    QProcess p;
    p.start("xdotool", {"getactivewindow"});
    if (!p.waitForStarted(kStateMs) || !QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kStateMs))
        return {};
    return p.readAllStandardOutput().trimmed();
}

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
        if (c.theme == "gtk3" &&
            !QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so"))
            GTEST_SKIP() << "Qt's GTK theme is missing (scripts/deps.sh installs qt6-gtk-platformtheme)";
        ChooserWindow program(c.theme);
        const std::optional<QByteArray> main = program.Said("ready ");
        ASSERT_TRUE(main) << "the window did not come up";
        // The user brings the window to the front and presses Ctrl+O.
        for (int wait = 500; ActiveWindow() != *main; wait = std::min(wait * 2, 4000)) {
            ASSERT_TRUE(XdoTool({"windowactivate", QString::fromUtf8(*main)}));
            if (QTest::qWaitFor([&] { return ActiveWindow() == *main; }, wait)) break;
        }
        ASSERT_TRUE(XdoTool({"key", "ctrl+o"}));
        EXPECT_EQ(program.Said("chooser "), c.chooser);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QByteArray active = ActiveWindow();
                return !active.isEmpty() && active != *main;
            },
            kStateMs))
            << "the chooser did not take the keys";
        // The user types the folder first: the chooser lists it to offer its
        // names, and then the file's.
        ASSERT_TRUE(XdoTool({"key", c.toField}));
        ASSERT_TRUE(XdoTool({"type", "--delay", "30", "/proc/"}));
        ASSERT_TRUE(XdoTool({"type", "--delay", "30", pick.mid(6)}));
        ASSERT_TRUE(XdoTool({"key", "Return"}));
        EXPECT_EQ(program.Said("chosen "), pick.toUtf8()) << "the window stood still, or took no file";
    }
}

}  // namespace choosers_test
}  // namespace
