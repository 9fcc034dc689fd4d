// The progress box while several files are read on several workers: it
// names the files past the first as the workers take them.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/App.h"
#include "app/LoadProgress.h"
#include "ui/application/WindowRegistry.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "TestUiHost.h"

using namespace qv::ui;
using qv::app::TheApp;

namespace {

const QString kTrace = QStringLiteral(QV_FIXTURE_DIR "/callmanager/sdl-cluster.txt");

// Keeps what the box's labels read after each update (on the window's
// thread); a worker may wait until they have read something.
class LabelsUi : public uitest::TestUi {
public:
    void ProgressUpdate(const qv::app::ProgressInfo& info) override {
        TestUi::ProgressUpdate(info);
        ProgressWindow* box = Progress();
        if (!box) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(box->TextLine1()->text() + " | " + box->TextLine2()->text());
            if (box->ProgressBar1()->value() > 0) barMoved_ = true;
        }
        changed_.notify_all();
    }
    // False when the box never showed `line2` (the test then fails instead of hanging).
    bool WaitForLine2(const QString& line2) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            for (const QString& l : lines_)
                if (l.endsWith(" | " + line2)) return true;
            return false;
        });
    }
    QStringList Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool BarMoved() {
        std::lock_guard<std::mutex> lock(mutex_);
        return barMoved_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList lines_;
    bool barMoved_ = false;
};

}  // namespace

TEST(ProgressBox, NamesEachFileOfALoadReadOnSeveralWorkers) {
    auto ui = std::make_shared<LabelsUi>();
    auto windows = uitest::FreshWindows(ui);
    TheApp().cliArgs = {"/opt/quorvane/quorvane"};
    LumetraWindow& w = windows->Main();
    w.show();
    TheApp().SetLoadWorkers(4);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::filesystem::path> files;
    for (int i = 1; i <= 4; ++i) {
        const QString path = dir.filePath(QStringLiteral("trace%1.txt").arg(i));
        ASSERT_TRUE(QFile::copy(kTrace, path));
        files.emplace_back(path.toStdString());
    }
    // A worker takes a file only once the box has named the one before: the
    // other workers would otherwise take every file before the box is drawn.
    qv::app::SetFileTakingHookForTesting([&](size_t i) {
        if (i == 0) return;
        const QString before = QStringLiteral("Current File: trace%1.txt").arg(i);
        EXPECT_TRUE(ui->WaitForLine2(before)) << before.toStdString();
    });
    const bool accepted = TheApp().ParseFiles(files, true);
    qv::app::SetFileTakingHookForTesting({});
    ASSERT_TRUE(accepted);
    EXPECT_EQ(ui->Progress(), nullptr) << "the box closes at the end of the load";
    ASSERT_NE(w.allMessagesMsgList, nullptr);
    EXPECT_GT(w.allMessagesMsgList->GetNumMessages(), 0);

    const QStringList lines = ui->Lines();
    for (int i = 1; i <= 4; ++i) {
        const QString line = QStringLiteral("Opening file %1 of 4 | Current File: trace%1.txt").arg(i);
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\nshown:\n"
                                          << lines.join('\n').toStdString();
    }
    EXPECT_TRUE(ui->BarMoved());
}
