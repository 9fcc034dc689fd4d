// The SDI reader on two whole traces holding every kind of entry: the older
// form without header line and the form with a " HDR|" header line. Both hold
// the same entries, so one table of expected messages serves both; the header
// form is one line longer and takes its node id from the header.
#include <gtest/gtest.h>

#include "SdiTestSupport.h"
#include "app/FileKinds.h"
#include "app/ParserDispatch.h"
#include "app/UiHost.h"
#include "app/passes/H225MatchPass.h"
#include "base/CivilTime.h"
#include "cdr/record/CdrDataStruct.h"
#include "decoders/q931/Q931Message.h"
#include "text/Text.h"

namespace {
namespace sdi_reader_test {

using qv::LoadContext;
using qv::ReaderCall;
using qv::ReaderFn;

using namespace sditest;

using qv::app::App;
using qv::app::HeadlessUi;
using qv::FileRef;
using qv::arrayIterator;
using qv::H225ConferenceIdToCallRefMap;
using qv::H245IpPortH225MessageMap;
using qv::q931::Q931Message;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeQ931;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;
using qv::messagesToRead;

namespace {

struct Expected {
    int64_t type;
    int64_t line;      // in the older form
    const char* time;  // display time
    const char* name;
    const char* ip;
    const char* dir;  // nullptr: not checked
};

// In file order. Lines 5 and 6 (DEBUG / SIPStationD) make nothing; 14, 38, 55,
// 74 show that unterminated MGCP, SIP and H.245 entries and an H.225 start line
// without dump stop at the next entry; 65 is a frame set aside inside an H.225
// dump and keeps its own line.
const std::vector<Expected> kMain = {
    {kMsgTypeSccp, 2, "02/15/2005 10:00:01.000", "OffHook", "10.3.3.3", "In"},
    {kMsgTypeSccp, 3, "02/15/2005 10:00:01.010", "Keepalive", "10.3.3.3", "In"},
    {kMsgTypeSccp, 4, "02/15/2005 10:00:01.020", "DisplayText", "", "Out"},
    {kMsgTypeMgcp, 7, "02/15/2005 10:00:02.000", "CreateConnection (CRCX)", "10.4.4.4", nullptr},
    {kMsgTypeMgcp, 12, "02/15/2005 10:00:02.010", "200", "10.4.4.4", nullptr},
    {kMsgTypeSccp, 14, "02/15/2005 10:00:02.020", "ClearDisplay", "", "Out"},
    {kMsgTypeMgcpBackhaul, 15, "02/15/2005 10:00:03.000", "DL_DATA_IND", "10.5.5.5", nullptr},
    {kMsgTypeMgcpBackhaul, 17, "02/15/2005 10:00:03.100", "DL_DATA_REQ", "", nullptr},
    {kMsgTypeSip, 19, "02/15/2005 10:00:04.000", "INVITE", "10.6.6.6", "In"},
    {kMsgTypeSip, 29, "02/15/2005 10:00:04.100", "100 Trying", "10.6.6.6", "Out"},
    {kMsgTypeSip, 34, "02/15/2005 10:00:04.200", "180 Ringing", "10.6.6.6", "Out"},
    {kMsgTypeSccp, 38, "02/15/2005 10:00:04.300", "SetRinger", "", "Out"},
    {kMsgTypeH245, 44, "02/15/2005 10:00:06.000", "terminalCapabilitySet", "notfound", "Out"},
    {kMsgTypeH245, 49, "02/15/2005 10:00:06.100", "terminalCapabilitySetAck", "notfound", "In"},
    {kMsgTypeH245, 53, "02/15/2005 10:00:06.200", "endSessionCommand", "notfound", "In"},
    {kMsgTypeSccp, 55, "02/15/2005 10:00:06.300", "ClearPromptStatus", "", "Out"},
    {kMsgTypeQ931, 56, "02/15/2005 10:00:07.000", "SETUP", "0.0.0.0", "Out"},
    {kMsgTypeQ931, 59, "02/15/2005 10:00:07.120", "SETUP", "10.9.9.9", "Out"},
    {kMsgTypeQ931, 65, "02/15/2005 10:00:08.001", "SETUP", "10.9.9.9", "In"},
    {kMsgTypeSccp, 74, "02/15/2005 10:00:08.501", "StopTone", "", "Out"},
};

struct TraceForm {
    const char* file;
    int64_t kind;
    int64_t lineOffset;
    const char* nodeId;
    int64_t lines;  // lines of the file, the empty one after the last line end included
};

// Named in ctest's list by its file: printed as bytes, its pointers made the
// name another in every run.
void PrintTo(const TraceForm& form, std::ostream* out) { *out << form.file; }

class SdiTraceTest : public ::testing::TestWithParam<TraceForm> {};

TEST_P(SdiTraceTest, ReadsEveryEntryInOrderWithItsLineTimeNodeAndAddress) {
    const TraceForm& f = GetParam();
    App& app = FreshApp();
    app.Working().linesProcessed = 1000;  // a count carried from earlier files grows on
    ParseFixture(app, f.file, messagesToRead::All());

    auto msgs = All(*app.Working().msgList);
    ASSERT_EQ(msgs.size(), kMain.size());
    for (size_t i = 0; i < kMain.size(); ++i) {
        const Expected& e = kMain[i];
        const auto& m = msgs[i];
        SCOPED_TRACE("message " + std::to_string(i) + " expected at line " + std::to_string(e.line));
        EXPECT_EQ(m->getMsgType(), e.type);
        EXPECT_EQ(m->GetLineNumber(), e.line + f.lineOffset);
        EXPECT_EQ(qv::FormatDisplayTime(m->GetEpochTimestamp()), e.time);
        EXPECT_EQ(m->GetMsgName(), e.name);
        EXPECT_EQ(m->GetIPAddress(), e.ip);
        if (e.dir) {
            EXPECT_EQ(m->GetDirectionText(), e.dir);
        }
        EXPECT_EQ(m->GetNodeId(), f.nodeId);
        EXPECT_EQ(m->GetFileName(), f.file);
        EXPECT_EQ(m->GetSourceFilePath(), FixturePath(f.file).string());
    }

    // Per-protocol counts and flags.
    std::map<int64_t, int> count;
    for (auto& m : msgs) ++count[m->getMsgType()];
    EXPECT_EQ(count[kMsgTypeSccp], 7);
    EXPECT_EQ(count[kMsgTypeMgcp], 2);
    EXPECT_EQ(count[kMsgTypeMgcpBackhaul], 2);
    EXPECT_EQ(count[kMsgTypeSip], 3);
    EXPECT_EQ(count[kMsgTypeH245], 3);
    EXPECT_EQ(count[kMsgTypeQ931], 3);
    const auto& found = *app.Working().messageTypesFound;
    EXPECT_TRUE(found.containsSkinnyMessage && found.containsMGCPMessage && found.containsMGCPBHMessage &&
                found.containsSIPMessage && found.containsH245Message && found.containsQ931Message);

    // The command's transaction was closed by its response.
    EXPECT_EQ(app.Working().pendingMGCPTransactions->Size(), 0u);

    // H.225 dumps: only the two that have a dump; the start lines at 73 and 86 have none.
    auto dumps = All(*app.Working().h225msgList);
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0]->GetLineNumber(), 60 + f.lineOffset);
    EXPECT_EQ(qv::FormatDisplayTime(dumps[0]->GetEpochTimestamp()), "02/15/2005 10:00:08.001");
    EXPECT_EQ(dumps[0]->GetMsgName(), "setup");
    EXPECT_EQ(dumps[0]->GetNodeId(), f.nodeId);
    EXPECT_EQ(dumps[0]->GetMsgText(),
              "{\n\n  h323-uu-pdu\n  {\n    h323-message-body setup :\n    {\n"
              "      conferenceID '00112233445566778899AABBCCDDEEFF'H,\n"
              "      h245Address ipAddress : { ip '0A0A0A0B'H, port 1720 }\n    }\n  }\n}");
    EXPECT_EQ(dumps[1]->GetLineNumber(), 77 + f.lineOffset);
    EXPECT_EQ(qv::FormatDisplayTime(dumps[1]->GetEpochTimestamp()), "02/15/2005 10:00:09.000");
    EXPECT_EQ(dumps[1]->GetMsgName(), "connect");
    // The entry written 1 ms later carries the dump on; its further lines keep their line ends.
    EXPECT_EQ(dumps[1]->GetMsgText(),
              "{\n\n  h323-uu-pdu\n  {\n    h323-message-body connect : {      protocolIdentifier { 0 0 8 2250 0 4 }\n"
              "      destinationInfo\n    }\n  }");

    // One call: the second CDR line holds no record.
    ASSERT_EQ(app.Working().parseCallList->GetNumCalls(), 1);
    EXPECT_EQ(app.Working().parseCallList->GetCallN(1)->rawString(), "1,2,34567,1,16777226");

    // H.245 transport addresses: written, hex and fast start (pid 14's marker in lower case).
    auto& map = *app.Working().h245pidToTransportMap;
    ASSERT_EQ(map.h245PidToIpPortList.Keys(), (std::vector<std::string>{"12", "14", "13"}));
    const std::vector<std::pair<std::string, std::string>> addr = {
        {"10.7.7.7", "17002"}, {"10.7.7.8", "17006"}, {"10.8.8.8", "17004"}};
    for (size_t i = 0; i < addr.size(); ++i) {
        auto t = map.GetH245TransportGivenPid(map.h245PidToIpPortList.Keys()[i]);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->ipAddr, addr[i].first);
        EXPECT_EQ(t->port, addr[i].second);
    }

    // Every line counted once, deferred ones included.
    EXPECT_EQ(app.Working().linesProcessed, 1000 + f.lines);
    auto& rows = static_cast<HeadlessUi&>(app.Ui()).debugRows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(qv::text::EndsWith(rows[0], " Start Reading Messages"));
    EXPECT_TRUE(qv::text::EndsWith(rows[1], " Done Parsing"));
}

TEST_P(SdiTraceTest, MessageTextsKeepPrefixMarkerAndGatheredLines) {
    const TraceForm& f = GetParam();
    App& app = FreshApp();
    const qv::Q931FrameState frame = ParseFixture(app, f.file, messagesToRead::All());
    auto msgs = All(*app.Working().msgList);
    ASSERT_EQ(msgs.size(), kMain.size());
    // Both forms give "date time" then " CCM|" (older form, as read) or " |" (header
    // prefix, a blank and the line).
    auto lead = [&](const char* time) { return std::string("02/15/2005 ") + time + (f.lineOffset ? " |" : " CCM|"); };
    // MGCP: the closing "|" line belongs to no text; the unterminated response stops before line 14.
    EXPECT_EQ(msgs[3]->GetMsgText(), lead("10:00:02.000") +
                                         "MGCPHandler send msg SUCCESSFULLY to: 10.4.4.4\n"
                                         "CRCX 1001 aaln/1@gw1.example.com MGCP 0.1\nC: A0000001\nM: recvonly");
    EXPECT_EQ(msgs[4]->GetMsgText(),
              lead("10:00:02.010") + "MGCPHandler received msg from: 10.4.4.4\n200 1001 OK");
    // H.245: braces counted one by one close the first dump on its own entry; the second
    // runs on into the entry written right after it, joined without a line break.
    EXPECT_TRUE(qv::text::EndsWith(msgs[12]->GetMsgText(), "\n    maximumAudioDelayJitter 60 } }"));
    EXPECT_TRUE(qv::text::EndsWith(msgs[13]->GetMsgText(), "{\n  sequenceNumber 15\n }"));
    EXPECT_TRUE(qv::text::EndsWith(msgs[14]->GetMsgText(), "disconnect : NULL\n  unterminated"));
    // SIP: the unterminated dump stops before the next entry.
    EXPECT_TRUE(qv::text::Contains(msgs[10]->GetMsgText(), "CSeq: 101 INVITE"));
    EXPECT_FALSE(qv::text::Contains(msgs[10]->GetMsgText(), "SetRinger"));
    // SCCP text: the line as read behind the header prefix.
    EXPECT_EQ(msgs[0]->GetMsgText().rfind(lead("10:00:01.000") + "StationInit: ", 0), 0u);
    // Q.931 frame text: cut before the second "|".
    EXPECT_EQ(frame.isdnData, lead("10:00:08.001") + "IsdnMsgData= 08 02 80 03 05 04 03 80 90 a2");
}

INSTANTIATE_TEST_SUITE_P(BothForms, SdiTraceTest,
                         ::testing::Values(TraceForm{"sdi-pre8.txt", 1, 0, "10.10.10.1", 89},
                                           TraceForm{"sdi-8x.txt", 2, 1, "node7", 90}),
                         [](const auto& info) { return info.param.kind == 1 ? std::string("Pre8") : "WithHeader"; });

TEST(SdiTrace, DispatchTableReadsBothSdiKindsWithThisReader) {
    for (int64_t kind : {1, 2}) {
        ReaderFn fn = qv::app::ReaderFor(kind);
        ASSERT_NE(fn, nullptr);
        App& app = FreshApp();
        FileRef p = FixturePath(kind == 1 ? "sdi-pre8.txt" : "sdi-8x.txt");
        arrayIterator lines = arrayIterator::FromText(qvtest::ReadFileText(p));
        ReaderCall call;
        qvtest::ReadInto(app, [&](LoadContext& ctx) { fn(ctx, &lines, p, call); });
        EXPECT_EQ(app.Working().msgList->GetNumMessages(), int64_t(kMain.size()));
    }
}

TEST(SdiTrace, FileKindsRecogniseTheFixtures) {
    // The first line that yields a code decides: a marker line, or the " HDR|" line.
    for (auto [file, kind] : {std::pair{"sdi-pre8.txt", 1}, std::pair{"sdi-8x.txt", 2}}) {
        std::string text = qvtest::ReadFileText(FixturePath(file));
        int64_t code = 0;
        for (std::string_view line : qv::text::Split(text, '\n'))
            if ((code = qv::app::ScanLineKind(line).Code()) != 0) break;
        EXPECT_EQ(code, kind) << file;
    }
}

TEST(SdiTrace, H225DumpPairsWithItsQ931FrameAfterTheLastFile) {
    App& app = FreshApp();
    app.Working().h245TransportToH225MessageMap = std::make_shared<H245IpPortH225MessageMap>();
    app.Working().h225ConfIdToCallRefMap = std::make_shared<H225ConferenceIdToCallRefMap>();
    ParseFixture(app, "sdi-pre8.txt", messagesToRead::All());
    // As the load runs the pass after its last file.
    qv::passes::MatchH225Messages(app.Working().msgList.get(), app.Working().h225msgList.get(),
                                  app.Working().h245TransportToH225MessageMap.get(),
                                  app.Working().h225ConfIdToCallRefMap.get());
    auto q = qv::dynamic_pointer_cast<Q931Message>(app.Working().msgList->GetMessageN(19));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->GetLineNumber(), 65);
    EXPECT_TRUE(qv::text::Contains(q->GetUuieData(), "h323-message-body setup :"));
    EXPECT_EQ(q->GetH225ConferenceId(), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(app.Working().h225msgList->GetNumMessages(), 1);
}

TEST(SdiTrace, ProtocolsNotChosenAreNotDecodedButCdrAndAddressesAre) {
    struct Case {
        const char* label;
        messagesToRead read;
        int64_t messages, dumps;
    };
    auto only = [](bool messagesToRead::*flag) {
        messagesToRead r;
        r.*flag = true;
        return r;
    };
    const std::vector<Case> cases = {
        {"none", messagesToRead{}, 0, 0},
        {"sccp", only(&messagesToRead::sccp), 7, 0},
        {"MGCP", only(&messagesToRead::MGCP), 2, 0},
        {"MGCPBH", only(&messagesToRead::MGCPBH), 2, 0},
        {"SIP", only(&messagesToRead::SIP), 3, 0},
        {"H245", only(&messagesToRead::H245), 3, 0},
        {"q931", only(&messagesToRead::q931), 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        App& app = FreshApp();
        const qv::Q931FrameState frame = ParseFixture(app, "sdi-pre8.txt", c.read);
        EXPECT_EQ(app.Working().msgList->GetNumMessages(), c.messages);
        EXPECT_EQ(app.Working().h225msgList->GetNumMessages(), c.dumps);
        EXPECT_EQ(app.Working().parseCallList->GetNumCalls(), 1);
        EXPECT_EQ(app.Working().h245pidToTransportMap->h245PidToIpPortList.Size(), 3u);
        EXPECT_EQ(app.Working().linesProcessed, 89);
        // Direction and gateway lines are read whatever the choice.
        EXPECT_TRUE(frame.inbound);
        EXPECT_EQ(frame.protocol, "H225");
        EXPECT_EQ(frame.gatewayAddress, "0909090A");
    }
}

}  // namespace

}  // namespace sdi_reader_test
}  // namespace
