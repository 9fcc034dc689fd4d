// The file chooser File > Open shows, driven as a user drives it: the
// desktop's own where the platform offers one, else Qt's own, which tells a
// file's kind by its name, and opening no file in it reads no file. A file
// it would read to guess a kind may block its reader for good (as root,
// /proc/kmsg waits for the kernel's next message), and the window with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>
#include <thread>
#include <unistd.h>

#include "TestUiHost.h"
#include "app/UiHost.h"
#include "model/MessageList.h"
#include "ui/common/QtMenus.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
namespace dialogs_test {

using namespace qv::ui;
using Clock = std::chrono::steady_clock;

namespace {

// Ends the test program, with a word, when the window's thread has not
// beaten for `limit`: a thread stuck in a read never returns to a check of
// the test, and ctest would wait for it until its own time-out.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, const char* what) : limit_(limit), what_(what) {
        Beat();
        thread_ = std::thread([this] { Watch(); });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Beat() { last_ = Clock::now().time_since_epoch().count(); }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
            const Clock::time_point last{Clock::duration(last_.load())};
            if (Clock::now() - last < limit_) continue;
            std::fprintf(stderr, "FAILED: the window's thread stood still for %llds %s\n",
                         static_cast<long long>(limit_.count()), what_);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    const std::chrono::seconds limit_;
    const char* what_;
    std::atomic<Clock::rep> last_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Types `folder` and a slash into the chooser's file name, as a user does
// (what is there selected first and typed over): the chooser lists the
// folder to offer its names.
void TypeFolder(QFileDialog* dialog, const QString& folder) {
    QWindow* window = dialog->windowHandle();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : folder + "/") QTest::keyClick(window, c.toLatin1());
}

// True once the chooser has listed `folder`.
bool Listed(QFileDialog* dialog, const QString& folder) {
    auto* model = dialog->findChild<QFileSystemModel*>();
    return model && model->rowCount(model->index(folder)) > 0;
}

// The kind the chooser's list shows for `path`, once it has listed its folder.
QString KindShown(QFileDialog* dialog, const QString& path) {
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model) return {};
    QString kind;
    (void)QTest::qWaitFor(
        [&] {
            kind = model->index(path, 2).data().toString();
            return !kind.isEmpty();
        },
        10000);
    return kind;
}

// A desktop's file chooser as the platform theme gives it to Qt: it is shown
// (or fails to come up) and answers with the path the user picked in it.
class DesktopChooser : public QPlatformFileDialogHelper {
public:
    explicit DesktopChooser(bool comesUp) : comesUp_(comesUp) {}
    bool show(Qt::WindowFlags, Qt::WindowModality, QWindow*) override {
        shown = comesUp_;
        return comesUp_;
    }
    void exec() override {
        QEventLoop loop;
        connect(this, &QPlatformDialogHelper::accept, &loop, &QEventLoop::quit);
        connect(this, &QPlatformDialogHelper::reject, &loop, &QEventLoop::quit);
        loop.exec();
    }
    void hide() override { shown = false; }
    // The user picks `path` and presses the chooser's Open (or Save).
    void Pick(const QString& path) {
        picked_ = QUrl::fromLocalFile(path);
        emit accept();
    }
    bool defaultNameFilterDisables() const override { return false; }
    void setDirectory(const QUrl& directory) override { directory_ = directory; }
    QUrl directory() const override { return directory_; }
    void selectFile(const QUrl&) override {}
    QList<QUrl> selectedFiles() const override { return {picked_}; }
    void setFilter() override {}
    void selectNameFilter(const QString&) override {}
    QString selectedNameFilter() const override { return {}; }

    bool shown = false;

private:
    const bool comesUp_;
    QUrl directory_, picked_;
};

// What the platform offers for choosing files: nothing (Qt's offscreen and
// plain xcb platforms), a desktop's chooser, or one that does not come up.
enum class Offer { Nothing, DesktopChooser, ChooserThatFails };

// The platform's theme while it lives, offering `offer`; in all else the
// theme that was there.
class ThemeOffering : public QPlatformTheme {
public:
    explicit ThemeOffering(Offer offer) : offer_(offer), was_(QGuiApplicationPrivate::platform_theme) {
        QGuiApplicationPrivate::platform_theme = this;
    }
    ~ThemeOffering() override { QGuiApplicationPrivate::platform_theme = was_; }
    bool usePlatformNativeDialog(DialogType type) const override {
        return type == FileDialog && offer_ != Offer::Nothing;
    }
    QPlatformDialogHelper* createPlatformDialogHelper(DialogType type) const override {
        if (!usePlatformNativeDialog(type)) return nullptr;
        auto* chooser = new DesktopChooser(offer_ == Offer::DesktopChooser);
        made_ = chooser;
        return chooser;
    }
    QVariant themeHint(ThemeHint hint) const override {
        return was_ ? was_->themeHint(hint) : QPlatformTheme::themeHint(hint);
    }
    const QPalette* palette(Palette type) const override { return was_ ? was_->palette(type) : nullptr; }
    const QFont* font(Font type) const override { return was_ ? was_->font(type) : nullptr; }
    // The desktop's chooser on screen, if one is.
    DesktopChooser* Shown() const { return made_ && made_->shown ? made_.data() : nullptr; }

private:
    const Offer offer_;
    QPlatformTheme* const was_;
    mutable QPointer<DesktopChooser> made_;
};

// Qt's own chooser, when it is up: a desktop's is no window of Qt's.
QFileDialog* QtsOwnChooser() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return dialog && !dialog->testAttribute(Qt::WA_DontShowOnScreen) ? dialog : nullptr;
}

// The choosers as the application has them, the folder's read options as
// the user leaves them, for every file.
class ReadEveryFile : public Dialogs {
public:
    ReadOptions AskReadOptions(QWidget*, qv::app::UiHost&) override {
        ReadOptions r;
        r.ok = true;
        r.readFiles = "All Files";
        return r;
    }
};

class DialogsTest : public uitest::CommandsTest<Dialogs> {};
class ChooserChoiceTest : public uitest::CommandsTest<ReadEveryFile> {};

}  // namespace

TEST_F(DialogsTest, FileOpenTellsKindsByNameAndNeverHoldsTheWindowUp) {
    QTemporaryDir dir;
    // A PDF without the name of one, and a log that is named as text.
    QFile pdf(dir.filePath("report"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    pdf.close();
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();

    LumetraWindow& w = windows->Main();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Watchdog watchdog(std::chrono::seconds(30), "in the File > Open chooser");
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { watchdog.Beat(); });
    beat.start(20);

    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (done || !dialog || !QTest::qWaitForWindowActive(dialog)) return;
        done = true;
        poll.stop();
        QPointer<QFileDialog> alive = dialog;
        TypeFolder(dialog, dir.path());
        EXPECT_EQ(KindShown(dialog, dir.filePath("notes.txt")).toStdString(), "plain text document");
        EXPECT_NE(KindShown(dialog, dir.filePath("report")).toStdString(), "PDF document")
            << "the kind was read from the file";
        // Into the folders whose files may block a reader: the list fills,
        // and the window keeps answering meanwhile.
        for (const QString folder : {"/proc", "/sys", "/dev"}) {
            SCOPED_TRACE(folder.toStdString());
            TypeFolder(dialog, folder);
            EXPECT_TRUE(QTest::qWaitFor([&] { return alive && Listed(alive, folder); }, 10000));
            EXPECT_TRUE(uitest::DeliverQueuedEvents(4));
        }
        if (access("/proc/kmsg", R_OK) == 0) {
            EXPECT_FALSE(KindShown(dialog, "/proc/kmsg").isEmpty());
        }
        if (alive) alive->reject();
    });
    poll.start(20);
    QTest::keyClick(w.windowHandle(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && !QApplication::activeModalWidget(); }, 60000));
}

// File > Open, Open Folder and Export List show the desktop's chooser where
// the platform offers one (recent files, bookmarks, other places), and Qt's
// own, telling kinds by name, where it offers none or its chooser does not
// come up; what the user picks in either is what the command takes.
TEST_F(ChooserChoiceTest, TheDesktopsChooserWhereThePlatformOffersOneElseQtsOwn) {
    QTemporaryDir dir;
    QFile pdf(dir.filePath("report"));  // a PDF without the name of one
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    pdf.close();
    const QString trace = QString(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";
    const QString folder = dir.filePath("traces");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(trace, folder + "/sdl-cluster.txt"));
    const QString exported = dir.filePath("summary.txt");

    enum class Command { Open, OpenFolder, ExportList };
    struct Case {
        const char* name;
        Offer offer;
        Command command;
        bool desktops;  // the desktop's chooser comes up, not Qt's own
    };
    const Case cases[] = {
        {"File > Open, no chooser of the platform's", Offer::Nothing, Command::Open, false},
        {"File > Open, the desktop's chooser", Offer::DesktopChooser, Command::Open, true},
        {"File > Open, a desktop's chooser that does not come up", Offer::ChooserThatFails, Command::Open, false},
        {"File > Open Folder, the desktop's chooser", Offer::DesktopChooser, Command::OpenFolder, true},
        {"Export List, the desktop's chooser", Offer::DesktopChooser, Command::ExportList, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ThemeOffering theme(c.offer);
        LumetraWindow& w = windows->Main();
        if (c.command == Command::ExportList) {
            windows->Application().cliArgs = {"/opt/quorvane/quorvane", trace.toStdString()};
            w.ProcessCliArgs();
            ASSERT_GT(w.ListModel()->rowCount(), 0);
        }
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        const QString pick = c.command == Command::Open         ? trace
                             : c.command == Command::OpenFolder ? folder
                                                                : exported;
        int desktops = 0, qts = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (DesktopChooser* chooser = theme.Shown()) {
                poll.stop();
                ++desktops;
                chooser->Pick(pick);
            } else if (QFileDialog* dialog = QtsOwnChooser()) {
                poll.stop();
                ++qts;
                QPointer<QFileDialog> alive = dialog;
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                TypeFolder(dialog, dir.path());
                EXPECT_NE(KindShown(dialog, dir.filePath("report")).toStdString(), "PDF document")
                    << "the kind was read from the file";
                if (!alive) return;
                QWindow* window = alive->windowHandle();
                QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                for (const QChar ch : pick) QTest::keyClick(window, ch.toLatin1());
                QTest::keyClick(window, Qt::Key_Return);
            }
        });
        poll.start(20);
        switch (c.command) {
            case Command::Open: QTest::keyClick(w.windowHandle(), Qt::Key_O, Qt::ControlModifier); break;
            case Command::OpenFolder: w.MenuBar1()->Pick("FileOpenFolder"); break;
            case Command::ExportList: QTest::mouseClick(w.ExportListButton(), Qt::LeftButton); break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return desktops + qts > 0 && !QApplication::activeModalWidget(); }, 60000));
        poll.stop();
        EXPECT_EQ(desktops, c.desktops ? 1 : 0);
        EXPECT_EQ(qts, c.desktops ? 0 : 1);
        if (c.command == Command::ExportList) EXPECT_GT(QFileInfo(exported).size(), 0) << "nothing was written";
        else EXPECT_GT(w.ListModel()->rowCount(), 0) << "nothing was read";
    }
}

}  // namespace dialogs_test
}  // namespace
