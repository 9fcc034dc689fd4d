// The progress box of a load read on several workers: each file it reads is
// named as a worker takes it, and the bar follows the bytes read, also
// inside one big file read in ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "app/LoadProgress.h"
#include "app/RangeReads.h"
#include "model/MessageList.h"

using namespace qvtest;
namespace fs = std::filesystem;
using qv::app::ProgressInfo;

namespace {

std::string FixtureText(const std::string& rel) {
    std::ifstream in(fs::path(QV_FIXTURE_DIR) / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Records what the box shows (on the thread that waits for the load) and
// lets a worker wait until the box has shown something.
class WatchedUi : public qv::app::HeadlessUi {
public:
    void ProgressUpdate(const ProgressInfo& info) override {
        HeadlessUi::ProgressUpdate(info);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shown_.push_back(info);
        }
        changed_.notify_all();
    }
    // Waits until `seen` holds for a state shown; false when it never came
    // (the test then fails instead of hanging).
    bool WaitFor(const std::function<bool(const ProgressInfo&)>& seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            for (const ProgressInfo& p : shown_)
                if (seen(p)) return true;
            return false;
        });
    }
    std::vector<ProgressInfo> Shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ProgressInfo> shown_;
};

struct Hooks {
    ~Hooks() {
        qv::app::SetFileTakingHookForTesting({});
        qv::app::SetRangeStepHookForTesting({});
        qv::app::SetStreaming({});
    }
};

// The states shown while the files were read: before the sorting.
std::vector<ProgressInfo> WhileReading(const std::vector<ProgressInfo>& shown) {
    std::vector<ProgressInfo> reading;
    for (const ProgressInfo& p : shown) {
        if (p.textLine1 == "Sorting Messages by Timestamp...") break;
        reading.push_back(p);
    }
    return reading;
}

void ExpectBytesRiseToTotal(const std::vector<ProgressInfo>& shown, int64_t total) {
    int64_t last = 0;
    for (const ProgressInfo& p : shown) {
        EXPECT_EQ(p.maximum, total) << p.textLine1;
        EXPECT_GE(p.value, last) << p.textLine1;
        EXPECT_LE(p.value, total) << p.textLine1;
        last = p.value;
    }
    auto sorting = std::find_if(shown.begin(), shown.end(),
                                [](const ProgressInfo& p) { return p.textLine1 == "Sorting Messages by Timestamp..."; });
    ASSERT_NE(sorting, shown.end());
    EXPECT_EQ(sorting->value, total);
}

}  // namespace

TEST(LoadProgress, EachFileOfAParallelLoadIsNamedAndTheBytesRiseToTheTotal) {
    Hooks hooks;
    TempDir dir;
    Fixture fx;
    auto ui = std::make_shared<WatchedUi>();
    fx.app.SetUi(ui);
    fx.app.SetLoadWorkers(4);
    const std::string text = FixtureText("generated/sdl-generated.txt");
    ASSERT_FALSE(text.empty());
    std::vector<qv::FileRef> files;
    for (int i = 0; i < 6; ++i) files.push_back(WriteFile(dir / ("trace" + std::to_string(i) + ".txt"), text));
    // A worker takes file i only once the box has named file i - 1: the other
    // workers would otherwise take every file before the box is drawn.
    qv::app::SetFileTakingHookForTesting([&](size_t i) {
        if (i == 0) return;
        const std::string before = "Current File: " + files[i - 1].filename().string();
        EXPECT_TRUE(ui->WaitFor([&](const ProgressInfo& p) { return p.textLine2 == before; })) << before;
    });
    ASSERT_TRUE(fx.app.ParseFiles(files, true));
    ASSERT_TRUE(fx.app.Working().msgList);
    EXPECT_GT(fx.app.Working().msgList->GetNumMessages(), 0);

    const std::vector<ProgressInfo> shown = ui->Shown();
    const std::vector<ProgressInfo> reading = WhileReading(shown);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string line1 = "Opening file " + std::to_string(i + 1) + " of 6";
        const std::string line2 = "Current File: " + files[i].filename().string();
        EXPECT_TRUE(std::any_of(reading.begin(), reading.end(),
                                [&](const ProgressInfo& p) { return p.textLine1 == line1 && p.textLine2 == line2; }))
            << line1 << " / " << line2;
    }
    ExpectBytesRiseToTotal(shown, int64_t(text.size() * files.size()));
    EXPECT_EQ(shown.back().textLine1, "Finished");
    EXPECT_FALSE(ui->progressOpen);
}

TEST(LoadProgress, TheBarMovesInsideOneFileReadInRanges) {
    Hooks hooks;
    TempDir dir;
    Fixture fx;
    auto ui = std::make_shared<WatchedUi>();
    fx.app.SetUi(ui);
    fx.app.SetLoadWorkers(4);
    // Read forward, in ranges of about 1,000 bytes.
    qv::app::SetStreaming({0, 4096, 4096, true, 1000});
    const std::string text = FixtureText("generated/sdl-generated.txt");
    const int64_t total = int64_t(text.size());
    const qv::FileRef file = WriteFile(dir / "big.txt", text);
    const uint64_t rangesBefore = qv::app::RangeCountsSoFar().read;
    // The ranges after the first two are read once the box has shown some
    // of the file's bytes read, and not all of them.
    qv::app::SetRangeStepHookForTesting([&](bool merging, size_t, size_t range) {
        if (merging || range < 2) return;
        EXPECT_TRUE(ui->WaitFor([&](const ProgressInfo& p) { return p.value > 0 && p.value < total; }));
    });
    ASSERT_TRUE(fx.app.ParseFiles({file}, true));
    EXPECT_GT(qv::app::RangeCountsSoFar().read - rangesBefore, 2u);  // it went in ranges

    const std::vector<ProgressInfo> shown = ui->Shown();
    const std::vector<ProgressInfo> reading = WhileReading(shown);
    EXPECT_TRUE(std::any_of(reading.begin(), reading.end(), [&](const ProgressInfo& p) {
        return p.textLine1 == "Opening file 1 of 1" && p.textLine2 == "Current File: big.txt" && p.value > 0 &&
               p.value < total;
    }));
    ExpectBytesRiseToTotal(shown, total);
}

// The estimate goes by the bytes: what is left at the pace of what was read.
TEST(LoadProgress, TimeRemainingComesFromTheBytesRead) {
    using qv::app::TimeRemainingFromBytes;
    struct Case {
        int64_t done, total, start, now;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 100, 0, 600, "Estimating Time Remaining..."},         // nothing read yet
        {50, 100, 0, 30, "Estimating Time Remaining..."},         // the first second
        {50, 100, 0, 600, "Time Remaining: 10 seconds"},          // half in 10 s: 10 s more
        {25, 100, 0, 1200, "Time Remaining: 60 seconds"},  // a quarter in 20 s: 60 s more
        {20, 100, 0, 1200, "Time Remaining: 1 minutes 20 seconds"},
        {10, 100, 0, 3600, "Time Remaining: 9 minutes 0 seconds"},
        {100, 100, 0, 600, "Time Remaining: 0 seconds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeRemainingFromBytes(c.done, c.total, c.start, c.now), c.text) << c.done << "/" << c.total;
}
