#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/FacdecBridge.h"

namespace {
namespace facdec_bridge_test {

using namespace qvtest;

using qv::app::FacdecBridge;
using Polls = FacdecBridge::Polls;
using std::chrono::milliseconds;

namespace {

// A stand-in for facdec: prints a sample and the prompt, then answers each
// line with a frame naming the request. "AAAA" is answered once the test says
// so (Tool::Go); "DEAD" makes it exit without answering; "0000" is answered
// with the prompt only; "5555" writes half its answer, then the rest once the
// test says so; "6666" writes half its answer and exits. Nothing rests on
// how soon a sleep ends: a request's polls run out while the answer is held
// (and the hold ends with the test's process).
const char* kFakeTool = R"(#!/bin/sh
here=$(dirname "$0")
held() { while [ ! -e "$here/go-$1" ] && kill -0 "$PPID" 2>/dev/null; do sleep 0.01; done; }
printf 'sample decode\nEnter Hex String>'
while IFS= read -r line; do
  case "$line" in
    quit) exit 0 ;;
    DEAD) exit 3 ;;
    AAAA) held "$line" ;;
    5555|6666) printf '\n===== BEGIN DECODE =====\n  half of %s\n' "$line"
      [ "$line" = 6666 ] && exit 0
      held "$line"
      printf '  rest\n===== END DECODE =====\nEnter Hex String>'
      continue ;;
  esac
  if [ "$line" = "0000" ]; then printf 'no frame\nEnter Hex String>'; continue; fi
  printf '\n===== BEGIN DECODE =====\n  tree of %s\n===== END DECODE =====\n' "$line"
  printf 'Enter Hex String>'
done
)";

const char* kSilentTool = "#!/bin/sh\nprintf 'starting'\nsleep 5\n";

struct Tool {
    TempDir dir;
    std::string path;
    explicit Tool(const char* script) {
        path = WriteFile(dir / "facdec", script).string();
        chmod(path.c_str(), 0700);
    }
    // The test's word: the tool goes on with the answer it holds for `request`.
    void Go(const std::string& request) { WriteFile(dir / ("go-" + request), ""); }
};

// For what comes at once: a wait that ends as the answer or the prompt is in,
// bounded only against a hang.
constexpr Polls kPatient{6000, milliseconds(10)};

struct Rows {
    std::vector<std::string> rows;
    FacdecBridge::Log Log() {
        return [this](const std::string& r) { rows.push_back(r); };
    }
    bool Has(const std::string& s) const {
        for (auto& r : rows)
            if (r.find(s) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

// A tool that is missing, cannot run or never prompts is waited for through
// every poll of the start, and the log says so in the same four rows.
TEST(FacdecBridge, ToolThatCannotAnswerIsPolledForAndReported) {
    TempDir dir;
    Tool silent(kSilentTool);
    const std::string notRunnable = WriteFile(dir / "plain", "not a program\n").string();
    chmod(notRunnable.c_str(), 0600);
    struct Case {
        const char* name;
        std::string path;
        const char* collected;  // part of the third row
        // The shell behind the silent tool must have printed before the
        // polls end, which on a busy machine takes more than a few ms: as
        // long as the program's own start waits.
        milliseconds interval = milliseconds(2);
    };
    const std::vector<Case> cases = {
        {"missing", (dir / "facdec").string(), "No such file or directory"},
        {"not runnable", notRunnable, "Permission denied"},
        {"relative path", "facdec", "not an absolute path"},
        {"never prompts", silent.path, "starting", FacdecBridge::kStartPolls.interval},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        FacdecBridge b(rows.Log());
        EXPECT_FALSE(b.Start(c.path, Polls{30, c.interval}));
        ASSERT_EQ(rows.rows.size(), 4u);
        EXPECT_EQ(rows.rows[0], "Attempting to start facdec: " + c.path);
        EXPECT_EQ(rows.rows[1], "Did not find facdec Q.Sig Decoder");
        EXPECT_NE(rows.rows[2].find(c.collected), std::string::npos) << rows.rows[2];
        EXPECT_EQ(rows.rows[3], "loopCheck = 30");
        EXPECT_EQ(b.Decode("0102"), "");
        b.Quit();
    }
}

TEST(FacdecBridge, StartWaitsForTheCountOfPollsItIsGiven) {
    EXPECT_EQ(FacdecBridge::kStartPolls.count, 30);
    EXPECT_EQ(FacdecBridge::kStartPolls.interval, milliseconds(100));
    EXPECT_EQ(FacdecBridge::kRequestPolls.count, 200);
    EXPECT_EQ(FacdecBridge::kRequestPolls.interval, milliseconds(10));
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path, Polls{1, kPatient.interval * kPatient.count}));  // a prompt ends the first poll
}

TEST(FacdecBridge, AnswersBelongToTheirRequests) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path, kPatient));
    EXPECT_TRUE(rows.Has("Found facdec Q.Sig Decoder"));
    EXPECT_EQ(b.Decode("9F8B", kPatient), "\n  tree of 9F8B\n");
    EXPECT_EQ(b.Decode("0102", kPatient), "\n  tree of 0102\n");
    EXPECT_EQ(b.Decode("0000", kPatient), "");  // prompt without a frame
    EXPECT_EQ(b.Decode("0304", kPatient), "\n  tree of 0304\n");
}

TEST(FacdecBridge, OnlyCheckedHexIsWritten) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path, kPatient));
    for (std::string bad : {"", "ABC", "quit", "12\n34", "0x12", "12 34"}) EXPECT_EQ(b.Decode(bad), "") << bad;
    EXPECT_TRUE(b.Running());  // "quit" never reached the tool
    EXPECT_EQ(b.Decode("abcd", kPatient), "\n  tree of abcd\n");
}

TEST(FacdecBridge, LateAnswerNeverReachesTheNextRequest) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path, kPatient));
    EXPECT_EQ(b.Decode("AAAA", Polls{20, milliseconds(10)}), "");
    EXPECT_TRUE(b.LastAnswerCut());
    EXPECT_TRUE(rows.Has("facdec did not answer in time for AAAA"));
    // The late answer to AAAA arrives while this request waits; it is skipped.
    tool.Go("AAAA");
    EXPECT_EQ(b.Decode("BBBB", kPatient), "\n  tree of BBBB\n");
    EXPECT_FALSE(b.LastAnswerCut());
    EXPECT_EQ(b.Decode("CCCC", kPatient), "\n  tree of CCCC\n");
}

// A request that runs out of polls gets what the tool wrote for it so far;
// what an earlier request was still owed is never part of it.
TEST(FacdecBridge, ASlowAnswerGivesWhatCameForThisRequest) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path, kPatient));
    // The half is written at once, the rest held: the program's own polls
    // for an answer run out with the half in.
    EXPECT_EQ(b.Decode("5555"), "\n===== BEGIN DECODE =====\n  half of 5555\n");
    EXPECT_TRUE(b.LastAnswerCut());
    EXPECT_TRUE(rows.Has("facdec did not answer in time for 5555"));
    // 5555's rest is still to come: this request has nothing of its own yet.
    EXPECT_EQ(b.Decode("CCCC", Polls{20, milliseconds(10)}), "");
    EXPECT_TRUE(b.LastAnswerCut());
    // Both earlier answers come and are skipped.
    tool.Go("5555");
    EXPECT_EQ(b.Decode("BBBB", kPatient), "\n  tree of BBBB\n");
    EXPECT_FALSE(b.LastAnswerCut());
    // A tool that ends in the middle of an answer: its half is given at once.
    EXPECT_EQ(b.Decode("6666", kPatient), "\n===== BEGIN DECODE =====\n  half of 6666\n");
    EXPECT_TRUE(b.LastAnswerCut());
    EXPECT_TRUE(rows.Has("facdec ended while decoding 6666"));
    EXPECT_EQ(b.Decode("0102"), "");
}

TEST(FacdecBridge, ToolThatExitedIsNotWrittenTo) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path, kPatient));
    EXPECT_EQ(b.Decode("DEAD", kPatient), "");
    // Writing to the gone tool would raise SIGPIPE; the process must live on.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.Decode("0102", Polls{10, milliseconds(10)}), "");
    EXPECT_FALSE(b.Running());
    b.Quit();
}

TEST(FacdecBridge, AppRequestsOnlyWhenAvailableAndQuitsAtClose) {
    Tool tool(kFakeTool);
    Fixture fx;
    EXPECT_EQ(fx.app.RunFacdecDecode("0102"), "");  // never started
    ASSERT_TRUE(fx.app.StartFacdec(tool.path));
    EXPECT_TRUE(fx.app.facdecAvailable);
    EXPECT_EQ(fx.app.RunFacdecDecode("0102"), "\n  tree of 0102\n");
    EXPECT_FALSE(fx.app.FacdecAnswerCut());
    fx.app.Event_Close();
}

TEST(FacdecBridge, DefaultPathIsBesideOurExecutable) {
    std::string p = FacdecBridge::DefaultPath();
    EXPECT_EQ(p, QV_BIN_DIR "/facdec");
}

}  // namespace facdec_bridge_test
}  // namespace
