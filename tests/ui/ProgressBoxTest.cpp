// The progress box while files of different sizes are read on several
// workers, as the window shows it: the labels count the files in the order
// asked and name each, the bar only rises and fills with the end of the
// load, and the time label never says no time is left before that.
#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "ui/application/WindowRegistry.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "TestUiHost.h"
#include "../support/ProgressStates.h"

namespace {
namespace progress_box_test {

using namespace qv::ui;
using qv::app::TheApp;

namespace {

// Keeps what the box's labels and bar read after each update.
class LabelsUi : public uitest::TestUi {
public:
    void ProgressShow(const qv::app::ProgressInfo& info) override {
        TestUi::ProgressShow(info);
        Note();
    }
    void ProgressUpdate(const qv::app::ProgressInfo& info) override {
        TestUi::ProgressUpdate(info);
        Note();
    }
    std::vector<qvtest::ShownState> shown;
    bool hidden = false;  // the box was not on screen at an update

private:
    void Note() {
        ProgressWindow* box = Progress();
        if (!box) return;
        if (!box->isVisible()) hidden = true;
        shown.push_back({box->TextLine1()->text().toStdString(), box->TextLine2()->text().toStdString(),
                         box->TimeRemainingText()->text().toStdString(), box->ProgressBar1()->value(),
                         box->ProgressBar1()->maximum()});
    }
};

// Notes when the box's first line is painted.
class PaintTimes : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) at.push_back(std::chrono::steady_clock::now());
        return QObject::eventFilter(watched, event);
    }
    std::vector<std::chrono::steady_clock::time_point> at;
};

class PaintsUi : public LabelsUi {
public:
    void ProgressShow(const qv::app::ProgressInfo& info) override {
        LabelsUi::ProgressShow(info);
        if (ProgressWindow* box = Progress()) box->TextLine1()->installEventFilter(&paints);
    }
    PaintTimes paints;
};

// Traces of the given numbers of calls written in dir as trace<first>.txt,
// trace<first+1>.txt…; their paths go to files and their names to names.
void WriteTraces(const QTemporaryDir& dir, const std::vector<int>& calls, int first,
                 std::vector<std::filesystem::path>& files, std::vector<std::string>& names) {
    for (int n : calls) {
        names.push_back("trace" + std::to_string(first + int(names.size())) + ".txt");
        files.emplace_back(dir.filePath(QString::fromStdString(names.back())).toStdString());
        std::ofstream(files.back(), std::ios::binary) << qvtest::CallManagerTrace(n);
    }
}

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
    std::vector<std::string> names;
    WriteTraces(dir, {200, 2500, 80, 1200, 4000}, 1, files, names);
    ASSERT_TRUE(TheApp().ParseFiles(files, true));
    EXPECT_EQ(ui->Progress(), nullptr) << "the box closes at the end of the load";
    ASSERT_NE(w.allMessagesMsgList, nullptr);
    EXPECT_EQ(w.allMessagesMsgList->GetNumMessages(), 7980);
    EXPECT_FALSE(ui->hidden);
    qvtest::ExpectProgressHolds(ui->shown, {{"Opening file ", names}}, int64_t(files.size()), "");
}

// A folder of small files gives the box a state a file; the user sees the
// box drawn at the pace of the window's turns of its event loop, each
// drawing the latest state, not once for every file.
TEST(ProgressBox, ManySmallFilesAreNamedButNotEachPaintedAtOnce) {
    auto ui = std::make_shared<PaintsUi>();
    auto windows = uitest::FreshWindows(ui);
    TheApp().cliArgs = {"/opt/quorvane/quorvane"};
    LumetraWindow& w = windows->Main();
    w.show();
    TheApp().SetLoadWorkers(4);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::filesystem::path> files;
    std::vector<std::string> names;
    WriteTraces(dir, std::vector<int>(400, 1), 1000, files, names);
    ASSERT_TRUE(TheApp().ParseFiles(files, true));
    ASSERT_NE(w.allMessagesMsgList, nullptr);
    EXPECT_EQ(w.allMessagesMsgList->GetNumMessages(), 400);
    qvtest::ExpectProgressHolds(ui->shown, {{"Opening file ", names}}, int64_t(files.size()), "");
    // Drawn at least once, and twice within a hundredth of a second only
    // where it is first shown and where the load's end cuts a turn short.
    const auto& at = ui->paints.at;
    ASSERT_FALSE(at.empty());
    int close = 0;
    for (size_t k = 1; k < at.size(); ++k) close += at[k] - at[k - 1] < std::chrono::milliseconds(10);
    EXPECT_LE(close, 2) << at.size() << " paints for " << ui->shown.size() << " states";
}

}  // namespace progress_box_test
}  // namespace
