// Damaged traces through the whole load: every reader behind the dispatch
// must survive truncation, flipped bytes, lost and repeated lines and
// overlong values, and the load must still finish and hand its lists over,
// and the filter's value sets must take what it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "app/App.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "../support/FileText.h"
#include "../support/Sanitized.h"
#include "../support/TempFolder.h"

namespace {
namespace ingestion_fuzz_test {

namespace fs = std::filesystem;

using qv::app::App;
using qv::app::TheApp;

namespace {

std::string Mutate(const std::string& src, std::mt19937& rng) {
    std::string s = src;
    std::uniform_int_distribution<int> kind(0, 5);
    auto pos = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    for (int step = 0; step < 6 && !s.empty(); ++step) {
        switch (kind(rng)) {
            case 0:  // cut the file short
                s.resize(pos(s.size()));
                break;
            case 1:  // flip a few bytes, control and high bytes included
                for (int i = 0; i < 8 && !s.empty(); ++i) s[pos(s.size())] = char(rng() & 0xFF);
                break;
            case 2: {  // drop a line
                size_t a = s.find('\n', pos(s.size()));
                if (a == std::string::npos) break;
                size_t b = s.find('\n', a + 1);
                s.erase(a, (b == std::string::npos ? s.size() : b) - a);
                break;
            }
            case 3: {  // repeat a stretch of text elsewhere
                size_t a = pos(s.size());
                std::string piece = s.substr(a, std::min<size_t>(400, s.size() - a));
                s.insert(pos(s.size()), piece);
                break;
            }
            case 4:  // unbalanced braces and markers
                s.insert(pos(s.size()), rng() & 1 ? "{{{{\n" : "}\n|AppInfo  |SIPTcp - \n");
                break;
            default: {  // a value grown far past any real one: 250 to 70,000 bytes of digits or blanks
                const size_t n = size_t(250.0 * std::pow(280.0, std::uniform_real_distribution<double>(0, 1)(rng)));
                s.insert(pos(s.size()), std::string(n, rng() & 1 ? char('0' + rng() % 10) : ' '));
                break;
            }
        }
    }
    return s;
}

// The fixtures damaged copies are made of, under the fixtures' folder, in a
// stable order.
std::vector<std::string> DamageSources() {
    const fs::path root = QV_FIXTURE_DIR;
    std::vector<std::string> sources;
    for (const char* dir : {"callmanager", "gateway", "sip_logs", "app/bench", "ui", "cloud"})
        for (const auto& e : fs::directory_iterator(root / dir))
            if (e.is_regular_file() && e.path().extension() != ".gz")
                sources.push_back(e.path().lexically_relative(root).string());
    std::sort(sources.begin(), sources.end());
    return sources;
}

// One fixture's damaged copies a test each, so that ctest runs them side by
// side and none of them runs long.
class DamagedFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFixture, LoadsWithoutCrashing) {
    const fs::path src = fs::path(QV_FIXTURE_DIR) / GetParam();
    const qvtest::TempFolder tmp;
    ASSERT_FALSE(tmp.path().empty()) << "no folder could be made under " << fs::temp_directory_path();
    // Each fixture's own sequence of damage, whichever fixtures run.
    const std::string name = src.filename().string();
    std::seed_seq seed(name.begin(), name.end());
    std::mt19937 rng(seed);
    const std::string text = qvtest::ReadFileText(src);
    // Files that yield no message when whole (calling-environment files,
    // logs read through only) say nothing about damage.
    App::ResetForTesting().ParseFiles({src}, true);
    const bool yields = TheApp().Working().msgList && TheApp().Working().msgList->GetNumMessages() > 0;
    int loads = 0, withMessages = 0;
    for (int round = 0; round < 60; ++round) {
        const fs::path f = tmp.path() / src.filename();
        std::ofstream(f, std::ios::binary) << Mutate(text, rng);
        App& app = App::ResetForTesting();
        app.ParseFiles({f}, true);
        ASSERT_NE(app.Working().msgList, nullptr) << "round " << round;
        // The value sets take a load after it, on a thread of their own:
        // without this wait the next reset would drop them unfed.
        app.CompleteValueSets();
        ++loads;
        if (app.Working().msgList->GetNumMessages() > 0) ++withMessages;
    }
    App::ResetForTesting();
    EXPECT_EQ(loads, 60);
    // Damage is partial: damaged copies still give messages, so the reader
    // really ran on them. Most do for a line-based trace; a copy of an XML
    // or JSON-lines log whose structure broke may give none, and of those
    // the fewest that still give some is about one in seven (8 of 60).
    if (yields) {
        EXPECT_GE(withMessages, loads / 10) << withMessages << " of " << loads;
    }
}

std::string FixtureTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(IngestionFuzz, DamagedFixture, ::testing::ValuesIn(DamageSources()), FixtureTestName);

// Each of the filter's eight value sets given a value of hundreds to tens of
// thousands of bytes by a trace whose field runs on. A set keeps its texts in
// chunks that start small: a long value among its first ones must still find
// room (under AddressSanitizer, writing past a chunk ends the run).
TEST(IngestionFuzz, OverlongValuesReachEveryValueSet) {
    using SetOf = std::function<std::shared_ptr<qv::StringList>(const App&)>;
    struct Case {
        const char* name;
        const char* fixture;
        std::string find;
        std::string with;
        SetOf set;
        size_t longest;  // the longest value the set must then hold, at least
    };
    const std::string digits600 = [] {
        std::string d;
        for (int i = 0; i < 600; ++i) d += char('0' + (i * 7) % 10);
        return d;
    }();
    std::string address4513 = "10.0.0.2";
    while (address4513.size() < 4513) address4513 += ".2";
    address4513.resize(4513);
    std::string crlf246;
    for (int i = 0; i < 246; ++i) crlf246 += "\r\n";
    const std::vector<Case> cases = {
        {"SCCP TCP handle of 600 digits", "callmanager/sdi-8x.txt", "TCPHandle=0x1234567,",
         "TCPHandle=0x" + digits600 + ",", [](const App& a) { return a.Working().msgTcpHandleList; }, 600},
        // The line ends after it end the handle.
        {"station record whose handle of 250 digits is followed by 246 CR LF blank lines",
         "callmanager/sdl-cluster.txt", "|StationD: 0000123 DisplayText text='after the dump'",
         "|StationD: " + digits600.substr(0, 250) + crlf246 + " DisplayText text='after the dump'",
         [](const App& a) { return a.Working().msgTcpHandleList; }, 250},
        {"H.225 message name of 605 bytes in an Expressway log", "sip_logs/expressway.log", "Message Type: Setup",
         "Message Type: Setup" + std::string(600, 'x'), [](const App& a) { return a.Working().msgMessageNameList; },
         605},
        {"Expressway node of 5,000 bytes", "sip_logs/expressway.log", "vcs01 tvcs: UTCTime=\"2021-03-04 09:00:03",
         std::string(5000, 'n') + " tvcs: UTCTime=\"2021-03-04 09:00:03",
         [](const App& a) { return a.Working().msgNodeIdList; }, 5000},
        {"proxy trace remote address of 4,513 bytes", "sip_logs/proxy_trace.log", "from the Remote IP 10.0.0.2 ",
         "from the Remote IP " + address4513 + " ", [](const App& a) { return a.Working().msgDeviceIpList; }, 4513},
        {"Call-ID of 70,000 bytes", "sip_logs/proxy_trace.log", "Call-ID: call-1@10.0.0.2",
         "Call-ID: call-1@" + std::string(70000, 'c'), [](const App& a) { return a.Working().msgCallIdList; }, 70000},
        {"From tag of 3,000 bytes", "sip_logs/proxy_trace.log", ";tag=a1", ";tag=" + std::string(3000, 't'),
         [](const App& a) { return a.Working().msgFromTagList; }, 3000},
        // A call reference holds at most a few octets, and a session
        // identifier is 32 hex digits or none: their long fields give values
        // of that size.
        {"H.225 call reference of 2,000 hex digits", "sip_logs/expressway.log", "Call reference value: 0x0005",
         "Call reference value: 0x" + std::string(2000, 'A'), [](const App& a) { return a.Working().msgCallRefList; },
         6},
        {"Session-ID header of 9,000 bytes", "sip_logs/proxy_trace.log", "CSeq: 1 INVITE",
         "Session-ID: 0123456789abcdef0123456789abcdef;remote=fedcba9876543210fedcba9876543210;x=" +
             std::string(9000, 's') + "\nCSeq: 1 INVITE",
         [](const App& a) { return a.Working().msgSessionIdList; }, 32},
    };
    const qvtest::TempFolder scratch;
    const fs::path& tmp = scratch.path();
    ASSERT_FALSE(tmp.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = qvtest::ReadFileText(fs::path(QV_FIXTURE_DIR) / c.fixture);
        const size_t at = text.find(c.find);
        ASSERT_NE(at, std::string::npos) << c.find;
        text.replace(at, c.find.size(), c.with);
        const fs::path f = tmp / fs::path(c.fixture).filename();
        std::ofstream(f, std::ios::binary) << text;
        App& app = App::ResetForTesting();
        app.ParseFiles({f}, true);
        app.CompleteValueSets();
        const std::shared_ptr<qv::StringList> set = c.set(app);
        ASSERT_NE(set, nullptr);
        size_t longest = 0;
        for (const std::string& v : set->GetList()) longest = std::max(longest, v.size());
        EXPECT_GE(longest, c.longest);
    }
    App::ResetForTesting();
}

}  // namespace

}  // namespace ingestion_fuzz_test
}  // namespace
