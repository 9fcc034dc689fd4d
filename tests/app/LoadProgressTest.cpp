// The progress box of a load read on several workers: the first line counts
// the files in the order asked, naming each; the bar counts all the work,
// also inside one big file read in ranges, and never goes back; the time
// left waits for a steady pace and never says 0 while work remains.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "../support/ProgressStates.h"
#include "app/FileKinds.h"
#include "app/LoadProgress.h"
#include "app/RangeReads.h"
#include "model/MessageList.h"

namespace {
namespace load_progress_test {

using namespace qvtest;
namespace fs = std::filesystem;
using qv::app::LoadProgress;
using qv::app::ProgressInfo;
using qv::app::TimeLeftEstimate;

namespace {

std::string FixtureText(const std::string& rel) {
    std::ifstream in(fs::path(QV_FIXTURE_DIR) / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<ShownState> Shown(const std::vector<ProgressInfo>& infos) {
    std::vector<ShownState> shown;
    for (const ProgressInfo& p : infos) shown.push_back({p.textLine1, p.textLine2, p.timeRemaining, p.value, p.maximum});
    return shown;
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

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ProgressInfo> shown_;
};

struct Hooks {
    ~Hooks() {
        qv::app::SetRangeStepHookForTesting({});
        qv::app::SetStreaming({});
    }
};

}  // namespace

// Traces of different sizes read on four workers: the small ones end while a
// big one before them is still read, and are named all the same, after it.
// Held-back soft-client logs are named again in their own pass, the bar
// going on from where the first pass left it.
TEST(LoadProgress, ParallelLoadsNameEveryFileInOrderAndTheBarOnlyRises) {
    const std::vector<int> calls = {300, 3000, 100, 1500, 6000, 700};
    struct Case {
        const char* road;
        bool folder;
        std::vector<size_t> heldBack;  // where soft-client logs go among the traces
    };
    const std::vector<Case> cases = {
        {"command line", false, {}},
        {"open folder", true, {}},
        {"held back", false, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        TempDir dir;
        Fixture fx;
        fx.app.SetLoadWorkers(4);
        std::vector<qv::FileRef> files;
        std::vector<std::string> names, held;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (std::find(c.heldBack.begin(), c.heldBack.end(), i) != c.heldBack.end()) {
                const std::string name = "softclient" + std::to_string(i) + ".log";
                files.push_back(WriteFile(dir / name, FixtureText("sip_logs/softclient.log")));
                names.push_back(name);
                held.push_back(name);
            }
            const std::string name = "SDL001_100_00000" + std::to_string(i) + ".txt";
            files.push_back(WriteFile(dir / name, CallManagerTrace(calls[i])));
            names.push_back(name);
        }
        std::string suffix;
        if (c.folder) {
            ASSERT_TRUE(fx.app.OpenFolder(qv::app::FolderReadOptions{}, dir.path()));
            suffix = " from folder " + dir.path().filename().string();
        } else {
            ASSERT_TRUE(fx.app.ParseFiles(files, true));
        }
        ASSERT_TRUE(fx.app.Working().msgList);
        EXPECT_GE(fx.app.Working().msgList->GetNumMessages(), 11600);
        std::vector<ExpectedPass> passes = {{"Opening file ", names}};
        if (!held.empty()) passes.push_back({"Processing deferred file ", held});
        ExpectProgressHolds(Shown(fx.ui->progress), passes, int64_t(files.size()), suffix);
        EXPECT_FALSE(fx.ui->progressOpen);
    }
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

    const std::vector<ProgressInfo>& shown = ui->progress;
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const ProgressInfo& p) {
        return p.textLine1 == "Opening file 1 of 1" && p.textLine2 == "Current File: big.txt" && p.value > 0 &&
               p.value < total;
    }));
    ExpectProgressHolds(Shown(shown), {{"Opening file ", {"big.txt"}}}, 1, "");
}

// The state the box is given, driven step by step: a poll that finds the
// first line several files on names each of them, in order; a pass that ends
// between two polls names the files it has left; the bar counts the work
// after the files and is full only once the load is finished.
TEST(LoadProgress, APollNamesEachFileTheFirstLineMovedPast) {
    TempDir dir;
    std::vector<qv::FileRef> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.log"})
        files.push_back(WriteFile(dir / name, std::string(1000, 'x')));
    auto lines = [](const std::vector<ProgressInfo>& states) {
        std::vector<std::string> out;
        for (const ProgressInfo& p : states) out.push_back(p.textLine1 + " | " + p.textLine2);
        return out;
    };
    int64_t now = 1000;
    LoadProgress progress(files, now);
    LoadProgress::Pass& first = progress.BeginPass({0, 1, 2, 3, 4}, "Opening file ", 5, "", now);
    const ProgressInfo shown = progress.First(now);
    EXPECT_EQ(shown.textLine1 + " | " + shown.textLine2, "Opening file 1 of 5 | Current File: a.txt");
    EXPECT_EQ(shown.value, 0);
    // Later files read before the first: the line stays on it.
    first.Meter(3)->Add(1000);
    first.Read(3);
    first.Read(1);
    std::vector<ProgressInfo> polled = progress.Poll(now += 6);
    EXPECT_EQ(lines(polled), std::vector<std::string>{"Opening file 1 of 5 | Current File: a.txt"});
    const int64_t afterReads = polled.back().value;
    EXPECT_GT(afterReads, 1000);  // the bytes of d and what follows the reading of b and d
    first.Merged(0, false);
    first.Merged(1, false);
    first.Merged(2, true);  // held back for a later pass
    polled = progress.Poll(now += 6);
    EXPECT_EQ(lines(polled), (std::vector<std::string>{"Opening file 2 of 5 | Current File: b.txt",
                                                       "Opening file 3 of 5 | Current File: c.txt",
                                                       "Opening file 4 of 5 | Current File: d.txt"}));
    EXPECT_GT(polled.back().value, afterReads);
    first.Merged(3, false);
    first.Merged(4, false);
    // The held-back file's pass begins before the box was polled again.
    LoadProgress::Pass& later = progress.BeginPass({2}, "Processing deferred file ", 5, "", now);
    later.Merged(0, false);
    progress.BeginAfterFiles("Sorting Messages by Timestamp...", now);
    polled = progress.Poll(now += 6);
    EXPECT_EQ(lines(polled), (std::vector<std::string>{"Opening file 5 of 5 | Current File: e.log",
                                                       "Processing deferred file 1 of 5 | Current File: c.txt",
                                                       "Sorting Messages by Timestamp... | "}));
    int64_t value = 0;
    for (const ProgressInfo& p : polled) {
        EXPECT_GE(p.value, value);
        value = p.value;
    }
    const int64_t filesDone = value;
    EXPECT_LT(filesDone, polled.back().maximum);  // the work after the files is left
    progress.AfterFilesDone(500);
    polled = progress.Poll(now += 6);
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_GT(polled.back().value, filesDone);
    EXPECT_LT(polled.back().value, polled.back().maximum);
    progress.Finish("Finished", now);
    polled = progress.Poll(now += 6);
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_EQ(polled.back().textLine1, "Finished");
    EXPECT_EQ(polled.back().value, polled.back().maximum);
    EXPECT_TRUE(progress.Poll(now += 6).empty());  // nothing changed since
}

TEST(LoadProgress, TimeLeftTextRoundsUpToWholeSeconds) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "Time Remaining: 0 seconds"},
        {1, "Time Remaining: 1 seconds"},  // a tick left is a second
        {60, "Time Remaining: 1 seconds"},
        {61, "Time Remaining: 2 seconds"},
        {3600, "Time Remaining: 60 seconds"},
        {3601, "Time Remaining: 1 minutes 1 seconds"},
        {60 * 540, "Time Remaining: 9 minutes 0 seconds"},
    };
    for (const auto& [ticks, text] : cases) EXPECT_EQ(qv::app::TimeLeftText(ticks), text) << ticks;
}

// The estimate polled every tenth of a second (6 ticks) over loads whose
// work goes at different paces, until the work is done.
TEST(LoadProgress, TheTimeLeftWaitsForASteadyPaceAndNeverSaysNothingIsLeftEarly) {
    const std::string estimating = "Estimating Time Remaining...";
    struct Case {
        const char* what;
        std::function<int64_t(int64_t)> done;  // of 10,000 units, `ticks` into the load
        int64_t firstShownAt;                  // ticks; 0: never shown
        std::string firstText;                 // empty: not looked at
    };
    const std::vector<Case> cases = {
        // 100 units a second, 100 s in all: said once a twentieth is done
        // (at 5 s) and the end foreseen has held for a second more.
        {"steady", [](int64_t t) { return t * 100 / 60; }, 360, "Time Remaining: 1 minutes 34 seconds"},
        // A slow first second, then 100 units a second: the pace is that
        // after it, and so is the time left when it is first said.
        {"slow start", [](int64_t t) { return t < 60 ? t / 6 : (t - 60) * 100 / 60 + 10; }, 414,
         "Time Remaining: 1 minutes 34 seconds"},
        // A twentieth done in the first half second: not said before two
        // seconds. Then the last unit takes long: a second is left, never none.
        {"stalled at the end", [](int64_t t) { return std::min<int64_t>(9999, t * 1000 / 60); }, 180,
         "Time Remaining: 7 seconds"},
        // Done in a second and a half: never said.
        {"short", [](int64_t t) { return std::min<int64_t>(10000, t * 10000 / 90); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeLeftEstimate estimate(0);
        int64_t shownAt = 0;
        std::string first;
        std::optional<int64_t> lastSeconds;
        for (int64_t t = 6; t <= 60 * 60 && c.done(t) < 10000; t += 6) {
            const std::string text = estimate.Text(c.done(t), 10000, t);
            if (text == estimating) {
                EXPECT_EQ(shownAt, 0) << "estimating again at " << t;
                continue;
            }
            if (shownAt == 0) {
                shownAt = t;
                first = text;
            }
            EXPECT_NE(text, "Time Remaining: 0 seconds") << t;
            // From poll to poll the text moves by a second or two, not more.
            long minutes = 0, seconds = 0;
            if (std::sscanf(text.c_str(), "Time Remaining: %ld minutes %ld seconds", &minutes, &seconds) != 2) {
                minutes = 0;
                ASSERT_EQ(std::sscanf(text.c_str(), "Time Remaining: %ld seconds", &seconds), 1) << text;
            }
            const int64_t left = minutes * 60 + seconds;
            if (lastSeconds) {
                EXPECT_LE(std::abs(left - *lastSeconds), 2) << t << ": " << text;
            }
            lastSeconds = left;
        }
        EXPECT_EQ(shownAt, c.firstShownAt);
        if (!c.firstText.empty()) {
            EXPECT_EQ(first, c.firstText);
        }
        EXPECT_EQ(estimate.Text(10000, 10000, 60 * 61), "Time Remaining: 0 seconds");
    }
}

}  // namespace load_progress_test
}  // namespace
