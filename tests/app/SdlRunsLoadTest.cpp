// A call-manager SDL trace of rolled-over traces joined in one file (its line
// numbers start again) loads alike on every road: read whole, read forward,
// gzip-compressed, and cut in ranges read by several workers. Every message
// is there with its own file line, and the end of the load names the places
// where the numbers start again, once for the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "app/MessageExport.h"
#include "app/RangeReads.h"
#include "model/MessageList.h"

namespace {
namespace sdl_runs_load_test {

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

std::string FixtureText(const std::string& rel) {
    std::ifstream in(fs::path(QV_FIXTURE_DIR) / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Loaded {
    std::vector<std::string> messages;  // type@line name, in the list's order
    std::string exports;
    std::vector<std::string> userMessages;
    bool readWholeAfterAll = false;
};

Loaded Load(const fs::path& file, size_t workers) {
    Fixture f;
    f.app.SetLoadWorkers(workers);
    f.app.ParseFiles({file}, true);
    Loaded l;
    EXPECT_TRUE(f.app.Working().msgList);
    if (!f.app.Working().msgList) return l;
    for (int64_t i = 1; i <= f.app.Working().msgList->GetNumMessages(); ++i) {
        auto m = f.app.Working().msgList->GetMessageN(i);
        l.messages.push_back(std::to_string(m->getMsgType()) + "@" + std::to_string(m->GetLineNumber()) + " " +
                             m->GetMsgName());
    }
    l.exports = qv::app::SummaryExportText(qv::app::BuildMessageRows(*f.app.Working().msgList)) +
                qv::app::DetailExportText(*f.app.Working().msgList);
    l.userMessages = f.ui->messages;
    l.readWholeAfterAll = f.HasRow("reading the whole file");
    return l;
}

TEST(SdlRunsLoad, EveryMessageKeepsItsOwnLineOnEveryRoad) {
    struct Restore {
        ~Restore() { qv::app::SetStreaming({}); }
    } restore;
    TempDir dir;
    const std::string text = FixtureText("callmanager/sdl-rollovers.txt");
    const fs::path plain = WriteFile(dir / "rollovers.txt", text);
    const fs::path gzip = WriteGzip(dir / "rollovers.txt.gz", text);
    // Sorted by time after the load: the first trace's hour, then the second's.
    const std::vector<std::string> expected = {
        "5@3 INVITE",  "5@14 INVITE", "1@25 SETUP", "6@28 terminalCapabilitySet", "4@32 CreateConnection (CRCX)",
        "2@36 OffHook", "5@39 INVITE", "5@50 INVITE", "1@61 SETUP", "6@75 terminalCapabilitySet",
        "4@79 CreateConnection (CRCX)", "2@83 OffHook", "5@84 BYE",  "4@93 200"};
    auto note = [](const std::string& name) {
        return name + " restarts its line numbers at line 38 (and 1 more place); each run of rising numbers was "
                      "read on its own.";
    };

    qv::app::SetStreaming({});
    const Loaded whole = Load(plain, 1);
    EXPECT_EQ(whole.messages, expected);
    EXPECT_EQ(whole.userMessages, std::vector<std::string>{note("rollovers.txt")});

    struct Road {
        const char* what;
        qv::app::StreamingSizes sizes;
        size_t workers;
        bool gzip;
    };
    // Blocks of seven bytes, freed once let go; ranges of one byte (one per
    // SDL number where it may begin) and of a few hundred.
    const std::vector<Road> roads = {
        {"forward", {0, 7, 1, false, 0}, 1, false},
        {"forward, gzip", {0, 7, 1, false, 0}, 1, true},
        {"ranges of 1 byte, 8 workers", {0, 7, 1, false, 1}, 8, false},
        {"ranges of 700 bytes, 8 workers", {0, 7, 1, false, 700}, 8, false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        qv::app::SetStreaming(road.sizes);
        const uint64_t rangesBefore = qv::app::RangeCountsSoFar().read;
        const Loaded l = Load(road.gzip ? gzip : plain, road.workers);
        EXPECT_EQ(l.messages, expected);
        EXPECT_TRUE(l.exports == whole.exports);
        EXPECT_EQ(l.userMessages, std::vector<std::string>{note(road.gzip ? "rollovers.txt.gz" : "rollovers.txt")});
        EXPECT_FALSE(l.readWholeAfterAll);
        if (road.workers > 1) {
            EXPECT_GT(qv::app::RangeCountsSoFar().read - rangesBefore, 3u);
        }
    }
}

}  // namespace

}  // namespace sdl_runs_load_test
}  // namespace
