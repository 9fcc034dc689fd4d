/*
 * Builds Skinny messages from single log entries and checks what the constructor reads from them:
 * direction, name, handle, call reference, address, device and time. Entries come in two forms,
 * SDI and SDL, told apart by a flag; SDL entries hold only a time of day, so their date is passed
 * in. The constructor does the parsing, and the getters, keepalive predicates, Decode and
 * HandOverValues then work on the stored result. An entry whose name is refused still gives an
 * object, and okToAdd is what marks it as not to be kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/App.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/ValueSets.h"

namespace {
namespace skinny_message_test {

using qv::app::App;
using qv::SkinnyMessage;
using qv::MessageValueSets;
using qv::kMsgTypeSccp;

namespace {

const std::string kTags = "|<CLID::C1><NID::10.0.0.1><IP::10.1.1.50><DEV::SEP001122334455>";
// The bar at the end opens the station field and the bar that starts kTags closes it, so the tags
// are not read as words of the message.
const std::string kSdi = "12/01/2020 10:00:00.123 CCM|";

struct Case {
    const char* label;
    std::string entry;
    bool isSdl;
    std::string ipArg, devArg;
    // Expected okToAdd. An empty name alone does not make it false: StationInit with nothing but a
    // handle is kept, while StationD with nothing but a handle is dropped.
    bool ok;
    std::string direction, name, handle, callRef, ip, dev;
};

class SkinnyTest : public ::testing::Test {
protected:
    // App holds state shared by the whole process; resetting it keeps one test from depending on
    // what another left there.
    void SetUp() override { App::ResetForTesting(); }
};

TEST_F(SkinnyTest, ConstructionTable) {
    // The call reference is cut by position: as many characters as the matched marker has are
    // skipped from the token's start, and the value runs to a dot or white space. callReference=
    // has 14 characters, so a=callReference=9.5 leaves e=9.5, which the dot cuts to e=9. CI= has
    // three, so x=CI=4.2 gives I=4. If several tokens hold a marker the last one wins, as when
    // CI=77 follows callReference=12345.6.
    const std::vector<Case> cases = {
        {"station init from phone", kSdi + "StationInit: (0000123) OffHook." + kTags, false, "", "", true, "In",
         "OffHook", "(0000123)", "", "10.1.1.50", "SEP001122334455"},
        {"SDL entry takes address and device from the parser",
         "00012345.001 |10:00:00.123 |AppInfo  |StationInit: (0000123) OnHook", true, "10.9.9.9", "SEPAAA", true,
         "In", "OnHook", "(0000123)", "", "10.9.9.9", "SEPAAA"},
        {"station d to phone with call reference",
         kSdi + "StationD: (0000123) DisplayPromptStatus timeOutValue=0 lineInstance=1 callReference=33554433." + kTags,
         false, "", "", true, "Out", "DisplayPromptStatus", "(0000123)", "33554433", "", ""},
        {"keepalive with hex TCP handle",
         kSdi + "StationInput: InboundStim - KeepAliveMessage - Send KeepAlive. DeviceName=SEP1, "
                "TCPHandle=0x4fbb150, Socket=0x1a, IPAddr=10.1.1.50, Port=52000|<CLID::C1>",
         false, "", "", true, "In", "Keepalive", "4fbb150", "", "10.1.1.50", ""},
        {"keepalive: a later hex handle marker reads the first one as hex, a call reference in its last token",
         kSdi + "StationInput: InboundStim - KeepAliveMessage TCPHandle=12345678, TCPHandle=0x9, "
                "IPAddr=10.1.1.53,  x=CI=4.2|x",
         false, "", "", true, "In", "Keepalive", "345678", "I=4", "10.1.1.53", ""},
        {"keepalive with decimal TCP handle takes nine characters",
         kSdi + "StationInput: InboundStim - KeepAliveMessage TCPHandle=123456789012, IPAddr=10.1.1.51, Port=1|x",
         false, "", "", true, "In", "Keepalive", "123456789", "", "10.1.1.51", ""},
        {"keepalive with device controller handle",
         kSdi + "StationInput: InboundStim - KeepAliveMessage Device Controller=[1,45,42] IPAddr=10.1.1.52, x|y",
         false, "", "", true, "In", "Keepalive", "(0000042)", "", "10.1.1.52", ""},
        {"keepalive with garbled handle and address leaves them empty",
         kSdi + "StationInput: InboundStim - KeepAliveMessage TCPHandle=0x4fbb150 IPAddr=10.1.1.50|x", false, "",
         "", true, "In", "Keepalive", "", "", "", ""},
        {"keepalive whose device controller lacks its bracket",
         kSdi + "StationInput: InboundStim - KeepAliveMessage Device Controller=[1,45,42 IPAddr=|x", false, "", "",
         true, "In", "Keepalive", "", "", "", ""},
        {"SDI entry without a field keeps only the basics", "InboundStim - KeepAliveMessage StationInit: (1) OffHook",
         false, "", "", true, "", "", "", "", "", ""},
        {"SDL entry with three fields keeps only the basics", "a|10:00:00.000|AppInfo  StationInit: (1) OffHook",
         true, "", "", true, "", "", "", "", "", ""},
        {"inbound stimulus words are skipped", kSdi + "StationInit: (0000123) InboundStim - OffHook" + kTags, false,
         "", "", true, "In", "OffHook", "(0000123)", "", "10.1.1.50", "SEP001122334455"},
        {"short inbound stimulus becomes the name", kSdi + "StationInit: (0000123) InboundStim x|", false, "", "",
         true, "In", "InboundStim", "(0000123)", "", "", ""},
        {"TCPPid=[ token gives a numbered handle", kSdi + "StationInit: TCPPid=[ 1.100.13.42] OffHook|", false, "",
         "", true, "In", "OffHook", "(0000042)", "", "", ""},
        {"TCPPid=[ as last token names nothing", kSdi + "StationInit: TCPPid=[|", false, "", "", true, "In", "", "",
         "", "", ""},
        {"TCPPid=[ with a garbled process id", kSdi + "StationInit: TCPPid=[ 1.100] OffHook|", false, "", "", true,
         "In", "OffHook", "", "", "", ""},
        {"TCPPid token reads the device controller",
         kSdi + "StationInit: TCPPid [dc] OffHook Device Controller=[1,2,7]|", false, "", "", true, "In", "OffHook",
         "(0000007)", "", "", ""},
        {"station d without a usable name is dropped", kSdi + "StationD: (0000123) TX [x] (y)|", false, "", "",
         false, "Out", "", "(0000123)", "", "", ""},
        {"station d with only a handle is dropped", kSdi + "StationD: (0000123)|", false, "", "", false, "Out", "",
         "(0000123)", "", "", ""},
        {"station init whose tokens run out is dropped", kSdi + "StationInit: (0000123) - [a] =b|", false, "", "",
         false, "In", "", "(0000123)", "", "", ""},
        {"last call reference marker wins", kSdi + "StationD: (1) CallState callReference=12345.6 x CI=77|", false,
         "", "", true, "Out", "CallState", "(1)", "77", "", ""},
        {"conference id", kSdi + "StationD: (1) StartMediaTransmission conferenceID=16777220|", false, "", "", true,
         "Out", "StartMediaTransmission", "(1)", "16777220", "", ""},
        {"marker inside a token reads from its fixed place", kSdi + "StationD: (1) CallInfo myreference=55|", false,
         "", "", true, "Out", "CallInfo", "(1)", "e=55", "", ""},
        {"two markers in one token: the first of the list is read", kSdi + "StationD: (1) CallState CI=1,callReference=2|",
         false, "", "", true, "Out", "CallState", "(1)", "ence=2", "", ""},
        {"marker ending at a later = of its token", kSdi + "StationD: (1) CallState a=callReference=9.5|", false, "",
         "", true, "Out", "CallState", "(1)", "e=9", "", ""},
        // An SDL entry's station field runs to the entry's end, its line
        // ends with it: words end at any white space.
        {"call reference as the last word of an SDL entry",
         "00012345.001 |10:00:00.123 |AppInfo  |StationD: (0000123) CallState callState=1 callReference=20000001\r",
         true, "", "", true, "Out", "CallState", "(0000123)", "20000001", "", ""},
        {"call reference before a line feed and the entry's next line",
         "00012345.001 |10:00:00.123 |AppInfo  |StationD: (0000123) CallState callReference=7\n  lineInstance=1\r",
         true, "", "", true, "Out", "CallState", "(0000123)", "7", "", ""},
        {"conference id before a tab", kSdi + "StationD: (1) StartMediaTransmission conferenceID=16777220\t|",
         false, "", "", true, "Out", "StartMediaTransmission", "(1)", "16777220", "", ""},
        {"call identifier before a carriage return and a line feed",
         kSdi + "StationD: (1) CallInfo callIdentifier=42\r\n|", false, "", "", true, "Out", "CallInfo", "(1)", "42",
         "", ""},
        {"a name as the last word of an SDL entry loses its final dot",
         "00012345.001 |10:00:00.123 |AppInfo  |StationD: (0000123) CallState.\r", true, "", "", true, "Out",
         "CallState", "(0000123)", "", "", ""},
        {"a handle as the last word of an SDL entry",
         "00012345.001 |10:00:00.123 |AppInfo  |StationInit: (0000123)\r", true, "", "", true, "In", "", "(0000123)",
         "", "", ""},
        {"a name after a tab", kSdi + "StationD:\t(0000123)\tStopTone\f|", false, "", "", true, "Out", "StopTone",
         "(0000123)", "", "", ""},
        {"both markers: station d wins direction, init keeps address",
         kSdi + "StationD: (0000002) StartTone StationInit:" + kTags, false, "", "", true, "Out", "StartTone",
         "(0000002)", "", "10.1.1.50", "SEP001122334455"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SkinnyMessage m(c.entry, c.isSdl ? "12/01/2020" : "", c.isSdl, c.ipArg, c.devArg, 3600, true);
        EXPECT_EQ(m.getMsgType(), kMsgTypeSccp);
        EXPECT_EQ(m.GetMsgText(), c.entry);
        // A refused message keeps what was read ahead of its name, so the dropped rows still
        // expect a direction and a handle.
        EXPECT_EQ(m.okToAdd(), c.ok);
        EXPECT_EQ(m.getDirection(), c.direction);
        EXPECT_EQ(m.GetDirectionText(), c.direction);
        // Tokens that cannot be names are passed over, so TX [x] (y) yields none. InboundStim
        // could be a name but is skipped along with the dash behind it when another word follows;
        // in InboundStim x it stays the name.
        EXPECT_EQ(m.GetMessageName(), c.name);
        EXPECT_EQ(m.GetMsgName(), c.name);
        // A hex TCPHandle loses its 0x and runs to the comma; with no comma the handle stays
        // empty. A decimal one is cut to nine characters. Device Controller=[1,45,42] gives its
        // third number, padded to seven digits in parentheses: (0000042). A later TCPHandle=0x
        // makes the first handle read as hex too, so two characters are skipped and 12345678 gives
        // 345678.
        EXPECT_EQ(m.GetTcpHandle(), c.handle);
        EXPECT_EQ(m.GetCallReference(), c.callRef);
        // SDI station entries take address and device from the tags only if the text holds
        // StationInit:, so StationD with the same tags leaves both empty. Keepalives read IPAddr=
        // up to its comma instead.
        EXPECT_EQ(m.GetIPAddress(), c.ip);
        EXPECT_EQ(m.GetDeviceName(), c.dev);
    }
}

TEST_F(SkinnyTest, NameNormalisation) {
    struct NameCase {
        std::string token;
        std::string name;
        bool ok;
    };
    // A refused token is stored unchanged, with okToAdd false. Length and letter case matter: SEP
    // followed by 12 characters is refused, by 11 or 13 it passes. A lone dot at the end is
    // removed, but Stop.Tone. keeps both of its dots.
    const std::vector<NameCase> cases = {
        {"Keep", "KeepAliveTimeout", true},
        {"OffHook.", "OffHook", true},
        {"StopTone.", "StopTone", true},
        {"Stop.Tone.", "Stop.Tone.", true},
        {"restart0_OffHook", "OffHook", true},
        {"BrokenPipe", "Socket Broken", true},
        {"tartMediaTransmission", "StartMediaTransmission", true},
        {"alarmSeverity=2", "StationAlarm", true},
        {"StationRegisterMessageIdX", "Register", true},
        {"StationSubscribeDtmfPayloadResMessage", "StationSubscribeDtmfPayloadResponse", true},
        {"star_StationConnectionStatisticsRes:", "ConnectionStatisticsResponse", true},
        {"SEP001122334455", "SEP001122334455", false},
        {"SEP00112233445", "SEP00112233445", true},
        {"SEP0011223344556", "SEP0011223344556", true},
        {"SoftkeySets[1]", "SoftkeySets[1]", false},
        {"star_MediaExchangeAgenaOpenLogicalChannelX", "star_MediaExchangeAgenaOpenLogicalChannelX", false},
        {"CcSetupRes", "CcSetupRes", false},
        {"CcSeTupRes", "CcSeTupRes", true},  // differs from the refused one in a single inner letter
        {"StationRegisterMessageID:", "StationRegisterMessageID:", false},
        {"DBUG", "DBUG", false},
    };
    // Twice over: a token met before comes out as it did the first time,
    // whatever came in between.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.token);
            // The handle (1) fills the first place after StationD:, so the token under test is the
            // one read as the name.
            SkinnyMessage m(kSdi + "StationD: (1) " + c.token + "|", "", false, "", "", 0, true);
            EXPECT_EQ(m.GetMessageName(), c.name);
            EXPECT_EQ(m.okToAdd(), c.ok);
        }
    }
}

TEST_F(SkinnyTest, ValueSetsTakeNameAndHandle) {
    auto sets = MessageValueSets::MakeEmpty();
    for (const char* entry : {"StationD: (1) OffHook.|", "StationD: (2) restart0_OnHook|", "StationD: (1) OffHook|",
                              "StationInit: (3) OffHook" /* address and device from the tags */}) {
        SkinnyMessage m(kSdi + entry + kTags, "", false, "", "", 0, true);
        m.HandOverValues(*sets);
    }
    // Parsed names are handed over, not the words of the entry: OffHook. and OffHook become one
    // value, and restart0_OnHook arrives as OnHook.
    EXPECT_EQ(sets->messageName->GetList(), (std::vector<std::string>{"OffHook", "OnHook"}));
    EXPECT_EQ(sets->tcpHandle->GetList(), (std::vector<std::string>{"(1)", "(2)", "(3)"}));
    // Only the StationInit message has an address to give. The StationD ones leave theirs empty,
    // and no empty value enters the list.
    EXPECT_EQ(sets->deviceIp->GetList(), (std::vector<std::string>{"10.1.1.50"}));
}

TEST_F(SkinnyTest, ValidNameTokens) {
    SkinnyMessage m;
    // Some words are refused only in this exact form: device fails but Device passes, and TX fails
    // but TXX passes.
    for (const char* bad : {"", "(1)", "=x", "[a", "-", "Sending", "TCPPidX", "TX", "dual-mode", "DualModeInitReq;",
                            "a", "device", "is", "SdlListenRsp", "Listen"})
        EXPECT_FALSE(m.IsValidSCCPMsgName(bad)) << bad;
    for (const char* good : {"OffHook", "Device", "TXX", "InboundStim"}) EXPECT_TRUE(m.IsValidSCCPMsgName(good)) << good;
    EXPECT_TRUE(m.IsBlank(""));
    EXPECT_FALSE(m.IsBlank(" "));
}

TEST_F(SkinnyTest, KeepalivePredicates) {
    struct K {
        const char* name;
        bool ka, ack, timeout;
    };
    // The predicates look for exact stored names. The raw word KeepAliveMessage matches none of
    // them, because the parser stores such an entry as Keepalive.
    for (const K& k : std::vector<K>{{"Keepalive", true, false, false},
                                     {"KeepAliveAck", false, true, false},
                                     {"KeepAliveTimeout", false, false, true},
                                     {"KeepAliveMessage", false, false, false}}) {
        SkinnyMessage m;
        m.messageName = k.name;
        EXPECT_EQ(m.IsKeepalive(), k.ka) << k.name;
        EXPECT_EQ(m.IsKeepaliveAck(), k.ack) << k.name;
        EXPECT_EQ(m.IsKeepaliveTimeout(), k.timeout) << k.name;
    }
    SkinnyMessage ka(kSdi + "StationInput: InboundStim - KeepAliveMessage TCPHandle=0x1, IPAddr=1.2.3.4, x|y", "",
                     false, "", "", 0, true);
    EXPECT_TRUE(ka.IsKeepalive());
    SkinnyMessage timeout(kSdi + "StationD: (1) Keep|", "", false, "", "", 0, true);
    EXPECT_TRUE(timeout.IsKeepaliveTimeout());
}

TEST_F(SkinnyTest, DisplayText) {
    struct D {
        const char* label;
        std::string entry;
        bool isSdl;
        std::string expectedBody;
    };
    // An SDL body starts behind the AppInfo marker, which needs two blanks before its closing bar.
    // Without that marker the text is cut before its second bar, which here leaves only the number
    // and the time. An SDI entry is cut at the second bar as well, which removes its tags; with a
    // single bar nothing is cut.
    const std::vector<D> cases = {
        {"SDL body after AppInfo marker", "1 |10:00:00.000 |AppInfo  |StationInit: (1) OffHook", true,
         "StationInit: (1) OffHook"},
        {"AppInfo marker in another letter case", "1 |10:00:00.000 |APPINFO  |StationInit: (1) OffHook", true,
         "StationInit: (1) OffHook"},
        {"one blank in the marker cuts before the second bar", "1 |10:00:00.000 |AppInfo |StationInit: (1) OffHook",
         true, "1 |10:00:00.000 "},
        {"SDI body up to the second bar", kSdi + "StationInit: (1) OffHook" + kTags, false,
         "12/01/2020 10:00:00.123 CCM|StationInit: (1) OffHook"},
        {"one bar shows the whole text", kSdi + "StationInit: (1) OffHook", false,
         kSdi + "StationInit: (1) OffHook"},
    };
    for (const D& d : cases) {
        SCOPED_TRACE(d.label);
        SkinnyMessage m(d.entry, "12/01/2020", d.isSdl, "", "", 0, true);
        std::string text = m.Decode(false);
        auto headerEnd = text.find("\n\n");
        // The test must stop here if there is no empty line: npos + 2 wraps round to 1, and the
        // wrong text would be compared.
        ASSERT_NE(headerEnd, std::string::npos);
        EXPECT_EQ(text.substr(headerEnd + 2), d.expectedBody + "\n");
    }
}

TEST_F(SkinnyTest, DisplayHeaders) {
    SkinnyMessage in(kSdi + "StationInit: (1) OffHook|<DEV::SEPX>", "", false, "", "", 0, true);
    in.SetSourceFilePath("/tmp/x");
    in.SetFileName("trace01.txt");
    EXPECT_EQ(in.GetIPAddress(), "");
    const std::string body = kSdi + "StationInit: (1) OffHook";
    EXPECT_EQ(in.Decode(false),
              "Inbound SCCP message from SEPX () at " + std::string(in.GetTimestamp()) + "\n\n" + body + "\n");
    EXPECT_EQ(in.Decode(true), in.Decode(false) + "\nSource Filename: trace01.txt");

    // The header is put together on each Decode call, so an address set later shows up in the next
    // one.
    in.SetIPAddress("10.1.1.9");
    EXPECT_EQ(in.GetIPAddress(), "10.1.1.9");
    EXPECT_EQ(in.Decode(false).rfind("Inbound SCCP message from SEPX (10.1.1.9) at ", 0), 0u);

    // With no field to parse, direction, device, address and time stay empty. Decode words an
    // empty direction as outbound, and the empty device leaves two blanks before the parentheses.
    SkinnyMessage none("no markers here", "", false, "", "", 0, true);
    EXPECT_EQ(none.Decode(false), "Outbound SCCP message to  () at \n\nno markers here\n");
}

TEST_F(SkinnyTest, Times) {
    SkinnyMessage sdi(kSdi + "StationInit: (1) OffHook|", "", false, "", "", 0, true);
    EXPECT_EQ(sdi.GetTimestamp(), "12/01/2020 10:00:00.123");
    SkinnyMessage sdl("1 |10:00:00.123 |AppInfo  |StationInit: (1) OffHook", "12/01/2020", true, "", "", 3600, false);
    EXPECT_EQ(sdl.GetTimestamp(), "12/01/2020 10:00:00.123");
    // The offset is in seconds and the epoch values are in milliseconds; UTC is the local value
    // minus the offset.
    EXPECT_EQ(sdl.GetEpochTimestamp() - sdl.GetEpochTimestampGMT(), 3600 * 1000);
    EXPECT_FALSE(sdl.usingGlobalGmtOffset);
    // The local value depends only on the written date and time, so offsets of 0 and 3600 give the
    // same number.
    EXPECT_EQ(sdl.GetEpochTimestamp(), sdi.GetEpochTimestamp());
}

}  // namespace

}  // namespace skinny_message_test
}  // namespace
