// TPS protocol logs (XML), and the SIP logs through the whole load: kinds,
// call records across files, tokens from a calling-environment file read
// after the log it serves.
#include "SipLogTestSupport.h"

#include <unistd.h>

#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "text/Text.h"

namespace {
namespace tps_and_load_test {

using qv::LoadContext;
using qv::siplogs::ParseTpsProtocolLog;

using namespace siptest;

using qv::sip::SIPMessage;

namespace {

class TpsProtocolLog : public SipLogTest {};
class SipLogLoad : public SipLogTest {
protected:
    SipLogLoad() {
        tmp = fs::temp_directory_path() / ("qv-siplogs-" + std::to_string(::getpid()));
        fs::create_directories(tmp);
    }
    ~SipLogLoad() override {
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }
    fs::path Write(const std::string& name, const std::string& text) const {
        std::ofstream(tmp / name, std::ios::binary) << text;
        return tmp / name;
    }
    fs::path tmp;
};

const std::vector<Want> kTpsMessages = {
    // Received: addressed by its source, its destination the node id.
    {0, "INVITE", "In", "11/14/2023 22:13:20.123", "10.0.0.1", "10.0.0.2"},
    // "sip:10.0.0.2:5060;transport=tcp" gives 10.0.0.2.
    {0, "180 Ringing", "Out", "11/14/2023 22:13:20.456", "10.0.0.1", "10.0.0.2"},
    // Neither "TX" nor "RX": no direction or address; the last node id.
    {0, "OPTIONS", "", "01/01/1970 00:00:00.000", "", "10.0.0.2"},
};

TEST_F(TpsProtocolLog, Fixture) {
    app->Working().linesProcessed = 4;
    ReadFixture("tps.xml", ParseTpsProtocolLog);
    EXPECT_EQ(app->Working().linesProcessed, 4);  // the document is not read by lines
    ExpectMessages(Messages(), kTpsMessages, "tps.xml");
    auto invite = Sip(0);
    // A line break written inside a "Value" survives: From and To stay two headers.
    EXPECT_EQ(invite->GetFromHeaderUser(), "1000");
    EXPECT_EQ(invite->GetToHeaderUser(), "2000");
    // Entities the document declares are not expanded.
    EXPECT_NE(invite->GetMsgText().find("Subject: &word; & &secret;"), std::string::npos);
    EXPECT_EQ(invite->GetMsgText().find("expanded"), std::string::npos);
    auto r = GuidRecord("9-8-7-6");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->callingPartyNumber(), "1000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "3000");
    EXPECT_TRUE(ui->debugRows.empty());  // no rows of its own
}

TEST_F(TpsProtocolLog, BrokenDocuments) {
    struct Case {
        const char* name;
        std::string text;
        size_t messages;
        bool row;
    };
    const std::string fixture = qvtest::ReadFileText(Fixture("tps.xml"));
    const size_t secondEnd = fixture.find("</message>", fixture.find("180 Ringing")) + 10;
    const std::vector<Case> cases = {
        {"cut inside the second SIP message", qvtest::ReadFileText(Fixture("tps_cut.xml")), 1, true},
        {"cut right after the second SIP message", fixture.substr(0, secondEnd), 2, true},
        {"a broken tag after the second", fixture.substr(0, secondEnd) + "<message <<>", 2, true},
        {"not XML at all", "\x1f\x8b binary", 0, true},
        {"no SIP message element", "<call_protocol_messages><other/></call_protocol_messages>", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Read(c.text, ParseTpsProtocolLog, "tps.xml");
        EXPECT_EQ(Messages().size(), c.messages);
        EXPECT_EQ(CountRows(" XML of tps.xml rejected: "), c.row ? 1 : 0);
        if (c.row) {
            EXPECT_EQ(CountRows(" at offset "), 1);
        }
    }
}

TEST_F(SipLogLoad, EveryFixtureIsRecognisedAndRead) {
    struct Case {
        const char* file;
        int64_t kind;
        int64_t messages;
    };
    const std::vector<Case> cases = {
        {"proxy_trace.log", 8, 7}, {"proxy_wire.log", 17, 6}, {"expressway.log", 6, 7},
        {"softclient.log", 12, 4}, {"tps.xml", 13, 3},        {"tps.xml.gz", 13, 3},
        {"tps_cut.xml", 13, 1},    {"phone.log", 15, 4},      {"mpp.log", 19, 4},
        // Nothing selects the CMS reader: its markers make an MPP log.
        {"cms.log", 19, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int64_t kind = 0;
        LoadContext ctx;
        qv::app::DetermineFileType(ctx, Fixture(c.file), kind);
        EXPECT_EQ(kind, c.kind);
        Reset();
        app->ParseFiles({Fixture(c.file)}, true);
        ASSERT_TRUE(app->Working().msgList);
        EXPECT_EQ(app->Working().msgList->GetNumMessages(), c.messages);
    }
}

TEST_F(SipLogLoad, TokensFromAnEnvironmentFileListedAfterTheLog) {
    app->ParseFiles({Fixture("softclient.log"), Fixture("callenv.dat")}, true);
    ASSERT_TRUE(app->Working().msgList);
    ASSERT_EQ(app->Working().msgList->GetNumMessages(), 4);
    auto invite = qv::dynamic_pointer_cast<SIPMessage>(app->Working().msgList->GetMessageN(1));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->GetMessageName(), "INVITE");
    EXPECT_EQ(invite->GetToHeaderUser(), "2000");
    EXPECT_EQ(invite->GetIPAddress(), "10.9.9.9");
    EXPECT_NE(invite->GetMsgText().find("10.8.0.5:5061;"), std::string::npos);  // a number value
    // The tokens stay loaded for later loads.
    app->ParseFiles({Fixture("softclient.log")}, true);
    EXPECT_EQ(qv::dynamic_pointer_cast<SIPMessage>(app->Working().msgList->GetMessageN(1))->GetToHeaderUser(), "2000");
}

TEST_F(SipLogLoad, CallRecordsAcrossFilesAndLoads) {
    // Two more messages of the proxy trace's call, in a second file.
    const std::string more =
        "2024-01-02 10:00:05.000\tRX\tCANCEL sip:2000@10.0.0.1 SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.2:5060\n"
        "From: <sip:1000@10.0.0.2>;tag=a1\nTo: <sip:4000@10.0.0.1>\nCall-ID: call-1@10.0.0.2\nCSeq: 1 CANCEL\n"
        "Raviv-Guid: 10-11-12-13\n";
    const fs::path second = Write("second.log", more);
    app->ParseFiles({Fixture("proxy_trace.log"), second}, true);
    auto r = GuidRecord("10-11-12-13");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->callingPartyNumber(), "1000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "4000");

    // An appended load updates the record a GUID already has.
    const fs::path third = Write("third.log", qv::text::ReplaceAll(more, "4000", "5000"));
    app->ParseFiles({third}, false);
    r = GuidRecord("10-11-12-13");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->originalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "5000");
    EXPECT_EQ(app->Working().iosGuidList->Size(), 1u);

    // A fresh load starts without it.
    app->ParseFiles({third}, true);
    r = GuidRecord("10-11-12-13");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->originalCalledPartyNumber(), "5000");
}

}  // namespace

}  // namespace tps_and_load_test
}  // namespace
