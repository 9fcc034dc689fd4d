// The file chooser File > Open shows, driven as a user drives it: it tells
// a file's kind by its name, and opening no file in it reads no file. A
// file it would read to guess a kind may block its reader for good (as root,
// /proc/kmsg waits for the kernel's next message), and the window with it.
#include <gtest/gtest.h>

#include <QApplication>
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
#include <thread>
#include <unistd.h>

#include "TestUiHost.h"
#include "ui/main_window/LumetraWindow.h"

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

class DialogsTest : public uitest::CommandsTest<Dialogs> {};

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

}  // namespace dialogs_test
}  // namespace
