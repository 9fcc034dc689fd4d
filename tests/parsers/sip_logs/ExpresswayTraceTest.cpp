// Expressway diagnostic logs: SIP, H.225 and H.245 entries.
#include "SipLogTestSupport.h"

#include "decoders/q931/CallReference.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "model/ValueSets.h"
#include "text/Text.h"

namespace {
namespace expressway_trace_test {

using qv::siplogs::ParseVcsTraceFile;

using namespace siptest;

using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::containsMessageType;
using qv::kMsgTypeH225;
using qv::kMsgTypeH245;

namespace {

class ExpresswayTrace : public SipLogTest {};

// The header strings have no line break at the end, so a case adds one and picks what follows: the
// marker line, another header or nothing useful.
const std::string kSipHeader =
    "2021-03-04T10:00:00+01:00 vcs01 tvcs: UTCTime=\"2021-03-04 09:00:00,100\" Module=\"network.sip\" "
    "Level=\"DEBUG\":  Action=\"Received\" Local-ip=\"10.0.0.1\" Src-ip=\"10.0.0.2\" Src-port=\"5060\"";
const std::string kH323Header =
    "2021-03-04T10:00:02+01:00 vcs01 tvcs: UTCTime=\"2021-03-04 09:00:02,000\" Module=\"network.h323\" "
    "Level=\"DEBUG\":  Src-ip=\"10.0.0.5\"  Src-port=\"1719\"";
// The opening bar is included but the closing one is not, so a case decides whether the entry is
// closed by adding "|\n" itself.
const std::string kSipBody = "|INVITE sip:2@10.0.0.1 SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.2:5060\nCall-ID: c\n";
// Four lines without the empty line that closes an H.323 entry, so a case can end it by a header,
// by an empty line or by the end of the file.
const std::string kRas = "Received RAS PDU:\nvalue RasMessage ::= gatekeeperRequest :\n  {\n  }\n";

TEST_F(ExpresswayTrace, FixtureEntries) {
    // The count comes from the text itself, not from the reader, so comparing the two shows a line
    // that was skipped or counted twice.
    const int64_t lines = ReadFixture("expressway.log", ParseVcsTraceFile);
    // Line 52's next line lacks "SIPMSG:" and is read again, counted once.
    EXPECT_EQ(app->Working().linesProcessed, lines);
    // The second row shows a negative offset with minutes: 09:00:01.200 UTC at -05:30 is displayed
    // as 03:30:01.200. The H.225 and H.245 rows expect the host name of the header line as node
    // id, while the SIP rows expect an address.
    ExpectMessages(
        Messages(),
        {
            // Local time is the written UTC time shifted by the stamp's offset.
            {1, "INVITE", "In", "03/04/2021 10:00:00.100", "10.0.0.2", "10.0.0.1"},
            {18, "180 Ringing", "Out", "03/04/2021 03:30:01.200", "10.0.0.2", "10.0.0.1"},
            // The entry above has no closing bar: the next header ends it.
            {28, "registrationRequest", "In", "03/04/2021 10:00:02.000", "10.0.0.5", "vcs01", kMsgTypeH225},
            {35, "SETUP", "Out", "03/04/2021 10:00:03.000", "10.0.0.6", "vcs01", kMsgTypeH225},
            {45, "terminalCapabilitySet", "In", "03/04/2021 10:00:04.000", "10.0.0.6", "vcs01", kMsgTypeH245},
            {53, "registrationConfirm", "Out", "03/04/2021 10:00:05.100", "10.0.0.5", "vcs01", kMsgTypeH225},
            {59, "BYE", "Out", "03/04/2021 10:00:06.000", "10.0.0.2", "10.0.0.1"},
        },
        "expressway.log");
    const auto msgs = Messages();
    // The GMT value must be the written UTC time unshifted: 09:00 here, though the same message
    // displays 10:00.
    EXPECT_EQ(msgs[0]->GetEpochTimestampGMT(), qv::ToMsec1904(2021, 3, 4, 9, 0, 0, 100));
    EXPECT_EQ(msgs[1]->GetEpochTimestampGMT(), qv::ToMsec1904(2021, 3, 4, 9, 0, 1, 200));
    const std::string invite = msgs[0]->GetMsgText();
    EXPECT_NE(invite.find("\nSIPMSG:\nINVITE sip:2000@10.0.0.1 SIP/2.0\n"), std::string::npos);
    // This line has a bar of its own, and the text after that bar must survive.
    EXPECT_NE(invite.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:abcdefgh|2^31"), std::string::npos);
    EXPECT_EQ(msgs[1]->GetMsgText().find("RAS"), std::string::npos);
    // A "SIPMSG:" line holding the bar: only its part after the bar.
    EXPECT_NE(msgs[6]->GetMsgText().find("\"3\"\nBYE sip:1000@10.0.0.2 SIP/2.0\n"), std::string::npos);

    // The type number was checked in the table; the cast also proves that the object is of the
    // decoder's class, which the calls below need.
    auto setup = qv::dynamic_pointer_cast<H225Message>(msgs[3]);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->GetProtocol(), "H225");
    EXPECT_EQ(setup->GetCallRefText(), "0x0005");
    // Dump lines keep their indentation; a line of blanks does not end the entry.
    EXPECT_NE(setup->Decode(false).find("\n   \n  h245Control: H.245 tunnelled"), std::string::npos);
    auto tcs = qv::dynamic_pointer_cast<H245Message>(msgs[4]);
    ASSERT_TRUE(tcs);
    EXPECT_EQ(tcs->GetPid(), "");
    // The header line is kept as the start of the decoded text.
    EXPECT_TRUE(qv::text::StartsWith(tcs->Decode(false), "2021-03-04T10:00:04+01:00 vcs01"));

    // The table lists only SIP, H.225 and H.245 types, yet the Q.931 flag must be set as well.
    const containsMessageType& found = *app->Working().messageTypesFound;
    EXPECT_TRUE(found.containsSIPMessage);
    EXPECT_TRUE(found.containsQ931Message);
    EXPECT_TRUE(found.containsH245Message);
    EXPECT_EQ(CountRows(" Done Parsing"), 1);
    // The lookup gives null when there is no list or no such GUID, hence the assertion before the
    // numbers are read.
    auto r = GuidRecord("5-6-7-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->callingPartyNumber(), "1000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "3000");
}

TEST_F(ExpresswayTrace, EntryEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int64_t> lines;  // of the messages, in order
        std::vector<int64_t> types;
    };
    const std::vector<Case> cases = {
        {"SIP entry without its closing bar, then a SIP entry",
         kSipHeader + "\nSIPMSG:\n" + kSipBody + kSipHeader + "\nSIPMSG:\n" + kSipBody + "|\n", {1, 6}, {5, 5}},
        {"H.323 entry without its empty line, then a SIP entry",
         kH323Header + "\n" + kRas + kSipHeader + "\nSIPMSG:\n" + kSipBody + "|\n", {1, 6}, {8, 5}},
        {"a bar line inside the message ends the entry; the rest is dropped",
         kSipHeader + "\nSIPMSG:\n" + kSipBody + "X-Odd: a|b\nCSeq: 1 INVITE\n|\n", {1}, {5}},
        {"headers without their next-line marker",
         kSipHeader + "\n" + kH323Header + "\nno PDU here\n" + kSipHeader + "\n", {}, {}},
        {"H.323 entry up to the end of the file", kH323Header + "\n" + kRas.substr(0, kRas.size() - 1), {1}, {8}},
        {"H.245 only in the header or a later line: H.225",
         qv::text::ReplaceAll(kH323Header, "Src-ip", "H.245 Src-ip") + "\n" + kRas + "  H.245\n\n", {1}, {8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh application the messages and the line total of the case before would be
        // added to this one's.
        Reset();
        const int64_t count = Read(c.text, ParseVcsTraceFile);
        EXPECT_EQ(app->Working().linesProcessed, count);
        const auto msgs = Messages();
        // Must hold before the loop indexes the expected values. For the case that expects no
        // messages it is the whole check, as the loop then does not run.
        ASSERT_EQ(msgs.size(), c.lines.size());
        for (size_t i = 0; i < msgs.size(); ++i) {
            EXPECT_EQ(msgs[i]->GetLineNumber(), c.lines[i]) << i;
            EXPECT_EQ(msgs[i]->getMsgType(), c.types[i]) << i;
        }
    }
    // The bar inside the message: the lines after it are not in the text.
    Reset();
    // The loop's last reset dropped this case's messages, so its text is read again; the case is
    // picked by position, so keep it third in the list.
    Read(cases[2].text, ParseVcsTraceFile);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0]->GetMsgText().find("CSeq"), std::string::npos);
}

}  // namespace

}  // namespace expressway_trace_test
}  // namespace
