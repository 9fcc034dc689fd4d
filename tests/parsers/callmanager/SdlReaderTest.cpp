#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "SdlTestSupport.h"

namespace {
namespace sdl_reader_test {

using qv::LoadContext;
using qv::ReaderCall;
using qv::ReaderFn;

using namespace sdltest;

using qv::app::App;
using qv::app::HeadlessUi;
using qv::FileRef;
using qv::arrayIterator;
using qv::cm::ParseSdlTraceFile;
using qv::cm::ParseSdlTraceStream;
using qv::q931::Q931Message;
using qv::containsMessageType;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeQ931;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;
using qv::messagesToRead;

namespace {

// ---- the fixture trace ----------------------------------------------------------

TEST(SdlReader, FixtureTraceEndToEnd) {
    App& app = App::ResetForTesting();
    const std::string path = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";
    arrayIterator lines = arrayIterator::FromText(ReadFixture("sdl-cluster.txt"));
    qvtest::ReadInto(app, [&](LoadContext& ctx) { ParseSdlTraceFile(ctx, &lines, FileRef(path)); });

    struct Expect {
        int64_t type;
        int64_t line;
        std::string name, ip, tag;
        int64_t time;
    };
    // Pass 2 walks in SDL line-number order; the BYE numbered 5 at the end of
    // the file starts the numbers again: it is walked after the run before it.
    const std::vector<Expect> expected = {
        {kMsgTypeSip, 4, "INVITE", "10.1.1.20", "1,100,14,1.2", At(10, 0, 0, 101)},
        {kMsgTypeSip, 21, "INVITE", "10.1.1.21", "", At(10, 0, 1, 0)},
        {kMsgTypeSip, 36, "180 Ringing", "10.1.1.20", "1,100,14,7.1", At(10, 0, 1, 301)},
        {kMsgTypeQ931, 49, "SETUP", "10.1.1.20", "1,100,14,9.1", At(10, 0, 3, 2)},
        {kMsgTypeQ931, 53, "SETUP", "10.1.1.22", "", At(10, 0, 4, 1)},
        {kMsgTypeH245, 69, "terminalCapabilitySet", "notfound", "", At(10, 0, 6, 0)},
        {kMsgTypeSccp, 73, "DisplayText", "", "", At(10, 0, 6, 100)},
        {kMsgTypeMgcp, 74, "CreateConnection (CRCX)", "10.1.1.30", "", At(10, 0, 7, 0)},
        {kMsgTypeMgcp, 77, "200", "10.1.1.30", "", At(10, 0, 7, 50)},
        {kMsgTypeMgcp, 79, "200", "10.1.1.30", "", At(10, 0, 7, 60)},
        {kMsgTypeMgcpBackhaul, 81, "DL_ESTABLISH_IND", "10.1.1.40", "", At(10, 0, 8, 0)},
        {kMsgTypeMgcpBackhaul, 84, "DL_ESTABLISH_RSP", "10.2.3.4", "", At(10, 0, 8, 100)},
        {kMsgTypeSccp, 87, "OffHook", "10.1.1.50", "1,100,20,1.1", At(10, 0, 9, 1)},
        {kMsgTypeSccp, 88, "OnHook", "10.1.1.51", "", At(10, 0, 9, 100)},
        {kMsgTypeSccp, 89, "DisplayText", "", "", At(10, 0, 9, 200)},
        {kMsgTypeSccp, 90, "Keepalive", "10.1.1.50", "", At(10, 0, 9, 300)},
        {kMsgTypeSip, 95, "BYE", "10.1.1.21", "", At(10, 0, 11, 0)},
    };
    const auto msgs = All(*app.Working().msgList);
    ASSERT_EQ(msgs.size(), expected.size());
    for (size_t i = 0; i < msgs.size(); ++i) {
        const auto& m = msgs[i];
        const auto& e = expected[i];
        SCOPED_TRACE("message " + std::to_string(i + 1));
        EXPECT_EQ(m->getMsgType(), e.type);
        EXPECT_EQ(m->GetLineNumber(), e.line);
        EXPECT_EQ(m->GetMsgName(), e.name);
        EXPECT_EQ(m->GetIPAddress(), e.ip);
        EXPECT_EQ(m->GetCorrelationTag(), e.tag);
        EXPECT_EQ(m->GetEpochTimestamp(), e.time);
        // "UTC: -05:00": GMT is five hours later, and the offset is the file's own.
        EXPECT_EQ(m->GetEpochTimestampGMT() - m->GetEpochTimestamp(), 5 * 3600 * 1000);
        EXPECT_FALSE(m->usingGlobalGmtOffset);
        EXPECT_EQ(m->GetNodeId(), "10.1.1.10");  // "::ffff:" removed
        EXPECT_EQ(m->GetFileName(), "sdl-cluster.txt");
        EXPECT_EQ(m->GetSourceFilePath(), path);
    }

    // A dump split over two " ...contd ..." entries is one whole message.
    const std::string& joined = msgs[1]->GetMsgText();
    for (const char* part : {"From: <sip:1001@10.1.1.21>;tag=from110", "To: <sip:3000@10.1.1.10>",
                             "Call-ID: call-110@10.1.1.21", "CSeq: 7 INVITE"})
        EXPECT_NE(joined.find(part), std::string::npos) << part;
    EXPECT_EQ(joined.find("contd"), std::string::npos);

    // SCCP: correlation data names the phone; without it the entry's own text does.
    EXPECT_EQ(msgs[12]->GetDeviceName(), "SEP000000000050");
    EXPECT_EQ(msgs[13]->GetDeviceName(), "SEP000000000051");

    // Q.931 state and the H.225 side of the second record.
    auto h225call = qv::dynamic_pointer_cast<Q931Message>(msgs[4]);
    ASSERT_TRUE(h225call);
    EXPECT_EQ(h225call->GetProtocol(), "H225");
    EXPECT_EQ(msgs[3]->GetDirectionText(), "In");
    EXPECT_EQ(msgs[4]->GetDirectionText(), "Out");
    EXPECT_NE(h225call->GetUuieData().find("h323-message-body setup"), std::string::npos);
    EXPECT_EQ(h225call->GetH225ConferenceId(), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(app.Working().h245TransportToH225MessageMap->GetH225MessageGivenIpPort("10.1.1.22", "2000"), h225call);
    EXPECT_EQ(app.Working().h225ConfIdToCallRefMap->GetCallRefGivenH225ConfId("0102030405060708090A0B0C0D0E0F10"), 2);
    ASSERT_EQ(app.Working().h225msgList->GetNumMessages(), 1);
    auto dump = app.Working().h225msgList->GetMessageN(1);
    EXPECT_EQ(dump->GetLineNumber(), 53);  // the record's direction line
    EXPECT_EQ(dump->GetNodeId(), "10.1.1.10");
    EXPECT_EQ(dump->GetMsgText().rfind("{\r", 0), 0u);  // the start line is no part of the dump
    EXPECT_EQ(dump->GetMsgText().find("AppInfo"), std::string::npos);

    // The H.245 transport entry records its process; the "(H245Client session) "
    // entry without a process id records nothing.
    auto transport = app.Working().h245pidToTransportMap->GetH245TransportGivenPid("12");
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->ipAddr, "10.1.1.22");
    EXPECT_EQ(transport->port, "17000");

    // MGCP: the command was closed by the first response.
    EXPECT_EQ(app.Working().pendingMGCPTransactions->Size(), 0u);

    // One call: the marked line without a record adds none.
    EXPECT_EQ(app.Working().parseCallList->GetNumCalls(), 1);

    // Aliases: the header's host, then the SIPSPISignal devices. No alias for an
    // empty address or a "*" device; 104.002 takes its signal's first line.
    const std::vector<std::pair<std::string, std::string>> aliases = {
        {"10.1.1.10", "cucm1"}, {"10.1.1.21", "SIPTrunkA"}, {"10.1.1.22", "PhoneNew"},
        {"10.1.1.24", "PhoneFromFirstLine"}};
    EXPECT_EQ(Aliases(app), aliases);

    const containsMessageType& found = *app.Working().messageTypesFound;
    EXPECT_TRUE(found.containsSIPMessage && found.containsQ931Message && found.containsSkinnyMessage &&
                found.containsMGCPMessage && found.containsMGCPBHMessage && found.containsH245Message);
    EXPECT_EQ(app.Working().linesProcessed, 103);  // every line after the header, the final empty one too

    const auto& rows = static_cast<HeadlessUi&>(app.Ui()).debugRows;
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> suffixes = {" Starting File", " Pre-Processing SDL Trace Lines",
                                               " Resetting Search Position", " Starting Parsing"};
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(rows[i].ends_with(suffixes[i])) << rows[i];
}

TEST(SdlReader, ProtocolChoice) {
    const std::string trace = ReadFixture("sdl-cluster.txt");
    struct Case {
        const char* what;
        messagesToRead read;
        std::vector<int64_t> types;  // message types in list order
    };
    auto only = [](bool messagesToRead::*flag) {
        messagesToRead r;
        r.*flag = true;
        return r;
    };
    const std::vector<Case> cases = {
        {"none", messagesToRead(), {}},
        {"SIP", only(&messagesToRead::SIP), {5, 5, 5, 5}},
        {"q931", only(&messagesToRead::q931), {1, 1}},
        {"sccp", only(&messagesToRead::sccp), {2, 2, 2, 2, 2}},
        {"MGCP", only(&messagesToRead::MGCP), {4, 4, 4}},
        {"MGCPBH", only(&messagesToRead::MGCPBH), {3, 3}},
        {"H245", only(&messagesToRead::H245), {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        App& app = Parse(trace, c.read);
        std::vector<int64_t> types;
        for (auto& m : All(*app.Working().msgList)) types.push_back(m->getMsgType());
        EXPECT_EQ(types, c.types);
        // Read whatever the choice: CDR lines, H.245 transport addresses, aliases.
        EXPECT_EQ(app.Working().parseCallList->GetNumCalls(), 1);
        EXPECT_TRUE(app.Working().h245pidToTransportMap->GetH245TransportGivenPid("12"));
        EXPECT_EQ(Aliases(app).size(), 4u);
        EXPECT_EQ(app.Working().h225msgList->GetNumMessages(), c.read.q931 ? 1 : 0);
    }
}

TEST(SdlReader, RegisteredForCodeThree) {
    App& app = App::ResetForTesting();
    ReaderFn fn = qv::app::ReaderFor(3);
    ASSERT_NE(fn, nullptr);
    arrayIterator lines = arrayIterator::FromText(ReadFixture("sdl-cluster.txt"));
    ReaderCall call;
    qvtest::ReadInto(app, [&](LoadContext& ctx) { fn(ctx, &lines, FileRef("x.txt"), call); });
    EXPECT_EQ(app.Working().msgList->GetNumMessages(), 17);
}

// ---- header -----------------------------------------------------------------------

TEST(SdlHeader, Entries) {
    const std::string base = "00000000.000 |09:59:59.999 |FileHead |";
    struct Case {
        std::string fields3;
        bool usable;
        std::string host, name, date, version;
        int64_t offset;
        bool global;
    };
    const std::string six = "Date: 2014/11/11, UTC: +01:00, A: a, B: b, HostName: n, HostIPAddress: 1.2.3.4";
    const std::vector<Case> cases = {
        {"Date: 2014/11/11, UTC: +05:30, a: 1, b: 2, c: 3, HostName: cm, HostIPAddress: ::ffff:10.0.0.1", true,
         "10.0.0.1", "cm", "11/11/2014", "9.0", 5 * 3600 + 30 * 60, false},
        {"Date: 2014/11/11, a: 1, b: 2, c: 3, d: 4, HostName: cm, AppVersion: CUCM Install=11.5.1.1 x", true, "",
         "", "11/11/2014", "11.5", -(2 * 3600 + 15 * 60), true},
        {"Date: 2014/11/11, a: 1, b: 2, c: 3, d: 4, e: 5, AppVersion: 9.1.2", true, "", "", "11/11/2014", "",
         -(2 * 3600 + 15 * 60), true},
        {"Date: 2014/11/11, a: 1, b: 2, c: 3, d: 4, e: 5, AppVersion: CUCM Install=12", true, "", "", "11/11/2014",
         "1", -(2 * 3600 + 15 * 60), true},
        {"UTC: 00:00, a: 1, b: 2, c: 3, d: 4, e: 5, HostIPAddress: 10.0.0.2", true, "10.0.0.2", "", "/", "9.0", 0,
         false},
        {six, false, "", "", "", "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields3);
        auto h = qv::cm::ReadSdlHeader(base + c.fields3, "-02", "15");
        EXPECT_EQ(h.usable, c.usable);
        EXPECT_EQ(h.hostAddress, c.host);
        EXPECT_EQ(h.hostName, c.name);
        EXPECT_EQ(h.dateText, c.date);
        EXPECT_EQ(h.cdrVersion, c.version);
        EXPECT_EQ(h.gmtOffset, c.offset);
        EXPECT_EQ(h.useGlobal, c.global);
    }
    EXPECT_FALSE(qv::cm::ReadSdlHeader("a plain first line", "00", "00").usable);
}

TEST(SdlHeader, AliasNeedsBothHostAddressAndName) {
    const std::string head = "00000000.000 |t |FileHead |Date: 2014/11/11, UTC: 00:00, a: 1, b: 2, c: 3";
    struct Case {
        std::string tail;
        std::vector<std::pair<std::string, std::string>> aliases;
    };
    const std::vector<Case> cases = {
        {", HostName: cm, HostIPAddress: 10.0.0.1", {{"10.0.0.1", "cm"}}},
        {", HostName: cm, Other: 1", {}},
        {", HostName: , HostIPAddress: 10.0.0.1", {}},
        {", HostName: cm, HostIPAddress: ", {}},
    };
    for (const auto& c : cases) {
        App& app = Parse(head + c.tail + "\n");
        EXPECT_EQ(Aliases(app), c.aliases) << c.tail;
    }
}

// ---- frame ------------------------------------------------------------------------

TEST(SdlReader, FrameEdges) {
    // Without lines: the four log rows and nothing else.
    App& app = App::ResetForTesting();
    qvtest::ReadInto(app, [&](LoadContext& ctx) { ParseSdlTraceFile(ctx, nullptr, FileRef("none.txt")); });
    EXPECT_EQ(static_cast<HeadlessUi&>(app.Ui()).debugRows.size(), 4u);
    EXPECT_EQ(app.Working().msgList->GetNumMessages(), 0);

    // A numbered first line is only the header candidate; a file without a usable
    // header still reads, with an empty date and no node id from the reader.
    const std::string trace =
        "00000001.000 |10:00:00.000 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: 10.1.1.30\n"
        "stray continuation of the header line\n"
        "00000002.000 |10:00:00.100 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: 10.1.1.31\n"
        "RQNT 7 aaln/1@gw MGCP 0.1\n"
        "00000003.000 |10:00:00.200\n"
        "00000004.000 |10:00:00.300 |Other    |MGCPHandler send msg SUCCESSFULLY to: 10.1.1.32\n";
    App& a2 = Parse(trace);
    auto msgs = All(*a2.Working().msgList);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]->GetLineNumber(), 3);
    EXPECT_EQ(msgs[0]->GetIPAddress(), "10.1.1.31");
    EXPECT_EQ(msgs[0]->GetNodeId(), "");
    EXPECT_EQ(msgs[0]->GetTimestamp(), " 10:00:00.100");
    EXPECT_EQ(a2.Working().linesProcessed, 6);
}

// Read forward through a small window, a trace gives what it gives read whole,
// under every kind of line end, with lines cut by the window, continuation
// lines and a last line without a line end, also where its numbers start
// again; a number written late (lower than the one before it, above where
// its run began) makes the forward reading give up (the file is then read
// whole, the late line filed in its place).
TEST(SdlReader, ReadForwardGivesWhatReadingWholeGives) {
    const std::string mgcp =
        "00000001.000 |10:00:00.000 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: 10.1.1.31\n"
        "RQNT 7 aaln/1@gw MGCP 0.1\nX: 1\n";
    const std::string sip =
        "00000010.000 |10:00:00.100 |AppInfo  |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from 10.0.0.9 "
        "on port 5060 index 1 with 100 bytes:\n[1,NET]\nOPTIONS sip:a@10.0.0.1 SIP/2.0\nVia: SIP/2.0/TCP 10.0.0.9\n"
        "00000010.001 |10:00:00.100 |AppInfo  | ...contd ...\nCall-ID: c1\nCSeq: 1 OPTIONS\n"
        "00000010.002 |10:00:00.100 |AppInfo  | ...contd ...\n";
    const std::string signal =
        "00000011.000 |10:00:00.200 |SdlSig   |SIPSPISignal  |wait |SIPD(1) |SIPHandler(1) |1,100,14,1.3^10.1.2.21^Trunk2 |*\n";
    const std::string lastEntry =
        "00000012.000 |10:00:00.300 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: 10.1.1.32\nNTFY 9 aaln/1@gw MGCP 0.1";
    // n MGCP entries, three to an SDL number, some with a third line.
    auto entries = [](int n) {
        std::string t;
        for (int i = 1; i <= n; ++i) {
            char num[16];
            std::snprintf(num, sizeof num, "%08d", 100 + i / 3);
            t += std::string(num) + "." + std::to_string(100 + i % 3) +
                 " |10:00:00.000 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: 10.1.1." + std::to_string(i % 250) +
                 "\nRQNT " + std::to_string(i) + " aaln/1@gw MGCP 0.1\n";
            if (i % 4 == 0) t += "X: " + std::to_string(i) + "\n";
        }
        return t;
    };
    struct Case {
        const char* what;
        std::string text;
        bool forward;  // read forward to the end
    };
    const std::vector<Case> cases = {
        {"continuation lines, a last one without a line end", kHeader + mgcp + sip + signal + lastEntry, true},
        {"a numbered line last, without a line end", kHeader + mgcp + sip + signal +
                                                          "00000013.000 |10:00:00.400 |AppInfo  |MGCPHandler send msg "
                                                          "SUCCESSFULLY to: 10.1.1.33",
         true},
        {"a line end last", kHeader + sip + lastEntry + "\n", true},
        {"numbers starting again", kHeader + sip + mgcp + lastEntry, true},
        {"a number written late", kHeader + mgcp + sip + lastEntry + "\n" + signal, false},
        {"no header, nothing numbered", "free text\nmore\n", true},
        {"hundreds of entries, read ahead in several steps",
         kHeader + entries(700) +
             "00000400.000 |10:00:00.300 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: 10.1.1.32\n"
             "NTFY 9 aaln/1@gw MGCP 0.1",
         true},
        // More lines than the list keeps at once: those walked past are let
        // go, and the lines kept move, while the walk goes on.
        {"thousands of entries", kHeader + entries(9000), true},
    };
    auto Described = [](App& app) {
        std::vector<std::string> out;
        for (const auto& m : All(*app.Working().msgList))
            out.push_back(std::to_string(m->getMsgType()) + "@" + std::to_string(m->GetLineNumber()) + " " +
                          m->GetMsgName() + " " + m->GetIPAddress() + " " + m->GetCorrelationTag() + "\n" +
                          m->GetMsgText());
        return out;
    };
    auto withEnds = [](std::string text, const std::string& end) {
        std::string out;
        for (char c : text) out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    // Other test processes may run this test at the same time.
    const std::string path = ::testing::TempDir() + "qv-sdl-forward-" + std::to_string(::getpid()) + ".txt";
    for (const auto& c : cases)
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(c.what) + ", line end " + std::to_string(end.size()) + (end == "\r" ? " CR" : ""));
            const std::string text = withEnds(c.text, end);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            App& whole = Parse(text, AllProtocols(), path);
            const std::vector<std::string> expected = Described(whole);
            const int64_t wholeLines = whole.Working().linesProcessed;
            if (c.text.find("AppInfo") != std::string::npos) {
                ASSERT_FALSE(expected.empty());
            }
            for (size_t block : {size_t(7), size_t(64), size_t(1) << 20}) {
                SCOPED_TRACE("block " + std::to_string(block));
                App& app = App::ResetForTesting();
                bool done = false;
                qvtest::ReadInto(app, AllProtocols(),
                                 [&](LoadContext& ctx) { done = ParseSdlTraceStream(ctx, FileRef(path), block); });
                EXPECT_EQ(done, c.forward);
                if (!done) continue;
                EXPECT_EQ(Described(app), expected);
                EXPECT_EQ(app.Working().linesProcessed, wholeLines);
            }
        }
    std::remove(path.c_str());
}

// Rolled-over traces joined in one file number their lines from low again (a
// second trace, its header line and all, then a run within it numbered from
// 100 once more): each run is filed and walked on its own, so entries of two
// runs never meet under one number. Every message keeps its own line, its
// own signal's correlation data and its own Q.931 record, read whole or
// forward. A number written late within a run is filed in its place in that
// run, as before (read forward, the file is then read whole).
TEST(SdlReader, RunsOfNumbersAreReadOneAfterTheOther) {
    const std::string trace = ReadFixture("sdl-rollovers.txt");
    const std::string lateLine = "00000175.000 |10:00:08.000 |AppInfo  |StationD: 0000121 DisplayText text='late'\n";
    const size_t lateAt = trace.find("00000200.000 |10:");
    ASSERT_NE(lateAt, std::string::npos);
    std::string late = trace;
    late.insert(lateAt, lateLine);
    // type@line name ip tag, in the order read.
    const std::vector<std::string> runs = {
        "5@3 INVITE 10.1.1.20 1,100,14,1.2",  "5@14 INVITE 10.1.1.21 ",
        "1@25 SETUP 10.1.1.20 1,100,14,1.9",  "6@28 terminalCapabilitySet notfound ",
        "4@32 CreateConnection (CRCX) 10.1.1.30 ", "2@36 OffHook 10.1.1.50 1,100,20,1.1",
        "5@39 INVITE 10.1.2.20 1,100,14,2.2",  "5@50 INVITE 10.1.2.21 ",
        "1@61 SETUP 10.1.2.22 1,100,14,2.9",  "6@75 terminalCapabilitySet notfound ",
        "4@79 CreateConnection (CRCX) 10.1.2.30 ", "2@83 OffHook 10.1.2.50 1,100,20,2.1",
        "5@84 BYE 10.1.2.21 ",                 "4@93 200 10.1.2.30 "};
    // The late entry is walked between the H.245 dump (170) and the MGCP
    // entry (180); every line after it is one further down.
    const std::vector<std::string> withLate = {
        "5@3 INVITE 10.1.1.20 1,100,14,1.2",  "5@14 INVITE 10.1.1.21 ",
        "1@25 SETUP 10.1.1.20 1,100,14,1.9",  "6@28 terminalCapabilitySet notfound ",
        "2@35 DisplayText  ",                 "4@32 CreateConnection (CRCX) 10.1.1.30 ",
        "2@37 OffHook 10.1.1.50 1,100,20,1.1", "5@40 INVITE 10.1.2.20 1,100,14,2.2",
        "5@51 INVITE 10.1.2.21 ",              "1@62 SETUP 10.1.2.22 1,100,14,2.9",
        "6@76 terminalCapabilitySet notfound ", "4@80 CreateConnection (CRCX) 10.1.2.30 ",
        "2@84 OffHook 10.1.2.50 1,100,20,2.1", "5@85 BYE 10.1.2.21 ",
        "4@94 200 10.1.2.30 "};
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> expected;
        std::string note;
        bool forward;
    };
    const std::vector<Case> cases = {
        {"runs", trace, runs, "restarts its line numbers at line 38 (and 1 more place)", true},
        {"runs and a late line", late, withLate, "restarts its line numbers at line 39 (and 1 more place)", false},
    };
    auto described = [](App& app) {
        std::vector<std::string> out;
        for (const auto& m : All(*app.Working().msgList))
            out.push_back(std::to_string(m->getMsgType()) + "@" + std::to_string(m->GetLineNumber()) + " " +
                          m->GetMsgName() + " " + m->GetIPAddress() + " " + m->GetCorrelationTag());
        return out;
    };
    const std::string path = ::testing::TempDir() + "qv-sdl-runs-" + std::to_string(::getpid()) + ".txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const std::string note = qv::FileName(FileRef(path)) + " " + c.note +
                                 "; each run of rising numbers was read on its own.";
        App& whole = Parse(c.text, AllProtocols(), path);
        EXPECT_EQ(described(whole), c.expected);
        EXPECT_EQ(static_cast<HeadlessUi&>(whole.Ui()).messages, std::vector<std::string>{note});
        // The second trace's Q.931 record is its own: its H.225 dump, its address.
        ASSERT_EQ(whole.Working().h225msgList->GetNumMessages(), 1);
        EXPECT_EQ(whole.Working().h225msgList->GetMessageN(1)->GetLineNumber(), c.forward ? 61 : 62);
        EXPECT_TRUE(whole.Working().h245TransportToH225MessageMap->GetH225MessageGivenIpPort("10.1.2.22", "2000"));
        // Each trace's signal names its own trunk.
        const std::vector<std::pair<std::string, std::string>> aliases = {
            {"10.1.1.10", "cucm1"}, {"10.1.1.21", "Trunk1"}, {"10.1.2.21", "Trunk2"}};
        EXPECT_EQ(Aliases(whole), aliases);
        // The response of the third run closes the command of the second.
        EXPECT_EQ(whole.Working().pendingMGCPTransactions->Size(), 1u);
        // The reset below replaces the application `whole` refers to.
        const auto wholeLines = whole.Working().linesProcessed;
        for (size_t block : {size_t(7), size_t(1) << 20}) {
            SCOPED_TRACE("block " + std::to_string(block));
            App& app = App::ResetForTesting();
            bool done = false;
            qvtest::ReadInto(app, AllProtocols(),
                             [&](LoadContext& ctx) { done = ParseSdlTraceStream(ctx, FileRef(path), block); });
            EXPECT_EQ(done, c.forward);
            if (!done) continue;
            EXPECT_EQ(described(app), c.expected);
            EXPECT_EQ(static_cast<HeadlessUi&>(app.Ui()).messages, std::vector<std::string>{note});
            EXPECT_EQ(app.Working().linesProcessed, wholeLines);
        }
    }
    std::remove(path.c_str());
}

// ---- SIP continuations ---------------------------------------------------------------

TEST(SdlReader, SipContinuations) {
    const std::string dump =
        "00000010.000 |10:00:00.000 |AppInfo  |SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from 10.0.0.9 "
        "on port 5060 index 1 with 100 bytes:\n[1,NET]\nOPTIONS sip:a@10.0.0.1 SIP/2.0\nVia: SIP/2.0/TCP 10.0.0.9\n";
    struct Case {
        const char* what;
        std::string next;
        bool joined;
    };
    const std::vector<Case> cases = {
        {"exact field", "00000010.001 |10:00:00.000 |AppInfo  | ...contd ...\nCall-ID: c1\n", true},
        {"missing leading blank", "00000010.001 |10:00:00.000 |AppInfo  |...contd ...\nCall-ID: c1\n", false},
        {"extra trailing blank", "00000010.001 |10:00:00.000 |AppInfo  | ...contd ... \nCall-ID: c1\n", false},
        {"three fields", "00000010.001 |10:00:00.000 | ...contd ...\nCall-ID: c1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messagesToRead sipOnly;
        sipOnly.SIP = true;
        App& app = Parse(kHeader + dump + c.next, sipOnly);
        auto msgs = All(*app.Working().msgList);
        ASSERT_EQ(msgs.size(), 1u);
        const std::string& text = msgs[0]->GetMsgText();
        EXPECT_EQ(text.find("Call-ID: c1") != std::string::npos, c.joined);
        EXPECT_EQ(text.find("contd"), std::string::npos);
    }

    // Three continuations in a row: every one is joined, each after the
    // trailing white space of the text so far and one line end.
    const std::string chain = dump + "00000010.001 |t |AppInfo  | ...contd ...\nFrom: <sip:b@x>;tag=1   \n" +
                              "00000010.002 |t |AppInfo  | ...contd ...\n" +  // nothing but its numbered line
                              "00000010.003 |t |AppInfo  | ...contd ...\nCall-ID: c3\nCSeq: 1 OPTIONS\n" +
                              "00000011.000 |10:00:00.500 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: 10.0.0.5\n"
                              "NTFY 9 aaln/1@gw MGCP 0.1\n";
    App& app = Parse(kHeader + chain);
    auto msgs = All(*app.Working().msgList);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0]->GetMsgName(), "OPTIONS");
    EXPECT_EQ(msgs[0]->GetLineNumber(), 2);
    const std::string& text = msgs[0]->GetMsgText();
    EXPECT_NE(text.find("From: <sip:b@x>;tag=1\nCall-ID: c3\nCSeq: 1 OPTIONS"), std::string::npos) << text;
    EXPECT_EQ(msgs[1]->getMsgType(), kMsgTypeMgcp);  // the entry after the chain is dispatched

    // With SIP off, an entry with both markers is a CDR line.
    messagesToRead none;
    const std::string both =
        "00000020.000 |10:00:00.000 |AppInfo  |Incoming SIP TCP message EnvProcessCdr::outputCdrData: CDR data "
        "(1)-1,1,1,16777217,1415718000\n";
    EXPECT_EQ(Parse(kHeader + both, none).Working().parseCallList->GetNumCalls(), 1);
    EXPECT_EQ(Parse(kHeader + both).Working().parseCallList->GetNumCalls(), 0);
}

}  // namespace

}  // namespace sdl_reader_test
}  // namespace
