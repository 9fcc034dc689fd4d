/*
 * Checks the reading of binary event-trace dumps, first one record at a time and then as whole
 * files. A dump is a 12-byte header followed by 528-byte records, and the reader collects record
 * texts until one is marked complete, which then becomes a SIP message. The tests write such files
 * to a temporary folder, read them into a fresh application, and look at the messages and at the
 * debug rows that report a dump ending too early.
 */
#include <gtest/gtest.h>

#include "parsers/gateway/GatewayReaders.h"
#include "decoders/sip/IosTraceBufferElement.h"
#include "GatewayTestSupport.h"
#include "../ReadIntoApp.h"

namespace {
namespace event_trace_reader_test {

using qv::LoadContext;
using qv::gateway::ParseIosBinaryEventTrace;

using namespace gwtest;

using qv::sip::IosTraceBufferElement;

TEST(EventTraceRecord, FieldsAreReadBigEndian) {
    TraceRecord r;
    r.timestamp = 0x0102030405060708ULL;
    r.data = "abc";
    r.isComplete = 1;
    r.isSent = 2;
    const std::string bytes = EventTraceRecord(r);
    // 8 timestamp + 8 counter + 1 fragment number + 1 message id + 499 data + 3 filler + 4
    // complete + 4 sent = 528.
    ASSERT_EQ(bytes.size(), 528u);
    auto e = IosTraceBufferElement::FromRecord(bytes);
    EXPECT_EQ(e.timestamp, 0x0102030405060708ULL);
    EXPECT_EQ(e.counter, 42u);
    EXPECT_EQ(e.fragment_num, 1);
    EXPECT_EQ(e.msg_id, 2);
    EXPECT_EQ(e.msg_data.size(), 499u);  // filler kept
    EXPECT_EQ(e.msg_data.substr(0, 4), std::string("abc\0", 4));
    EXPECT_EQ(e.is_complete, 1u);
    EXPECT_EQ(e.is_sent, 2u);
    // The second argument is added to the timestamp: 0x...0708 + 8 = 0x...0710.
    EXPECT_EQ(IosTraceBufferElement::FromRecord(bytes, 8).timestamp, 0x0102030405060710ULL);
    // DataText stops before the zero filler that msg_data keeps.
    EXPECT_EQ(IosTraceBufferElement::DataText(bytes), "abc");

    std::string littleOne = bytes;
    // Offset 520 is where the complete flag starts. The bytes 01 00 00 00 read big-endian are
    // 0x01000000, or 16777216, so a little-endian 1 does not count as 1.
    littleOne.replace(520, 4, std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(IosTraceBufferElement::FromRecord(littleOne).is_complete, 16777216u);
    EXPECT_EQ(IosTraceBufferElement::FromRecord(bytes.substr(0, 527)).msg_data, "");  // cut short: empty
}

TEST(EventTraceReader, FragmentsJoinIntoMessages) {
    const std::string invite = SipInvite("call-9@10.0.0.1", "10-20-30-40");
    // The split below needs more than 200 characters, or the third fragment would be empty.
    ASSERT_GT(invite.size(), 200u);
    // Three fragments of 100, 100 and the rest: the zero filler after each
    // earlier fragment is dropped before joining, so nothing is lost.
    const std::string a = invite.substr(0, 100), b = invite.substr(100, 100), c = invite.substr(200);

    struct Case {
        const char* name;
        std::vector<TraceRecord> records;
        int messages;
        const char* rowPart;
    };
    // Only a complete value of exactly 1 ends a message; 0 and 2 both go on collecting. A complete
    // record with no text gives neither a message nor a debug row, while fragments left over at
    // the end give one row.
    const std::vector<Case> cases = {
        {"three fragments, short earlier ones",
         {{1, a, 0, 0}, {2, b, 0, 0}, {1700000000123ULL, c, 1, 0}}, 1, ""},
        {"incomplete value 2 keeps collecting", {{1, a, 2, 1}, {2, b, 0, 1}, {1700000000123ULL, c, 1, 0}}, 1, ""},
        {"two complete records in a row", {{5, invite, 1, 1}, {1700000000123ULL, invite, 1, 0}}, 2, ""},
        {"pending at the end", {{1, a, 0, 0}, {2, b, 0, 0}}, 0, "ends inside a message"},
        {"all zero data", {{1, "", 1, 0}}, 0, ""},
        {"header only", {}, 0, ""},
    };
    TempDir dir;
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        AppFixture fx;
        auto path = dir.Write("t.dat", EventTraceFile(cs.records));
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseIosBinaryEventTrace(ctx, path); });
        ASSERT_EQ(fx.app.Working().msgList->GetNumMessages(), cs.messages);
        if (*cs.rowPart) EXPECT_EQ(fx.CountRows(cs.rowPart), 1);
        else EXPECT_TRUE(fx.ui->debugRows.empty());
        if (!cs.messages) continue;
        // The last message is the one completed by the record with time 1700000000123 and sent
        // flag 0. Earlier records carry other times or flags, so taking those from the wrong
        // record would show below.
        auto m = fx.Sip(size_t(cs.messages - 1));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->GetMessageName(), "INVITE");
        EXPECT_EQ(m->GetCallId(), "call-9@10.0.0.1");
        EXPECT_NE(m->GetMsgText().find("Raviv-Guid: 10-20-30-40"), std::string::npos);  // last fragment intact
        // Time and direction of the completing record.
        EXPECT_EQ(m->GetEpochTimestamp(), 1700000000123LL + 2082844800000LL);
        EXPECT_EQ(m->GetDirectionText(), "In");
        EXPECT_EQ(m->GetIPAddress(), "10.0.0.1");  // incoming request: Via host
        EXPECT_EQ(m->GetLineNumber(), 0);
        EXPECT_EQ(m->GetFileName(), "t.dat");
        EXPECT_EQ(m->GetSourceFilePath(), path.string());
        EXPECT_TRUE(fx.app.Working().messageTypesFound->containsSIPMessage);
        ASSERT_TRUE(fx.app.Working().iosGuidList);
        EXPECT_TRUE(fx.app.Working().iosGuidList->Contains("10-20-30-40"));
        // A binary dump has no text lines, so neither the line number nor the count of lines moves
        // from 0.
        EXPECT_EQ(fx.app.Working().linesProcessed, 0);
    }
}

// A bad header ends the read without a message or a debug row, whereas a cut record keeps the
// messages before it and is reported once.
TEST(EventTraceReader, RejectedHeadersAndCutRecords) {
    TempDir dir;
    const std::string invite = SipInvite();
    struct Case {
        const char* name;
        std::string bytes;
        int messages;
        const char* rowPart;
    };
    std::string wrongHeader = EventTraceFile({{1, invite, 1, 1}});
    // Byte 11 is the lowest byte of the third big-endian word, which starts at offset 8.
    wrongHeader[11] = 1;  // third word 1
    std::string cut = EventTraceFile({{1, invite, 1, 1}, {2, invite, 1, 1}});
    // The file shrinks from 12 + 2 * 528 = 1068 to 968 bytes, leaving 428 bytes of the second
    // record and the first one whole.
    cut.resize(cut.size() - 100);
    const std::vector<Case> cases = {
        {"third header word not zero", wrongHeader, 0, ""},
        {"header cut short", EventTraceFile({}).substr(0, 8), 0, ""},
        {"last record cut short", cut, 1, "last record cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseIosBinaryEventTrace(ctx, dir.Write("t.dat", c.bytes)); });
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        if (*c.rowPart) EXPECT_EQ(fx.CountRows(c.rowPart), 1);
        else EXPECT_TRUE(fx.ui->debugRows.empty());
    }
}

}  // namespace event_trace_reader_test
}  // namespace
