// The load runner and the shown result run a load from their own inputs (the
// working state, the services, the releaser): what they hand over is what the
// application object's load hands over.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/LoadRunner.h"
#include "app/LoadServices.h"
#include "app/LoadState.h"
#include "app/MessageExport.h"
#include "app/ShownResult.h"
#include "base/BackgroundReleaser.h"
#include "model/MessageList.h"

namespace {
namespace load_runner_test {

using namespace qvtest;
namespace fs = std::filesystem;

using qv::app::FolderReadOptions;
using qv::app::HeadlessUi;
using qv::app::RecordingLoadSink;
using qv::FileRef;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;

std::string Rows(const qv::app::LoadResult& r) {
    return r.messages ? qv::app::SummaryExportText(qv::app::BuildMessageRows(*r.messages)) : std::string();
}

// A runner over state and services of its own; the folder listing records
// what it was asked and answers `files`.
struct Runner {
    explicit Runner(std::vector<FileRef> files = {}) : listed(std::move(files)) {
        services.ReplaceUserInterface(ui);
        services.ReplaceResultSink(sink);
        runner.SetWorkers(2);
    }
    qv::app::LoadState state;
    qv::app::LoadServices services;
    std::shared_ptr<HeadlessUi> ui = std::make_shared<HeadlessUi>();
    std::shared_ptr<RecordingLoadSink> sink = std::make_shared<RecordingLoadSink>();
    qv::BackgroundReleaser releaser;
    qv::app::ShownResult shown{state, services, releaser};
    std::vector<FileRef> listed;
    std::vector<std::string> asked;
    qv::app::LoadRunner runner{state, services, shown,
                               [this](const FileRef& folder, const std::string& fileSet, bool recursive) {
                                   asked.push_back(qv::FileName(folder) + "|" + fileSet + "|" +
                                                   (recursive ? "deep" : "flat"));
                                   return listed;
                               }};
};

}  // namespace

TEST(LoadRunner, ParseHandsOverWhatTheApplicationLoadHandsOver) {
    const FileRef file = kFixtures / "callmanager" / "sdl-cluster.txt";
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({file}, true));
    ASSERT_TRUE(fx.sink->result && fx.sink->result->HasMessages());

    Runner r;
    ASSERT_TRUE(r.runner.Parse({file}, true));
    EXPECT_FALSE(r.services.LoadRunning());
    ASSERT_TRUE(r.sink->result);
    EXPECT_EQ(r.sink->result, r.shown.Current());
    EXPECT_EQ(r.shown.Current()->messages, r.state.msgList);
    EXPECT_EQ(r.state.linesProcessed, fx.app.Working().linesProcessed);
    EXPECT_EQ(Rows(*r.shown.Current()), Rows(*fx.sink->result));
    EXPECT_EQ(r.ui->debugRows.size(), fx.ui->debugRows.size());

    // Appending the file again keeps the shown result as it was.
    const std::string before = Rows(*r.shown.Current());
    const auto shownBefore = r.shown.Current();
    ASSERT_TRUE(r.runner.Parse({file}, false));
    EXPECT_NE(r.shown.Current(), shownBefore);
    EXPECT_EQ(Rows(*shownBefore), before);
    EXPECT_EQ(r.state.msgList->GetNumMessages(), 2 * shownBefore->messages->GetNumMessages());
}

TEST(LoadRunner, FolderLoadReadsWhatTheListingGives) {
    TempDir dir;
    const FileRef file = kFixtures / "callmanager" / "sdl-cluster.txt";
    FolderReadOptions options;
    options.readFiles = "Any *.txt file";
    options.searchSubfolders = false;

    Runner r({file});
    ASSERT_TRUE(r.runner.ReadFolder(options, dir.path()));
    EXPECT_EQ(r.asked, std::vector<std::string>{qv::FileName(dir.path()) + "|Any *.txt file|flat"});
    ASSERT_TRUE(r.shown.Current()->HasMessages());

    // Nothing listed: the no-messages text names the folder.
    Runner none;
    ASSERT_TRUE(none.runner.ReadFolder(options, dir.path()));
    ASSERT_FALSE(none.ui->messages.empty());
    EXPECT_NE(none.ui->messages.back().find("No known messages found in " + qv::FileName(dir.path())),
              std::string::npos);
}

// An append with no messages shown (nothing loaded yet, or only call records
// imported) reads its files all the same, and the imported calls stay.
TEST(LoadRunner, AnAppendOntoNoMessagesReadsItsFiles) {
    const FileRef file = kFixtures / "callmanager" / "sdl-cluster.txt";
    Runner fresh;
    ASSERT_TRUE(fresh.runner.Parse({file}, true));
    const std::string whole = Rows(*fresh.shown.Current());
    ASSERT_FALSE(whole.empty());

    Runner nothing;
    ASSERT_TRUE(nothing.runner.Parse({file}, false));
    ASSERT_TRUE(nothing.shown.Current());
    EXPECT_EQ(Rows(*nothing.shown.Current()), whole);

    Runner callsOnly;
    callsOnly.shown.ImportCdr({kFixtures / "cdr" / "cdr_calls.csv"}, {});
    const auto calls = callsOnly.shown.Current()->calls;
    ASSERT_TRUE(calls && calls->GetNumCalls() > 0);
    const int64_t imported = calls->GetNumCalls();
    ASSERT_TRUE(callsOnly.runner.Parse({file}, false));
    EXPECT_EQ(Rows(*callsOnly.shown.Current()), whole);
    EXPECT_GE(callsOnly.shown.Current()->calls->GetNumCalls(), imported);
}

}  // namespace load_runner_test
}  // namespace
