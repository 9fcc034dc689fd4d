/*
 * Runs trace text through the gateway readers and checks what lands in the application's working
 * data. The text comes from a file on disk or is built in the test, is split into an
 * arrayIterator, and is parsed inside qvtest::ReadInto, which supplies the LoadContext. After
 * ReadInto returns, the tests look at fx.app.Working(): the message list, the count of processed
 * lines, the correlation maps and the call records. Each reading that is checked has an AppFixture
 * of its own, so no message or node id carries over from another. CoverBuffer is also built
 * directly from strings to check its field parsing.
 */
#include <gtest/gtest.h>

#include "correlation/SipIdentifierMaps.h"
#include "decoders/q931/Q931Message.h"
#include "parsers/gateway/CoverBuffer.h"
#include "parsers/gateway/GatewayReaders.h"
#include "text/Text.h"
#include "GatewayTestSupport.h"
#include "../ReadIntoApp.h"
#include "../../support/FileText.h"

namespace {
namespace ios_trace_reader_test {

using qv::LoadContext;
using qv::gateway::CoverBuffer;
using qv::gateway::ParseIosTraceFile;
using qv::gateway::ParseRivozurTraceFile;

using namespace gwtest;

using qv::arrayIterator;

namespace {

std::filesystem::path Fixture(const char* name) { return std::filesystem::path(QV_FIXTURE_DIR) / "gateway" / name; }

arrayIterator LinesOf(const std::filesystem::path& p) {
    return arrayIterator::FromText(qvtest::ReadFileText(p));
}

// A blank line inside the entry, before the time lines the decoder appends.
bool HasBlankLine(const std::string& text) {
    // The cut at "Timestamp:" comes first and the trim second, so the line breaks between the
    // entry and the appended time lines do not count as a blank line inside the entry.
    const std::string_view entry = qv::text::TrimRight(qv::text::Before(text, "Timestamp:"));
    return entry.find("\n\n") != std::string_view::npos;
}

}  // namespace

TEST(IosTraceReader, SipQ931AndCoverBufferEntries) {
    AppFixture fx;
    const auto path = Fixture("ios_debug.txt");
    arrayIterator lines = LinesOf(path);
    const int64_t lineCount = lines.Count();
    // Starting from 5 instead of 0 shows that the reader adds its lines to the running count; a
    // reader that overwrote the count would give lineCount alone.
    fx.app.Working().linesProcessed = 5;
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseIosTraceFile(ctx, lines, path); });

    EXPECT_EQ(fx.app.Working().linesProcessed, 5 + lineCount);
    auto msgs = fx.Messages();
    // Read order: INVITE, CALL_PROC (takes the INVITE's node id), 180, the
    // second INVITE (found after a Cover Buffer without its end line), the
    // last SETUP; the SETUP before any SIP entry waits for the end of the file.
    struct Want {
        // Type 5 marks the SIP rows and type 1 the Q.931 rows. The name is compared for type 5
        // alone, which is why the other rows leave it empty.
        int64_t type, line;
        const char* name;
        const char* node;
    };
    const std::vector<Want> want = {
        {5, 4, "INVITE", "10.0.0.1"},        {1, 15, "", "10.0.0.1"}, {5, 24, "180 Ringing", "10.0.0.1"},
        {5, 37, "INVITE", "10.0.0.1"},       {1, 46, "", "10.0.0.1"}, {1, 1, "", "10.0.0.1"},
    };
    // This must stop the test on a mismatch, because the loop below indexes msgs by the positions
    // of want.
    ASSERT_EQ(msgs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(msgs[i]->getMsgType(), want[i].type);
        EXPECT_EQ(msgs[i]->GetLineNumber(), want[i].line);
        EXPECT_EQ(msgs[i]->GetNodeId(), want[i].node);
        EXPECT_EQ(msgs[i]->GetFileName(), "ios_debug.txt");
        EXPECT_EQ(msgs[i]->GetSourceFilePath(), path.string());
        if (want[i].type == 5) {
            EXPECT_EQ(fx.Sip(i)->GetMessageName(), want[i].name);
        }
    }
    // Blank lines are left out of an entry; a Cover Buffer is no part of the entry before it.
    EXPECT_FALSE(HasBlankLine(msgs[0]->GetMsgText()));
    EXPECT_EQ(msgs[1]->GetMsgText().find("Cover Buffer"), std::string::npos);
    EXPECT_TRUE(fx.app.Working().messageTypesFound->containsSIPMessage);
    EXPECT_TRUE(fx.app.Working().messageTypesFound->containsQ931Message);
    EXPECT_EQ(fx.CountRows(" Done Parsing"), 1);

    // Correlation links for both dialogs, call records for both initial INVITEs.
    auto ids = fx.app.Working().iosCorrelationIdToSipCallid->GetCallIdsGivenCorrelationId("0A0B0C0D0E0F");
    // The lookup result is dereferenced on the next line, so a missing correlation id has to end
    // the test here.
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->Size(), 1u);
    EXPECT_TRUE(fx.app.Working().iosCorrelationIdToSipCallid->GetCallIdsGivenCorrelationId("0A0B0C0D0E10"));
    auto r1 = fx.app.Working().tempIosCdrData->GetCdrDataForSipCallid("call-1@10.0.0.1");
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->callingPartyNumber(), "1000");
    EXPECT_EQ(r1->originalCalledPartyNumber(), "2000");
    EXPECT_EQ(r1->finalCalledPartyNumber(), "2000");
    EXPECT_EQ(r1->IncomingProtocolID(), "1");
    // The reference is 32 digits long: four groups of eight, holding 1, 2, 3 and 4, each padded
    // with zeros on the left.
    EXPECT_EQ(r1->IncomingProtocolCallRef(), "00000001000000020000000300000004");
    // The call record takes its start time from the INVITE that opened the call, which is the
    // first message in the list.
    EXPECT_EQ(r1->dateTimeOriginationMsec, msgs[0]->GetEpochTimestamp());
    auto r2 = fx.app.Working().tempIosCdrData->GetCdrDataForSipCallid("call-2@10.0.0.9");
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->IncomingProtocolID(), "");  // no Raviv-Guid
    // This reader keeps no records by GUID.
    EXPECT_TRUE(!fx.app.Working().iosGuidList || fx.app.Working().iosGuidList->Empty());
}

// A Q.931 entry carries no address here, so its node id is taken from SIP entries. One read after
// a SIP entry gets that entry's address; one read before any SIP entry is held to the end, and
// with no SIP entry at all it gets "Unknown IP".
TEST(IosTraceReader, Q931NodeIdsFollowTheNearestSipEntry) {
    auto sip = [](const std::string& via) {
        return "Nov 14 22:13:20.123: //1/C1/SIP/Msg/ccsipDisplayMsg:\nSent:\nINVITE sip:2@10.9.9.9 SIP/2.0\n"
               "Via: SIP/2.0/UDP " + via + ":5060\nTo: <sip:2@10.9.9.9>\nCall-ID: c\n";
    };
    // The reference is "0x000" plus the number, so ref has to be a single digit to keep four
    // digits: 1 gives 0x0001.
    auto q931 = [](int ref) {
        return "Nov 14 22:13:21.000: ISDN Se0:23 Q931: TX -> SETUP pd = 8  callref = 0x000" + std::to_string(ref) +
               "\n";
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> nodes;  // in list order
    };
    const std::vector<Case> cases = {
        {"Q.931 only", q931(1) + q931(2), {"Unknown IP", "Unknown IP"}},
        {"before, between, after",
         q931(1) + sip("10.1.1.1") + q931(2) + sip("10.2.2.2") + q931(3),
         {"10.1.1.1", "10.1.1.1", "10.2.2.2", "10.2.2.2", "10.2.2.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        arrayIterator lines = arrayIterator::FromText(c.text);
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseIosTraceFile(ctx, lines, "x.txt"); });
        auto msgs = fx.Messages();
        ASSERT_EQ(msgs.size(), c.nodes.size());
        for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(msgs[i]->GetNodeId(), c.nodes[i]) << i;
    }
    // Deferred Q.931 entries are appended last-deferred first.
    AppFixture fx;
    // Each entry is one line long, so line numbers 1 and 2 tell which entry is which in the checks
    // below.
    arrayIterator lines = arrayIterator::FromText(q931(1) + q931(2));
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseIosTraceFile(ctx, lines, "x.txt"); });
    ASSERT_EQ(fx.app.Working().msgList->GetNumMessages(), 2);
    EXPECT_EQ(fx.Messages()[0]->GetLineNumber(), 2);
    EXPECT_EQ(fx.Messages()[1]->GetLineNumber(), 1);
}

// Text between the start and end markers yields no messages, even where it looks like the head of
// an entry. A block that lacks its end line is closed by the next time-stamped entry, which is
// still read as a message.
TEST(IosTraceReader, CoverBufferBlocks) {
    const std::string start(CoverBuffer::kStartMarker), end(CoverBuffer::kEndMarker);
    // The time stamp at the head of this entry is what lets it end an open block; the marker lines
    // in the first case have none.
    const std::string sipEntry =
        "Nov 14 22:13:21.000: //1/C1/SIP/Msg/ccsipDisplayMsg:\nSent:\nBYE sip:2@10.9.9.9 SIP/2.0\n"
        "Via: SIP/2.0/UDP 10.1.1.1:5060\nCall-ID: c\n";
    struct Case {
        const char* name;
        std::string text;
        int messages;
    };
    const std::vector<Case> cases = {
        // Marker lines without a time stamp stay inside a block.
        {"markers inside a block", start + "\nccsipDisplayMsg\n Q931: TX -> SETUP\n" + end + "\n" + sipEntry, 1},
        {"no end line: the next entry ends it", start + "\nCallID = 1\n\n" + sipEntry + sipEntry, 2},
        {"no end line and nothing after", start + "\nCallID = 1\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        arrayIterator lines = arrayIterator::FromText(c.text);
        const int64_t count = lines.Count();
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseIosTraceFile(ctx, lines, "x.txt"); });
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        // Lines swallowed by a block count as processed too, even in the last case, where no
        // message comes out.
        EXPECT_EQ(fx.app.Working().linesProcessed, count);
    }
}

TEST(CoverBuffer, FieldsFromKeyValueLines) {
    const std::string start(CoverBuffer::kStartMarker), end(CoverBuffer::kEndMarker);
    // Number fields take the leading digits and drop the rest: "7abc" gives 7, "-3.9" gives -3,
    // and "x12", with no leading digit, gives 0. Keys are matched whole, so "CallID",
    // "Peer-CallID" and "SIP CallID" fill three different fields, and the key "Unknown" disturbs
    // none of those checked.
    CoverBuffer b(start +
                  "\nSearch-key = sk1\nTimestamp = 12:00:00\nBuffer-Id = 7abc\nCallID = 12345\nPeer-CallID = -3.9\n"
                  "Correlator = x12\nCalled-Number = 2000\nCalling-Number = 1000\nSIP CallID = abc@10.0.0.1\n"
                  "SIP Session ID = 0123\nGUID = 1-2-3-4\nTenant = \nUnknown = 5\n"
                  "CallID = 777\n" + end);
    EXPECT_EQ(b.searchKey, "sk1");
    EXPECT_EQ(b.timestamp, "12:00:00");
    EXPECT_EQ(b.bufferId, 7);
    EXPECT_EQ(b.callId, 777);  // the later value wins
    EXPECT_EQ(b.peerCallId, -3);
    EXPECT_EQ(b.correlator, 0);
    EXPECT_EQ(b.calledNumber, "2000");
    EXPECT_EQ(b.callingNumber, "1000");
    EXPECT_EQ(b.sipCallId, "abc@10.0.0.1");
    EXPECT_EQ(b.sipSessionId, "0123");
    EXPECT_EQ(b.guid, "1-2-3-4");
    EXPECT_EQ(b.tenant, "");

    // A line counts as a field when " = ", blanks included, splits it into exactly one key and one
    // value. "Tenant=acme" has no such separator and "GUID = a = b" has two, so both fields stay
    // empty.
    CoverBuffer noBlanks(start + "\nTenant=acme\nGUID = a = b\n" + end);
    EXPECT_EQ(noBlanks.tenant, "");
    EXPECT_EQ(noBlanks.guid, "");
    // The start marker has to be the very beginning of the text; with "Nov 14: " in front of it
    // CallID is not taken and callId stays 0.
    CoverBuffer prefixed("Nov 14: " + start + "\nCallID = 5\n" + end);
    EXPECT_EQ(prefixed.callId, 0);
}

TEST(RivozurTraceReader, SipEntriesAndLineNumbers) {
    AppFixture fx;
    const auto path = Fixture("rivozur.txt");
    arrayIterator lines = LinesOf(path);
    const int64_t lineCount = lines.Count();
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseRivozurTraceFile(ctx, lines, path); });
    EXPECT_EQ(fx.app.Working().linesProcessed, lineCount);
    // The calls to fx.Sip(0) and fx.Sip(1) below need both messages, so any other count ends the
    // test.
    ASSERT_EQ(fx.app.Working().msgList->GetNumMessages(), 2);
    auto invite = fx.Sip(0), ok = fx.Sip(1);
    EXPECT_EQ(invite->GetMessageName(), "INVITE");
    EXPECT_EQ(invite->GetLineNumber(), 2);
    EXPECT_FALSE(HasBlankLine(invite->GetMsgText()));  // blank and white-space lines left out
    // A line that merely mentions ccsipDisplayMsg stays in the text of the entry around it and
    // does not open a new one; the message count of 2 depends on this as well.
    EXPECT_NE(invite->GetMsgText().find("ccsipDisplayMsg mentioned"), std::string::npos);
    EXPECT_EQ(ok->GetMessageName(), "200 OK");
    EXPECT_EQ(ok->GetLineNumber(), 15);
    EXPECT_EQ(fx.CountRows(" Done Parsing"), 1);

    // One call record for the GUID: first message's numbers, last message's final number.
    ASSERT_TRUE(fx.app.Working().iosGuidList);
    // Both messages share one GUID and must fold into a single record, not one record each.
    ASSERT_EQ(fx.app.Working().iosGuidList->Size(), 1u);
    auto r = *fx.app.Working().iosGuidList->Find("1-2-3-4");
    EXPECT_EQ(r->callingPartyNumber(), "1000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "2000");
    // The original called number stays 2000 from the first message, while the final one is
    // replaced by 2099 from the last.
    EXPECT_EQ(r->finalCalledPartyNumber(), "2099");
    EXPECT_EQ(r->OutgoingProtocolID(), "1");
    EXPECT_EQ(r->OutgoingProtocolCallRef(), r->IncomingProtocolCallRef());
}

}  // namespace ios_trace_reader_test
}  // namespace
