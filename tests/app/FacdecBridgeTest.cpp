#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/FacdecBridge.h"

using namespace qvtest;

using qv::app::FacdecBridge;

namespace {

// A stand-in for facdec: prints a sample and the prompt, then answers each
// line with a frame naming the request. "AAAA" is answered late; "DEAD" makes
// it exit without answering; "0000" is answered with the prompt only.
const char* kFakeTool = R"(#!/bin/sh
printf 'sample decode\nEnter Hex String>'
while IFS= read -r line; do
  case "$line" in
    quit) exit 0 ;;
    DEAD) exit 3 ;;
    AAAA) sleep 1 ;;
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
};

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

TEST(FacdecBridge, MissingToolIsReportedAndNeverWrittenTo) {
    TempDir dir;
    Rows rows;
    FacdecBridge b(rows.Log());
    std::string path = (dir / "facdec").string();
    EXPECT_FALSE(b.Start(path, std::chrono::milliseconds(300)));
    ASSERT_GE(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[0], "Attempting to start facdec: " + path);
    EXPECT_EQ(rows.rows[1], "Did not find facdec Q.Sig Decoder");
    EXPECT_EQ(rows.rows[3].rfind("loopCheck = ", 0), 0u);
    EXPECT_EQ(b.Decode("0102"), "");
    b.Quit();
}

TEST(FacdecBridge, RelativePathIsRefused) {
    Rows rows;
    FacdecBridge b(rows.Log());
    EXPECT_FALSE(b.Start("facdec", std::chrono::milliseconds(100)));
}

TEST(FacdecBridge, ToolWithoutPromptIsUnavailable) {
    Tool tool(kSilentTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    EXPECT_FALSE(b.Start(tool.path, std::chrono::milliseconds(300)));
    EXPECT_TRUE(rows.Has("Did not find facdec Q.Sig Decoder"));
    EXPECT_TRUE(rows.Has("starting"));
}

TEST(FacdecBridge, AnswersBelongToTheirRequests) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path));
    EXPECT_TRUE(rows.Has("Found facdec Q.Sig Decoder"));
    EXPECT_EQ(b.Decode("9F8B"), "\n  tree of 9F8B\n");
    EXPECT_EQ(b.Decode("0102"), "\n  tree of 0102\n");
    EXPECT_EQ(b.Decode("0000"), "");  // prompt without a frame
    EXPECT_EQ(b.Decode("0304"), "\n  tree of 0304\n");
}

TEST(FacdecBridge, OnlyCheckedHexIsWritten) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path));
    for (std::string bad : {"", "ABC", "quit", "12\n34", "0x12", "12 34"}) EXPECT_EQ(b.Decode(bad), "") << bad;
    EXPECT_TRUE(b.Running());  // "quit" never reached the tool
    EXPECT_EQ(b.Decode("abcd"), "\n  tree of abcd\n");
}

TEST(FacdecBridge, LateAnswerNeverReachesTheNextRequest) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path));
    EXPECT_EQ(b.Decode("AAAA", std::chrono::milliseconds(200)), "");
    EXPECT_TRUE(rows.Has("facdec did not answer in time for AAAA"));
    // The late answer to AAAA arrives while this request waits; it is skipped.
    EXPECT_EQ(b.Decode("BBBB", std::chrono::milliseconds(3000)), "\n  tree of BBBB\n");
    EXPECT_EQ(b.Decode("CCCC"), "\n  tree of CCCC\n");
}

TEST(FacdecBridge, ToolThatExitedIsNotWrittenTo) {
    Tool tool(kFakeTool);
    Rows rows;
    FacdecBridge b(rows.Log());
    ASSERT_TRUE(b.Start(tool.path));
    EXPECT_EQ(b.Decode("DEAD", std::chrono::milliseconds(1000)), "");
    // Writing to the gone tool would raise SIGPIPE; the process must live on.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.Decode("0102", std::chrono::milliseconds(100)), "");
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
    fx.app.Event_Close();
}

TEST(FacdecBridge, DefaultPathIsBesideOurExecutable) {
    std::string p = FacdecBridge::DefaultPath();
    EXPECT_EQ(p, std::string(QV_BIN_DIR) + "/facdec");
}
