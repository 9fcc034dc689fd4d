// Every fixture through the headless load, compared byte for byte with the
// exports committed under tests/golden/: the Export List text
// (<case>.list.txt), the Export Details text (<case>.details.txt) and what
// else a load leaves behind (<case>.state.txt: line count, protocol flags,
// filter value lists, device aliases, the correlation maps, the call list and
// the debug rows).
//
// A change of the load road must keep these files identical. When a change
// is meant to alter them, regenerate them and commit them with the change:
//
//   QV_UPDATE_GOLDEN=1 build/bin/test_integration --gtest_filter='GoldenExport*'
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/App.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/MessageExport.h"
#include "app/RangeReads.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "base/CivilTime.h"
#include "base/Clock.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/AddressMaps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "decoders/q931/Q931Message.h"
#include "correlation/H323Maps.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/callmanager/SdlTraceReader.h"
#include "text/SimdLevel.h"
#include "../support/FileText.h"
#include "../support/Sanitized.h"
#include "../support/TempFolder.h"

namespace {
namespace golden_export_test {

namespace fs = std::filesystem;

using qv::app::App;
using qv::app::FilterValueLists;
using qv::app::FolderReadOptions;
using qv::app::HeadlessUi;
using qv::app::RecordingLoadSink;
using qv::cdr::CdrDataStruct;
using qv::CallIdListPtr;
using qv::SessionDataPtr;
using qv::sip::SIPMessage;
using qv::kMsgTypeSip;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;
const fs::path kGolden = fs::path(QV_FIXTURE_DIR).parent_path() / "golden";

bool Updating() {
    const char* v = std::getenv("QV_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

// Compares with (or, when updating, writes) one golden file.
void Check(const std::string& name, const std::string& actual) {
    const fs::path p = kGolden / name;
    if (Updating()) {
        fs::create_directories(kGolden);
        std::ofstream(p, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    ASSERT_TRUE(fs::exists(p)) << p << " is missing; see the note at the top of this test";
    const std::string expected = qvtest::ReadFileText(p);
    if (expected == actual) return;
    // Name the first differing line: a whole export in the failure text helps nobody.
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int line = 1;
    while (true) {
        bool ga = bool(std::getline(a, la)), ge = bool(std::getline(e, le));
        if (!ga && !ge) break;
        if (!ga || !ge || la != le) {
            ADD_FAILURE() << name << " differs at line " << line << "\n  golden: " << (ge ? le : "<end>")
                          << "\n  actual: " << (ga ? la : "<end>");
            return;
        }
        ++line;
    }
    ADD_FAILURE() << name << " differs (line ends)";
}

template <typename Map, typename F>
void EachEntry(const Map& m, F&& f) {
    for (const auto& [k, v] : m) f(k, v);
}

std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += "  " + s + "\n";
    return out;
}

std::string CallText(const CdrDataStruct& c) {
    std::string out;
    for (const auto& p : CdrDataStruct::ColumnProperties()) {
        const std::string v = c.Text(p.column);
        if (!v.empty()) out += "  " + std::string(p.key) + "=" + v + "\n";
    }
    out += "  origination=" + c.dateTimeOriginationFormatted() + " msec=" + std::to_string(c.dateTimeOriginationMsec) +
           " connect=" + c.dateTimeConnectFormatted() + " disconnect=" + c.dateTimeDisconnectFormatted() +
           " offset=" + std::to_string(c.gmtOffsetSecs()) + " time=" + std::string(c.timeStamp()) + "\n";
    return out;
}

// Everything a load leaves in the application besides the message list.
std::string StateText(App& app, const RecordingLoadSink& sink, const HeadlessUi& ui) {
    std::ostringstream o;
    o << "lines=" << app.Working().linesProcessed << "\n";
    o << "messages=" << (app.Working().msgList ? app.Working().msgList->GetNumMessages() : 0) << "\n";
    o << "unpaired_h225_dumps=" << (app.Working().h225msgList ? app.Working().h225msgList->GetNumMessages() : 0)
      << "\n";
    if (auto f = app.Working().messageTypesFound) {
        o << "found sccp=" << f->containsSkinnyMessage << " q931=" << f->containsQ931Message
          << " mgcpbh=" << f->containsMGCPBHMessage << " mgcp=" << f->containsMGCPMessage
          << " sip=" << f->containsSIPMessage << " h245=" << f->containsH245Message << "\n";
    }
    o << "sink calls:\n" << Join(sink.calls);
    o << "lines label: " << sink.linesProcessedText << "\n";
    const FilterValueLists& v = sink.ValueLists();
    o << "values deviceIp:\n" << Join(v.deviceIp) << "values callRef:\n" << Join(v.callRef) << "values callId:\n"
      << Join(v.callId) << "values sessionId:\n" << Join(v.sessionId) << "values fromTag:\n" << Join(v.fromTag)
      << "values tcpHandle:\n" << Join(v.tcpHandle) << "values messageName:\n" << Join(v.messageName)
      << "values nodeId:\n" << Join(v.nodeId);
    o << "aliases handed over:\n" << Join(sink.Aliases());
    o << "device aliases:\n";
    if (app.Working().deviceAliasList)
        for (const auto& d : app.Working().deviceAliasList->GetAllItems())
            o << "  " << d->ipAddr << " = " << d->description << "\n";
    o << "h245 pids:\n";
    if (app.Working().h245pidToTransportMap)
        EachEntry(app.Working().h245pidToTransportMap->h245PidToIpPortList, [&](const std::string& k, const auto& r) {
            o << "  " << k << " -> " << r.IpAddr() << ":" << r.Port() << "\n";
        });
    o << "h245 transports:\n";
    if (app.Working().h245TransportToH225MessageMap)
        EachEntry(app.Working().h245TransportToH225MessageMap->h245IpPortToH225Map,
                  [&](const std::string& k, const auto& m) {
                      o << "  " << k << " -> "
                        << (m ? m->GetCallRefText() + " line " + std::to_string(m->GetLineNumber()) : "-") << "\n";
                  });
    o << "h225 conference ids:\n";
    if (app.Working().h225ConfIdToCallRefMap)
        EachEntry(app.Working().h225ConfIdToCallRefMap->theMap,
                  [&](std::string_view k, int64_t r) { o << "  " << k << " -> " << r << "\n"; });
    auto idMap = [&](const char* title, const auto& m) {
        o << title << ":\n";
        EachEntry(m, [&](std::string_view k, const qv::CallIdList& l) {
            o << "  " << k << " ->";
            for (const auto& id : l) o << " " << id;
            o << "\n";
        });
    };
    if (app.Working().iosCorrelationIdToSipCallid)
        idMap("gateway correlation ids", app.Working().iosCorrelationIdToSipCallid->theMap);
    // The GUID and analysis-id maps answer by key only: ask them for every key the messages carry.
    qv::OrderedSet<std::string> guids, analysisIds;
    if (app.Working().msgList)
        for (int64_t n = 1; n <= app.Working().msgList->GetNumMessages(); ++n)
            if (auto* s = dynamic_cast<SIPMessage*>(app.Working().msgList->GetMessageN(n).get())) {
                if (!s->RavivGuid.empty()) guids.Add(s->RavivGuid.String());
                if (!s->GetAnalysisCallId().empty()) analysisIds.Add(s->GetAnalysisCallId());
            }
    auto ids = [&](const CallIdListPtr& l) {
        if (l)
            for (const auto& id : *l) o << " " << id;
        o << "\n";
    };
    o << "guid call ids:\n";
    if (app.Working().sipRavivGuidToCallId)
        for (const auto& g : guids) {
            o << "  " << g << " ->";
            ids(app.Working().sipRavivGuidToCallId->GetCallIdGivenRavivGuid(g));
        }
    o << "analysis call ids:\n";
    if (app.Working().sipAnalysisIdToCallId)
        for (const auto& a : analysisIds) {
            o << "  " << a << " ->";
            ids(app.Working().sipAnalysisIdToCallId->GetCallIdGivenAnalysisId(a));
        }
    o << "gateway guid call records:\n";
    if (app.Working().iosGuidList)
        EachEntry(*app.Working().iosGuidList, [&](std::string_view k, const auto& r) {
            o << "  " << k << "\n" << (r ? CallText(*r) : std::string());
        });
    o << "gateway call records by call id:\n";
    if (app.Working().tempIosCdrData)
        EachEntry(app.Working().tempIosCdrData->theMap, [&](const std::string& k, const auto& r) {
            o << "  " << k << "\n" << (r ? CallText(*r) : std::string());
        });
    o << "session groups by call id:\n";
    if (app.Working().sipSessionData)
        EachEntry(app.Working().sipSessionData->CallIdSessionDataMap,
                  [&](const std::string& k, const SessionDataPtr& g) {
                      o << "  " << k << " ->";
                      if (g) {
                          for (const auto& c : g->CallIds) o << " " << c;
                          o << " |";
                          for (const auto& s : g->SessionIds) o << " " << s;
                      }
                      o << "\n";
                  });
    o << "calls:\n";
    if (app.Working().parseCallList) {
        for (int64_t n = 1; n <= app.Working().parseCallList->GetNumCalls(); ++n) {
            auto c = app.Working().parseCallList->GetCallN(n);
            o << " call " << n << " index " << app.Working().parseCallList->GetCallIndexN(n) << "\n"
              << (c ? CallText(*c) : "");
        }
    }
    o << "sip message hashes:\n";
    if (app.Working().msgList)
        for (int64_t n = 1; n <= app.Working().msgList->GetNumMessages(); ++n) {
            auto m = app.Working().msgList->GetMessageN(n);
            if (m->getMsgType() != kMsgTypeSip) continue;
            static const char* kHex = "0123456789abcdef";
            std::string hex;
            for (unsigned char c : m->GetMsgHash()) hex += {kHex[c >> 4], kHex[c & 15]};
            o << "  " << n << " " << hex << "\n";
        }
    o << "user messages:\n" << Join(ui.messages);
    o << "debug rows:\n";
    const std::string root = kFixtures.string();
    for (std::string row : ui.debugRows) {
        for (size_t p; (p = row.find(root)) != std::string::npos;) row.replace(p, root.size(), "<fixtures>");
        o << "  " << row << "\n";
    }
    return o.str();
}

struct Case {
    std::string name;
    // Runs the load on the fresh application.
    std::function<void(App&, HeadlessUi&)> load;
};

// Named in ctest's list by its name alone: printed as bytes, its function's
// addresses made the name another in every run, and ctest's record of how
// long each test took never matched.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The three exports a load leaves: list, details, state.
struct Exports {
    std::string list, details, state;
};

// Runs `load` on a fresh application with the default preferences.
Exports Load(const std::function<void(App&, HeadlessUi&)>& load) {
    App& app = App::ResetForTesting();
    auto ui = std::make_shared<HeadlessUi>();
    auto sink = std::make_shared<RecordingLoadSink>();
    app.SetUi(ui);
    app.SetLoadSink(sink);
    qv::app::PreferencesModule::Initialize("Quorvane");
    qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);
    load(app, *ui);
    if (!app.Working().msgList) return {};
    return {qv::app::SummaryExportText(qv::app::BuildMessageRows(*app.Working().msgList)),
            qv::app::DetailExportText(*app.Working().msgList), StateText(app, *sink, *ui)};
}

fs::path F(const std::string& rel) { return kFixtures / rel; }

std::vector<fs::path> AllInputs() {
    return {F("callmanager/sdi-8x.txt"),        F("callmanager/sdi-pre8.txt"),
            F("callmanager/sdl-cluster.txt"),   F("gateway/ios_debug.txt"),
            F("gateway/rivozur.txt"),           F("app/bench/cusp_sip.log"),
            F("ui/stub_trace.txt"),             F("generated/sdl-generated.txt"),
            F("generated/sdl-generated-restart.txt"), F("generated/capture.pcap"),
            F("generated/event-trace.dat"),   F("sip_logs/proxy_trace.log"),
            F("sip_logs/proxy_wire.log"),     F("sip_logs/expressway.log"),
            F("sip_logs/softclient.log"),     F("sip_logs/callenv.dat"),
            F("sip_logs/tps.xml.gz"),         F("sip_logs/phone.log"),
            F("sip_logs/mpp.log")};
}

Case One(const std::string& name, const std::string& rel) {
    return {name, [rel](App& app, HeadlessUi&) { app.ParseFiles({F(rel)}, true); }};
}

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        One("sdi-8x", "callmanager/sdi-8x.txt"),
        One("sdi-pre8", "callmanager/sdi-pre8.txt"),
        One("sdl-cluster", "callmanager/sdl-cluster.txt"),
        One("ios-debug", "gateway/ios_debug.txt"),
        One("rivozur", "gateway/rivozur.txt"),
        One("cusp-sip", "app/bench/cusp_sip.log"),
        One("ui-stub", "ui/stub_trace.txt"),
        One("sdl-generated", "generated/sdl-generated.txt"),
        One("sdl-generated-restart", "generated/sdl-generated-restart.txt"),
        One("sdi-h225-deferred", "generated/sdi-h225-deferred.txt"),
        One("capture", "generated/capture.pcap"),
        One("event-trace", "generated/event-trace.dat"),
        One("sip-proxy-trace", "sip_logs/proxy_trace.log"),
        One("sip-proxy-wire-log", "sip_logs/proxy_wire.log"),
        One("expressway", "sip_logs/expressway.log"),
        One("tps-protocol-log", "sip_logs/tps.xml"),
        One("tps-protocol-log-cut", "sip_logs/tps_cut.xml"),
        One("ip-phone", "sip_logs/phone.log"),
        One("mpp-phone", "sip_logs/mpp.log"),
        One("cloud-app-calling", "cloud/app_calling.log"),
        One("cloud-proxy-events", "cloud/proxy_events.log"),
        One("cloud-appserver-sip", "cloud/appserver_sip.log"),
        One("cloud-conf-server-trace", "cloud/conf_server_trace.log"),
        One("cloud-sbc-router", "cloud/sbc_router.log"),
    };
    // The soft-client log is read after the calling-environment file listed after it.
    cases.push_back({"soft-client-with-environment", [](App& app, HeadlessUi&) {
                         app.ParseFiles({F("sip_logs/softclient.log"), F("sip_logs/callenv.dat")}, true);
                     }});
    // A calling log with the environment files listed after it.
    cases.push_back({"cloud-calling-environment", [](App& app, HeadlessUi&) {
                         app.ParseFiles({F("cloud/app_calling.log"), F("cloud/c_env_first.dat"),
                                         F("cloud/c_env_broken.dat"), F("cloud/c_env_second.dat")},
                                        true);
                     }});
    // Every input in one load: what files leave for the next one shows here.
    cases.push_back({"all-in-one-load", [](App& app, HeadlessUi&) { app.ParseFiles(AllInputs(), true); }});
    // A second load appended to the first.
    cases.push_back({"append", [](App& app, HeadlessUi&) {
                         app.ParseFiles({F("callmanager/sdi-8x.txt"), F("gateway/ios_debug.txt")}, true);
                         app.ParseFiles({F("callmanager/sdl-cluster.txt"), F("generated/event-trace.dat")}, false);
                     }});
    // Open Folder with some protocols left out.
    cases.push_back({"folder-no-sip-no-mgcp", [](App& app, HeadlessUi&) {
                         FolderReadOptions o;
                         o.readSIP = false;
                         o.readMGCP = false;
                         o.readFiles = "All Files";
                         app.OpenFolder(o, F("callmanager"));
                     }});
    return cases;
}

class GoldenExport : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        qv::Clock::SetFixedYear(2021);
        qv::Clock::SetFixedNow(qv::ToMsec1904(2021, 6, 1, 12, 0, 0, 0));
    }
    void TearDown() override {
        qv::Clock::SetFixedYear(std::nullopt);
        qv::Clock::SetFixedNow(std::nullopt);
        App::ResetForTesting();
    }
};

TEST_P(GoldenExport, MatchesCommittedExports) {
    const Case& c = GetParam();
    const Exports e = Load(c.load);
    ASSERT_FALSE(e.list.empty());
    Check(c.name + ".list.txt", e.list);
    Check(c.name + ".details.txt", e.details);
    Check(c.name + ".state.txt", e.state);
}

// Forty files of every kind in one load: the load read with one worker and
// with eight gives the same exports, value sets, maps, calls and debug rows.
TEST_F(GoldenExport, FortyFilesWithOneAndWithEightWorkersLoadAlike) {
    const fs::path dir = fs::temp_directory_path() / ("qv-parallel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> files;
    const auto inputs = AllInputs();
    for (size_t i = 0; i < 40; ++i) {
        const fs::path& src = inputs[i % inputs.size()];
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "f%02zu_", i);
        files.push_back(dir / (prefix + src.filename().string()));
        fs::copy_file(src, files.back(), fs::copy_options::overwrite_existing);
    }
    auto load = [&](int workers) {
        App& app = App::ResetForTesting();
        app.SetLoadWorkers(workers);
        auto ui = std::make_shared<HeadlessUi>();
        auto sink = std::make_shared<RecordingLoadSink>();
        app.SetUi(ui);
        app.SetLoadSink(sink);
        app.ParseFiles(files, true);
        // An appended second load goes the same way.
        app.ParseFiles({files[3], files[7]}, false);
        std::vector<std::string> out;
        out.push_back(qv::app::SummaryExportText(qv::app::BuildMessageRows(*app.Working().msgList)));
        out.push_back(qv::app::DetailExportText(*app.Working().msgList));
        out.push_back(StateText(app, *sink, *ui));
        // The box names every file in turn, whatever the number of workers;
        // how many times it is drawn with the same lines (the bar and the
        // time moving) depends on when it is polled.
        std::string progress, lines;
        for (const auto& p : ui->progress) {
            const std::string shown = p.textLine1 + "|" + p.textLine2 + "\n";
            if (shown != lines) progress += shown;
            lines = shown;
        }
        out.push_back(progress);
        return out;
    };
    const auto one = load(1);
    const auto eight = load(8);
    fs::remove_all(dir);
    ASSERT_EQ(one.size(), eight.size());
    EXPECT_GT(one[0].size(), 10000u);  // the load really read messages
    for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(one[i] == eight[i]) << "part " << i << " differs";
}

// Files read forward through blocks as small as one byte, blocks freed as
// soon as let go and line readers allowed to look back one line only, load
// exactly as the committed exports say (those were read whole); an SDL trace
// whose line numbers start again is read forward too, run after run (one
// with a number written late would be read whole after all, which its debug
// rows would say once).
TEST_F(GoldenExport, FilesReadForwardLoadAsWhenReadWhole) {
    struct Restore {
        ~Restore() { qv::app::SetStreaming({}); }
    } restore;
    const std::string kWhole = " Line numbers go back: reading the whole file\n";
    // Case, and how many of its files are read whole after all.
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"sdl-cluster", 0},     {"sdl-generated", 0},           {"sdl-generated-restart", 0},
        {"all-in-one-load", 0}, {"append", 0},                  {"ios-debug", 0},
        {"rivozur", 0},         {"cusp-sip", 0},                {"sip-proxy-trace", 0},
        {"sip-proxy-wire-log", 0}, {"expressway", 0},           {"cloud-app-calling", 0},
        {"cloud-conf-server-trace", 0}, {"cloud-calling-environment", 0}, {"soft-client-with-environment", 0},
        {"ip-phone", 0},        {"cloud-proxy-events", 0},      {"cloud-appserver-sip", 0},
        {"cloud-sbc-router", 0}, {"sdi-8x", 0},             {"sdi-pre8", 0},
        {"sdi-h225-deferred", 0}, {"mpp-phone", 0},          {"folder-no-sip-no-mgcp", 0}};
    for (size_t block : {size_t(1), size_t(7), size_t(4096)}) {
        qv::app::SetStreaming({0, block, 1, false});
        for (const Case& c : Cases()) {
            auto known = std::find_if(cases.begin(), cases.end(), [&](const auto& k) { return k.first == c.name; });
            if (known == cases.end()) continue;
            const Exports e = Load(c.load);
            const std::string what = c.name + ", blocks of " + std::to_string(block);
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".list.txt")) == e.list) << what;
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".details.txt")) == e.details) << what;
            std::string state = e.state;
            size_t wholeRows = 0;
            for (size_t at; (at = state.find(kWhole)) != std::string::npos; ++wholeRows) {
                const size_t from = state.rfind('\n', at);
                state.erase(from == std::string::npos ? 0 : from + 1, at + kWhole.size() - (from + 1));
            }
            EXPECT_EQ(wholeRows, known->second) << what;
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".state.txt")) == state) << what;
        }
    }
}

// Every case with SIP messages (the SDL traces among them) loads to its
// committed exports with the text scanners forced to each vector level this
// machine runs (plain, SSE2, AVX2), so the variants a machine without AVX2
// picks are read here too.
TEST_F(GoldenExport, SipCasesLoadAlikeAtEveryVectorLevel) {
    if (Updating()) GTEST_SKIP() << "the exports are being written";
    using qv::text::SimdLevel;
    size_t sipCases = 0, sdlCases = 0;
    for (SimdLevel level : {SimdLevel::kPlain, SimdLevel::kSse2, SimdLevel::kAvx2}) {
        if (level > qv::text::MachineSimdLevel()) continue;
        qv::text::ScopedSimdLevel forced(level);
        for (const Case& c : Cases()) {
            if (qvtest::ReadFileText(kGolden / (c.name + ".state.txt")).find(" sip=1") == std::string::npos) continue;
            ++sipCases;
            if (c.name.rfind("sdl", 0) == 0) ++sdlCases;
            const Exports e = Load(c.load);
            const std::string what = c.name + " at " + std::string(qv::text::SimdLevelName(level));
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".list.txt")) == e.list) << what;
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".details.txt")) == e.details) << what;
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".state.txt")) == e.state) << what;
        }
    }
    EXPECT_GE(sipCases, 20u);
    EXPECT_GE(sdlCases, 3u) << "the SDL traces' scanners are compared at every level too";
}

// Line ends of any kind, and compressed text, read forward or whole, give the same load.
TEST_F(GoldenExport, SdlTraceWithCarriageReturnsReadForwardAsWhole) {
    struct Restore {
        ~Restore() { qv::app::SetStreaming({}); }
    } restore;
    const std::string lf = qvtest::ReadFileText(F("generated/sdl-generated.txt"));
    const fs::path dir = fs::temp_directory_path() / ("qv-sdl-eol-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const std::string eol : {"\r\n", "\r", "gzip"}) {
        std::string text;
        for (char ch : lf) {
            if (ch == '\n') text += eol == "gzip" ? "\n" : eol;
            else text += ch;
        }
        const fs::path file = dir / (eol == "gzip" ? "lf.txt.gz" : eol.size() == 2 ? "crlf.txt" : "cr.txt");
        if (eol == "gzip") {
            gzFile gz = gzopen(file.c_str(), "wb");
            gzwrite(gz, text.data(), unsigned(text.size()));
            gzclose(gz);
        } else {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
        auto load = [&](const qv::app::StreamingSizes& sizes) {
            qv::app::SetStreaming(sizes);
            const Exports e = Load([&](App& app, HeadlessUi&) { app.ParseFiles({file}, true); });
            return e.list + e.details + e.state;
        };
        const std::string whole = load({});
        EXPECT_GT(whole.size(), 10000u);
        EXPECT_TRUE(load({0, 5}) == whole) << "line ends " << eol.size();
        EXPECT_TRUE(load({0, 1 << 20}) == whole) << "line ends " << eol.size();
    }
    fs::remove_all(dir);
}

// Every fixture read forward is also cut into ranges at every place its
// reader allows (one range per entry where it can, or a few), read by eight
// workers through tiny blocks:
// the committed exports come out, debug rows and line counts included. SDL
// traces whose numbers start again are read in ranges too, each run found
// within one range.
TEST_F(GoldenExport, FixturesReadInRangesLoadAsCommitted) {
    struct Restore {
        ~Restore() { qv::app::SetStreaming({}); }
    } restore;
    const std::string kWhole = " Line numbers go back: reading the whole file\n";
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"sdl-cluster", 0}, {"sdl-generated", 0}, {"sdl-generated-restart", 0}, {"all-in-one-load", 0},
        {"append", 0},      {"folder-no-sip-no-mgcp", 0}, {"rivozur", 0}, {"expressway", 0},
        {"cusp-sip", 0},    {"sip-proxy-trace", 0}, {"sip-proxy-wire-log", 0}, {"cloud-conf-server-trace", 0},
        {"cloud-sbc-router", 0}};
    const uint64_t before = qv::app::RangeCountsSoFar().read;
    // Blocks of seven bytes, freed once let go: a range that read a line
    // after letting it go would show under the address checker.
    for (uint64_t rangeBytes : {uint64_t(1), uint64_t(2000)}) {
        qv::app::SetStreaming({0, 7, 1, false, rangeBytes});
        for (const Case& c : Cases()) {
            auto known = std::find_if(cases.begin(), cases.end(), [&](const auto& k) { return k.first == c.name; });
            if (known == cases.end()) continue;
            const Exports e = Load([&](App& app, HeadlessUi& ui) {
                app.SetLoadWorkers(8);
                c.load(app, ui);
            });
            const std::string what = c.name + ", ranges of " + std::to_string(rangeBytes) + " bytes";
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".list.txt")) == e.list) << what;
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".details.txt")) == e.details) << what;
            std::string state = e.state;
            size_t wholeRows = 0;
            for (size_t at; (at = state.find(kWhole)) != std::string::npos; ++wholeRows) {
                const size_t from = state.rfind('\n', at);
                state.erase(from == std::string::npos ? 0 : from + 1, at + kWhole.size() - (from + 1));
            }
            EXPECT_EQ(wholeRows, known->second) << what;
            EXPECT_TRUE(qvtest::ReadFileText(kGolden / (c.name + ".state.txt")) == state) << what;
        }
    }
    EXPECT_GT(qv::app::RangeCountsSoFar().read - before, 50u);  // the in-order traces went in ranges
}

// The generated SDL trace's calls repeated `copies` times, each copy's SDL
// numbers after the last one's (from the start again halfway through with
// `restart`), its lines ended by `eol`. `keepLine(line)` false drops a line.
std::string RepeatedSdl(size_t copies, bool restart, const std::string& eol,
                        const std::function<bool(std::string_view)>& keepLine = {}) {
    std::istringstream in(qvtest::ReadFileText(F("generated/sdl-generated.txt")));
    std::string header, line;
    std::getline(in, header);
    std::vector<std::string> body;
    while (std::getline(in, line)) body.push_back(line);
    std::string out = header + eol;
    for (size_t copy = 0; copy < copies; ++copy) {
        const size_t shift = (restart && copy >= copies / 2 ? copy - copies / 2 : copy) * 1000;
        for (std::string l : body) {
            if (keepLine && !keepLine(l)) continue;
            if (qv::cm::IsSdlNumberedLine(l)) {
                char number[16];
                std::snprintf(number, sizeof number, "%08zu", size_t(std::stoul(l.substr(0, 8))) + shift);
                l.replace(0, 8, number);
            }
            out += l + eol;
        }
    }
    return out;
}

// A big SDL trace cut into ranges, read by two workers or eight, gives what
// it gives read as one by one worker: plain, with CR LF line ends, cut inside its last line,
// with numbers that start again (each run begun within a range), compressed (read as
// one range), and with Q.931 records that take their direction and gateway
// from the record before them, across the cuts (read again at the merge).
// One form a test, so that ctest runs them side by side.
struct SdlRangesForm {
    std::string name;  // the file's
    std::function<std::string()> text;
    bool gzip = false;
    bool ranges = true;      // read in ranges
    bool readAgain = false;  // some range is read again at the merge
};

// Named by its file in ctest's list, which keeps the same name from run to run.
void PrintTo(const SdlRangesForm& form, std::ostream* out) { *out << form.name; }

std::vector<SdlRangesForm> SdlRangesForms() {
    auto noSecondHead = [](std::string_view l) {
        return l.find("Out Message -- H225SetupMsg") == std::string_view::npos &&
               l.find("IpAddr=1601010a") == std::string_view::npos;
    };
    return {
        {"plain.txt", [] { return RepeatedSdl(40, false, "\n"); }},
        {"crlf.txt", [] { return RepeatedSdl(40, false, "\r\n"); }},
        {"cut.txt",
         [] {
             std::string text = RepeatedSdl(40, false, "\n");
             text.resize(text.size() - 37);
             return text;
         }},
        {"restart.txt", [] { return RepeatedSdl(40, true, "\n"); }},
        {"frames.txt", [noSecondHead] { return RepeatedSdl(40, false, "\r\n", noSecondHead); }, false, true, true},
        {"packed.txt.gz", [] { return RepeatedSdl(40, false, "\n"); }, true, false},
    };
}

class SdlTraceInRanges : public ::testing::TestWithParam<SdlRangesForm> {
protected:
    void SetUp() override {
        qv::Clock::SetFixedYear(2021);
        qv::Clock::SetFixedNow(qv::ToMsec1904(2021, 6, 1, 12, 0, 0, 0));
    }
    void TearDown() override {
        qv::app::SetStreaming({});
        qv::Clock::SetFixedYear(std::nullopt);
        qv::Clock::SetFixedNow(std::nullopt);
        App::ResetForTesting();
    }
};

TEST_P(SdlTraceInRanges, LoadsAsInOneRange) {
    const SdlRangesForm& v = GetParam();
    const qvtest::TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string text = v.text();
    const fs::path file = dir.path() / v.name;
    if (v.gzip) {
        gzFile gz = gzopen(file.c_str(), "wb");
        gzwrite(gz, text.data(), unsigned(text.size()));
        gzclose(gz);
    } else {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    auto load = [&](uint64_t rangeBytes, int workers) {
        qv::app::SetStreaming({0, 4096, 4096, true, rangeBytes});
        const Exports e = Load([&](App& app, HeadlessUi&) {
            app.SetLoadWorkers(workers);
            app.ParseFiles({file}, true);
        });
        return e.list + e.details + e.state;
    };
    const std::string one = load(0, 1);
    EXPECT_GT(one.size(), 100000u);
    for (uint64_t rangeBytes : {uint64_t(1), uint64_t(5000), uint64_t(60000)}) {
        for (int workers : {2, 8}) {
            // A sample in the sanitizer builds: the bigger ranges once each, a
            // range per entry only where a range is read again at the merge.
            const bool sample = rangeBytes == 1 ? v.readAgain && workers == 8
                                                : workers == (rangeBytes == 5000 ? 2 : 8);
            if (qvtest::kSanitized && !sample) continue;
            const qv::app::RangeCounts before = qv::app::RangeCountsSoFar();
            const std::string what =
                "ranges of " + std::to_string(rangeBytes) + " bytes, " + std::to_string(workers) + " workers";
            EXPECT_TRUE(load(rangeBytes, workers) == one) << what;
            const qv::app::RangeCounts after = qv::app::RangeCountsSoFar();
            EXPECT_EQ(after.read - before.read > 1, v.ranges) << what;
            if (rangeBytes == 1) {
                EXPECT_EQ(after.readAgain > before.readAgain, v.readAgain) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, SdlTraceInRanges, ::testing::ValuesIn(SdlRangesForms()),
                         [](const ::testing::TestParamInfo<SdlRangesForm>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenExport, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace

}  // namespace golden_export_test
}  // namespace
