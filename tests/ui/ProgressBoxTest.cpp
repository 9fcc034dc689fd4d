// The progress box while files of different sizes are read on several
// workers, as the window shows it: the labels count the files in the order
// asked and name each, the bar only rises and fills with the end of the
// load, and the time label never says no time is left before that.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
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
    for (int calls : {200, 2500, 80, 1200, 4000}) {
        names.push_back("trace" + std::to_string(names.size() + 1) + ".txt");
        files.emplace_back(dir.filePath(QString::fromStdString(names.back())).toStdString());
        std::ofstream(files.back(), std::ios::binary) << qvtest::CallManagerTrace(calls);
    }
    ASSERT_TRUE(TheApp().ParseFiles(files, true));
    EXPECT_EQ(ui->Progress(), nullptr) << "the box closes at the end of the load";
    ASSERT_NE(w.allMessagesMsgList, nullptr);
    EXPECT_EQ(w.allMessagesMsgList->GetNumMessages(), 7980);
    EXPECT_FALSE(ui->hidden);
    qvtest::ExpectProgressHolds(ui->shown, {{"Opening file ", names}}, int64_t(files.size()), "");
}
