// Header shapes: compact names, letter case, folding, missing headers, IPv6,
// several Via, bodies of several kinds, and the correlation-map writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/App.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "decoders/sip/SIPMessage.h"
#include "parsers/LoadContext.h"
#include "decoders/sip/PcapHeaderData.h"
#include "text/Text.h"
#include "../../support/FileText.h"

namespace {
namespace sip_header_test {

using qv::LoadContext;
using qv::app::App;
using qv::sip::PcapHeaderData;
using qv::sip::SIPMessage;

namespace {

// QV_CORPUS_DIR comes from the build and has to be something a std::string can be made from, such
// as a string literal. The folder may be absent: TortureMessages looks for its INDEX.tsv first and
// skips itself when that cannot be opened.
const std::string kTortureFolder = std::string(QV_CORPUS_DIR) + "/rfc4475";

std::string ReadCorpus(const std::string& name) {
    return qvtest::ReadFileText(kTortureFolder + "/" + name);
}

// One message and what both constructors should read from it. Rows are filled by position and most
// members are strings, so two swapped values still compile; keep new members and new rows in this
// order. The label is more than trace text, since the loop picks out one row by how its label
// begins.
struct HeaderCase {
    const char* label;
    std::string text;
    std::string name;
    bool isRequest;
    std::string fromUser, fromTag, toUser, toTag, via, callId, cseq, contentType;
};

// Packet data for the capture constructor, with the ports left at their defaults. Its addresses
// differ from each Via host the tables expect, so a Via result taken from the packet rather than
// from the header would fail.
PcapHeaderData Capture() {
    PcapHeaderData c;
    c.srcIp = "192.0.2.10";
    c.dstIp = "192.0.2.20";
    c.protocol = "UDP";
    return c;
}

// Two different 32-digit values, so that a local and a remote session id that changed places would
// be noticed.
const std::string kSid1 = "ab30317f1a784dc48ff824d0d3715d86";
const std::string kSid2 = "47755a9de7794ba387653f2099600ef2";

TEST(SipHeaders, ShapesThroughBothConstructors) {
    const std::vector<HeaderCase> cases = {
        {"compact names",
         "INVITE sip:bob@b.example SIP/2.0\r\nv: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\r\n"
         "f: Alice <sip:alice@a.example>;tag=ft\r\nt: <sip:bob@b.example>\r\ni: cid-compact\r\n"
         "CSeq: 1 INVITE\r\nc: application/sdp\r\nl: 0\r\n\r\n",
         "INVITE", true, "alice", "ft", "bob", "", "10.0.0.9", "cid-compact", "1 INVITE", "application/sdp"},
        {"letter case of names and parameters",
         "BYE sip:bob@b.example SIP/2.0\nVIA: SIP/2.0/TCP host.example:5060;branch=z9hG4bK2\n"
         "FROM: <sip:alice@a.example>;TAG=up\ntO: <sip:bob@b.example>;Tag=down\ncall-id: lower\ncseq: 2 BYE\n\n",
         "BYE", true, "alice", "up", "bob", "down", "host.example", "lower", "2 BYE", ""},
        {"tags end at the next parameter; blanks around the colon and in CSeq",
         "SIP/2.0 180 Ringing\nVia : SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK3\n"
         "From: <sip:701@10.1.1.1>;tag=abc;x=y\nTo  : <sip:702@10.1.1.2>;tag=def;y=z\n"
         "Call-ID:   spaced\nCSeq:  102   INVITE\n\n",
         "180 Ringing", false, "701", "abc", "702", "def", "10.0.0.1", "spaced", "102 INVITE", ""},
        {"missing headers",
         "OPTIONS sip:x@y SIP/2.0\nCall-ID: only\n\n", "OPTIONS", true, "", "", "", "", "", "only", " ", ""},
        {"IPv6 hosts",
         "INVITE sip:bob@[2001:db8::2] SIP/2.0\nVia: SIP/2.0/UDP [2001:db8::9]:5060;branch=z9hG4bK4\n"
         "From: <sip:[2001:db8::1]>;tag=v6\nTo: <sip:bob@[2001:db8::2]:5060>\nCall-ID: v6\nCSeq: 4 INVITE\n\n",
         "INVITE", true, "", "v6", "bob", "", "2001:db8::9", "v6", "4 INVITE", ""},
        {"several Via entries in one line and on later lines",
         "INVITE sip:bob@b SIP/2.0\nVia: SIP/2.0/UDP first.example;branch=a, SIP/2.0/UDP second.example;branch=b\n"
         "Via: SIP/2.0/TLS third.example;branch=c\nFrom: <sip:a@a>;tag=1\nTo: <sip:b@b>\nCall-ID: mv\n"
         "CSeq: 5 INVITE\n\n",
         "INVITE", true, "a", "1", "b", "", "first.example", "mv", "5 INVITE", ""},
        {"Accept and User-Agent before To are not the To header",
         "INVITE sip:bob@b SIP/2.0\nAccept: application/sdp\nUser-Agent: Phone-8865/12.0\n"
         "From: \"Alice, A.\" <sips:alice@a.example>;tag=q\nTo: <sip:bob@10.1.1.9>\nVia: SIP/2.0/TLS 10.1.1.8:5061\n"
         "Call-ID: ua\nCSeq: 6 INVITE\n\n",
         "INVITE", true, "alice", "q", "bob", "", "10.1.1.8", "ua", "6 INVITE", ""},
        {"a body of another type is not read for headers",
         "NOTIFY sip:a@a SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.5;branch=z9hG4bK7\nFrom: <sip:b@b>;tag=n1\n"
         "To: <sip:a@a>;tag=n2\nCall-ID: outer\nCSeq: 7 NOTIFY\nContent-Type: message/sipfrag;version=2.0\n\n"
         "SIP/2.0 200 OK\nCall-ID: inner\nSession-ID: " + kSid1 + ";remote=" + kSid2 + "\nVia: SIP/2.0/UDP 9.9.9.9\n",
         "NOTIFY", true, "b", "n1", "a", "n2", "10.0.0.5", "outer", "7 NOTIFY", "message/sipfrag;version=2.0"},
        {"a Via header is never the start line",
         "Via: SIP/2.0/TCP 10.0.0.1;branch=z9hG4bK8\nSIP/2.0 200 OK\nFrom: <sip:a@a>;tag=s\nTo: <sip:b@b>;tag=t\n"
         "Call-ID: order\nCSeq: 8 INVITE\n\n",
         "200 OK", false, "a", "s", "b", "t", "", "order", "8 INVITE", ""},
    };
    for (const HeaderCase& c : cases) {
        // Pass 0 goes through the capture constructor and pass 1 through the record constructor.
        // Both are held to the same expected row, so a header rule changed for one of them has to
        // hold for the other.
        for (int ctor = 0; ctor < 2; ++ctor) {
            SCOPED_TRACE(std::string(c.label) + (ctor ? " (record)" : " (capture)"));
            // Done before each construction, not once per test, so that no row depends on the rows
            // before it.
            App::ResetForTesting();
            auto m = ctor ? std::make_unique<SIPMessage>(c.text, "192.0.2.10", "5060", "192.0.2.20", "5060", 0, "RX")
                          : std::make_unique<SIPMessage>(c.text, Capture());
            // The row is recognised by the start of its label; rewording that label would send its
            // record pass into the full checks below, which expect "200 OK" as the name.
            if (ctor == 1 && std::string(c.label).rfind("a Via header", 0) == 0) {
                // A record's start line is its first line.
                EXPECT_EQ(m->GetMessageName(), "");
                continue;
            }
            // A request is named by its method alone, a response by its code and reason together,
            // as in "180 Ringing".
            EXPECT_EQ(m->GetMessageName(), c.name);
            EXPECT_EQ(m->isRequest, c.isRequest);
            EXPECT_EQ(m->GetFromHeaderUser(), c.fromUser);
            // The device tag is compared with the From tag in both passes. It ends at the next
            // semicolon, so "tag=abc;x=y" gives "abc", and the parameter name may be in any case,
            // as "TAG=up" shows.
            EXPECT_EQ(m->GetDeviceTag(), c.fromTag);
            EXPECT_EQ(m->GetToHeaderUser(), c.toUser);
            EXPECT_EQ(m->GetToTag(), c.toTag);
            // Expected is the host of the first Via entry, without port or brackets:
            // "[2001:db8::9]:5060" gives "2001:db8::9". In the row whose Via stands above the
            // start line the result is empty, so a header before the start line does not count.
            EXPECT_EQ(m->GetViaHeaderIp(), c.via);
            EXPECT_EQ(m->GetCallId(), c.callId);
            // Number and method are joined by one blank whatever stood between them, so "102
            // INVITE" reads "102 INVITE". With no CSeq header both halves are empty and the blank
            // remains, which is why the missing-headers row expects " " and not "".
            EXPECT_EQ(m->GetCSeqNumAndMethod(), c.cseq);
            EXPECT_EQ(m->GetContentType(), c.contentType);
            // The NOTIFY row is the one with a Session-ID, and it stands in the body. An empty
            // result there shows that the scan stopped at the end of the headers.
            EXPECT_EQ(m->GetSessionIdLocal(), "");
            EXPECT_EQ(m->GetMsgHash().size(), 16u);
        }
    }
}

TEST(SipHeaders, TortureMessages) {
    // A missing corpus counts as a skip, so the suite can still run without the folder.
    if (!std::ifstream(kTortureFolder + "/INDEX.tsv")) GTEST_SKIP() << "corpus folder " << kTortureFolder << " not found";
    // Filled by position like HeaderCase, but an empty member does not mean the same in each
    // column; the loop below decides which are compared.
    struct Case {
        const char* file;
        std::string name, fromUser, fromTag, toUser, toTag, via, callId, cseq;
    };
    // Three conventions hold here. A row with neither From user nor Via is checked for its name
    // only, a From tag of "*" is checked by its two ends, and an empty Call-ID is not compared. An
    // empty tag in a full row is a real expectation: the header must have none.
    const std::vector<Case> cases = {
        {"wsinv.dat", "INVITE", "jdrosen", "98asjd8", "vivekg", "1918181833n", "192.0.2.2", "wsinv.ndaksdj@192.0.2.1",
         "0009 INVITE"},
        {"intmeth.dat", "!interesting-Method0123456789_*+`.%indeed'~", "mundane", "_token~1'+`*%!-.", "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/", "",
         "host1.example.com", "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{",
         "139122385 !interesting-Method0123456789_*+`.%indeed'~"},
        {"lwsdisp.dat", "OPTIONS", "caller", "323", "user", "", "funky.example.com", "lwsdisp.1234abcd@funky.example.com",
         "60 OPTIONS"},
        {"transports.dat", "OPTIONS", "caller", "323", "user", "", "t1.example.com", "transports.kijh4akdnaqjkwendsasfdj",
         "60 OPTIONS"},
        {"longreq.dat", "INVITE", "amazinglylongcallernameamazinglylongcallernameamazinglylongcallernameamazinglylongcallernameamazinglylongcallername", "*", "user", "", "sip33.example.com", "", "3882340 INVITE"},
        {"noreason.dat", "100", "user", "39ansfi3", "user", "902jndnke3", "192.0.2.105", "noreason.asndj203insdf99223ndf",
         "35 INVITE"},
        {"semiuri.dat", "OPTIONS", "", "", "", "", "", "", ""},
        {"mpart01.dat", "MESSAGE", "", "", "", "", "", "", ""},
        {"badvers.dat", "", "", "", "", "", "", "", ""},
        // Several blanks between the parts of a request line: read all the same.
        {"lwsstart.dat", "INVITE", "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        App::ResetForTesting();
        const std::string text = ReadCorpus(c.file);
        // An unread file must not go on as an empty message: the badvers.dat row expects an empty
        // name and could pass without having tested anything. The assertion ends the whole test,
        // so later rows are not run either.
        ASSERT_FALSE(text.empty());
        SIPMessage m(text, Capture());
        EXPECT_EQ(m.GetMessageName(), c.name);
        // Both members have to be empty for the row to stop here; a row that gives either one is
        // compared in full.
        if (c.fromUser.empty() && c.via.empty()) continue;  // name only
        EXPECT_EQ(m.GetFromHeaderUser(), c.fromUser);
        if (c.fromTag == "*") {
            // This tag is too long to spell out in the table. Checking the beginning and the end
            // together still catches a tag that was cut short.
            EXPECT_TRUE(qv::text::StartsWith(m.GetDeviceTag(), "12982982982982982982"));
            EXPECT_TRUE(qv::text::EndsWith(m.GetDeviceTag(), "2982424")) << m.GetDeviceTag();
        } else {
            EXPECT_EQ(m.GetDeviceTag(), c.fromTag);
        }
        EXPECT_EQ(m.GetToHeaderUser(), c.toUser);
        EXPECT_EQ(m.GetToTag(), c.toTag);
        EXPECT_EQ(m.GetViaHeaderIp(), c.via);
        if (!c.callId.empty()) {
            EXPECT_EQ(m.GetCallId(), c.callId);
        }
        // The number is compared as text, so leading zeros must survive: wsinv.dat expects "0009
        // INVITE".
        EXPECT_EQ(m.GetCSeqNumAndMethod(), c.cseq);
    }
}

TEST(SipHeaders, GuidSessionAndRemoteControlMapWrites) {
    // The message keeps its identifiers; its reader writes them into its load's maps.
    LoadContext ctx;
    const std::string text = "INVITE sip:bob@b SIP/2.0\nRaviv-Guid: 1-2-3-4@10.0.0.1\nCall-ID: c-guid\n"
                             "Session-ID: " + kSid1 + ";remote=" + kSid2 + "\n"
                             "Content-Type: application/x-raviv-remotecc-request+xml\n\n"
                             "<x><callid>quoted-cid</callid></x>\n";
    SIPMessage blk(text, Capture());
    // The GUID is kept as written, with the host after the @, and that whole text is the key
    // looked up in the map below.
    EXPECT_EQ(blk.RavivGuid, "1-2-3-4@10.0.0.1");
    EXPECT_EQ(blk.GetAnalysisCallId(), "00000001000000020000000300000004");
    EXPECT_EQ(blk.GetSessionIdLocal(), kSid1);
    EXPECT_EQ(blk.GetSessionIdRemote(), kSid2);
    EXPECT_EQ(blk.GetRemoteCcCallId(), "quoted-cid");
    EXPECT_TRUE(ctx.sipRavivGuids->GetCallIdGivenRavivGuid("1-2-3-4@10.0.0.1") == nullptr);  // not by construction
    // This call fills the maps. The lookup just above has to stay before it, or it could no longer
    // show that building a message writes nothing to them.
    ctx.NoteSipIdentifiers(blk);
    auto g = ctx.sipRavivGuids->GetCallIdGivenRavivGuid("1-2-3-4@10.0.0.1");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Items(), std::vector<std::string>{"c-guid"});
    auto a = ctx.sipAnalysisIds->GetCallIdGivenAnalysisId("00000001000000020000000300000004");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Items(), std::vector<std::string>{"c-guid"});
    // The local id leads to a Call-ID, while the remote id is looked up as a key of the
    // session-to-session map.
    ASSERT_TRUE(ctx.sipSessions->SessionIdToCallIdMap.Contains(kSid1));
    ASSERT_TRUE(ctx.sipSessions->SessionIdToSessionIDMap.Contains(kSid2));
    // The block constructor keeps the quoted Call-ID in the message only.
    EXPECT_TRUE(ctx.sipSessions->CallIdToCallIdMap.Empty());

    // The record constructor links the two Call-IDs.
    SIPMessage rec(text, "10.0.0.1", "5060", "10.0.0.2", "5060", 0, "TX");
    // The record goes into the same context as the block message, so the check that the Call-ID
    // links are empty must run before this line.
    ctx.NoteSipIdentifiers(rec);
    ASSERT_TRUE(ctx.sipSessions->CallIdToCallIdMap.Contains("c-guid"));
    EXPECT_TRUE(ctx.sipSessions->CallIdToCallIdMap.Find("c-guid")->get()->RelatedCallIds.Contains("quoted-cid"));
}

TEST(SipHeaders, MalformedIdentifiersWriteWhatTheyCan) {
    LoadContext ctx;
    // Three-part GUID, no Call-ID, Session-ID without its remote part.
    SIPMessage m("INVITE sip:b@b SIP/2.0\nRaviv-Guid: 7-8-9\nSession-ID: " + kSid1 + "\nCSeq: 1\n\n", Capture());
    ctx.NoteSipIdentifiers(m);
    EXPECT_EQ(m.RavivGuid, "7-8-9");
    // Three parts are not enough for an analysis id, so it stays empty, though the GUID itself is
    // kept and mapped.
    EXPECT_EQ(m.GetAnalysisCallId(), "");
    auto g = ctx.sipRavivGuids->GetCallIdGivenRavivGuid("7-8-9");
    ASSERT_TRUE(g);
    // With no Call-ID in the message the GUID is still entered, paired with an empty string.
    EXPECT_EQ(g->Items(), std::vector<std::string>{""});
    // The header does hold a valid-looking local id, but without ";remote=" neither half is taken,
    // and so nothing reaches the session map.
    EXPECT_EQ(m.GetSessionIdLocal(), "");
    EXPECT_TRUE(ctx.sipSessions->SessionIdToCallIdMap.Empty());

    // An empty Raviv-Guid header still maps its Call-ID under the empty GUID.
    SIPMessage empty("INVITE sip:b@b SIP/2.0\nRaviv-Guid:\nCall-ID: e\n\n", Capture());
    ctx.NoteSipIdentifiers(empty);
    auto e = ctx.sipRavivGuids->GetCallIdGivenRavivGuid("");
    ASSERT_TRUE(e);
    // The same context already holds "7-8-9" from the first message; the empty GUID is a key of
    // its own, so its list holds just "e".
    EXPECT_EQ(e->Items(), std::vector<std::string>{"e"});
    // This looks at m again, not at the message just built. Its "CSeq: 1" has no method, so the
    // number is dropped too, leaving the prefix "CSeq: " and the joining blank.
    EXPECT_EQ(m.GetCSeq(), "CSeq:  ");

    // A part of 2^32 or more is never cut; SDP with a redaction marker is put back.
    SIPMessage big("INVITE sip:b@b SIP/2.0\nRaviv-Guid: 4294967296-1-2-3\nCall-ID: x\nContent-Type: application/sdp\n\n"
                   "****redacted from logs****\n",
                   Capture());
    // 4294967296 is 2^32, or 100000000 in hex, nine digits. Eight is thus a least width and not a
    // fixed one, and the id grows to 33 characters.
    EXPECT_EQ(big.GetAnalysisCallId(), "100000000000000010000000200000003");
    big.ReplaceRedactedSDP("v=0\no=- 1 1 IN IP4 10.0.0.1");
    // The new SDP is passed without a final newline, yet one is expected after it, and three
    // before it. The check is exact about both, so a change in how the body is spliced in shows up
    // here.
    EXPECT_TRUE(qv::text::Contains(big.GetMsgText(), "\n\n\nv=0\no=- 1 1 IN IP4 10.0.0.1\n")) << big.GetMsgText();
    EXPECT_FALSE(qv::text::Contains(big.GetMsgText(), "redacted"));
}

TEST(SipHeaders, StartLineAndScanLimits) {
    App::ResetForTesting();
    // Two lines are too few for a start line; the hash still covers both.
    SIPMessage two("log header\nINVITE sip:a@b SIP/2.0", "", false, 0, nullptr, true, nullptr, "");
    EXPECT_EQ(two.GetMessageName(), "");
    EXPECT_EQ(two.GetMsgHash().size(), 16u);

    // "t: //" is no To header; an SDP Content-Type ends the remote-control scan.
    SIPMessage m("INVITE sip:a@b SIP/2.0\nt: //-1/xyz\nTo: <sip:bob@10.0.0.2>;tag=real\n"
                 "Content-Type: application/sdp\nCall-ID: c\n\n<callid>ignored</callid>\n",
                 PcapHeaderData{});
    // "t" is the compact name of To, so the first line would win if its "//" value were not passed
    // over; the user and tag come from the line after it.
    EXPECT_EQ(m.GetToHeaderUser(), "bob");
    EXPECT_EQ(m.GetToTag(), "real");
    EXPECT_EQ(m.GetRemoteCcCallId(), "");

    // A remote-control element before the Content-Type line is not read.
    SIPMessage early("INVITE sip:a@b SIP/2.0\nCall-ID: c\n<callid>early</callid>\n"
                     "Content-Type: application/x-raviv-remotecc-request+xml\n\n",
                     "1.1.1.1", "", "2.2.2.2", "", 0, "RX");
    // GuidSessionAndRemoteControlMapWrites has the same content type with the element after that
    // line, and there it is read. The order of the two lines makes the difference.
    EXPECT_EQ(early.GetRemoteCcCallId(), "");
}

// Runs of blanks between the parts of a start line, as some traces (and RFC
// 3665's own flows) print them.
TEST(SipHeaders, StartLineBlanks) {
    struct Case {
        const char* line;
        const char* name;  // empty: no start line
    };
    // A status needs exactly three digits set off by blanks, so 48, 4860 and "SIP/2.0486" give no
    // name. A request needs both a method and a URI before the version, which rules out "INVITE
    // SIP/2.0". The version must also end where it should: the "SIP/2.0x" inside the INFO address
    // is passed over for the one at the end.
    const Case cases[] = {
        {"SIP/2.0 486 Busy Here", "486 Busy Here"},
        {"SIP/2.0  486 Busy Here", "486 Busy Here"},
        {"SIP/2.0 \t 200 OK  ", "200 OK"},
        {"SIP/2.0  180", "180"},
        {"INVITE  sip:bob@b.example   SIP/2.0", "INVITE"},
        {"BYE\tsip:bob@b.example SIP/2.0  ", "BYE"},
        {"SIP/2.0486 Busy Here", ""},
        {"SIP/2.0  48 Busy", ""},
        {"SIP/2.0  4860 Busy", ""},
        {"sip:bob@b.example  SIP/2.0", ""},
        {"INVITE  SIP/2.0", ""},
        // Long lines, the version in any case, decoys before the real one.
        {"NOTIFY sip:events-of-a-very-long-user@host.example.com;transport=tcp sip/2.0", "NOTIFY"},
        {"log prefix SIP/2.0/UDP then SIP/2.1 and /2.0 then SIP/2.0 603 Declined", "603 Declined"},
        {"INFO sip:SIP/2.0x@host.example.com:5060;user=phone;lr;ob SIP/2.0", "INFO"},
        {"a line of text long enough for the wide search, with no version at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        App::ResetForTesting();
        // The added headers keep the text above the two lines that are too few for a start line.
        // Their CSeq says INVITE in each case, so a name such as BYE or NOTIFY can only have come
        // from the start line.
        SIPMessage m(std::string(c.line) + "\nCall-ID: c\nCSeq: 1 INVITE\n\n", Capture());
        EXPECT_EQ(m.GetMessageName(), c.name);
    }
}

TEST(SipHeaders, RecordConstructor) {
    App::ResetForTesting();
    // Written with CRLF line ends on purpose: a check below expects no carriage return to be left
    // in the message text.
    const std::string inv = "INVITE sip:bob@10.0.0.2 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK9\r\n"
                            "To: <sip:bob@10.0.0.2>\r\nFrom: <sip:al@10.0.0.1>;tag=r\r\nCall-ID: rc\r\nCSeq: 9 INVITE\r\n\r\n";
    SIPMessage rx(inv, "10.0.0.1", "5060", "10.0.0.2", "5060", 0, "RX");
    EXPECT_EQ(rx.GetDirectionText(), "In");
    // For "RX" the IP address is the far side, here the source, and the node is the destination.
    // The "TX" message below has the same four address arguments and expects the two the other way
    // round.
    EXPECT_EQ(rx.GetIPAddress(), "10.0.0.1");
    EXPECT_EQ(rx.GetNodeId(), "10.0.0.2");
    EXPECT_FALSE(rx.usingGlobalGmtOffset);
    // The time argument is added to a fixed base without scaling: 0 gives the base itself, and
    // 1999 further down gives the base plus 1999.
    EXPECT_EQ(rx.GetEpochTimestamp(), 2082844800000);
    // Two time lines are expected at the very end of the text. The match is exact, including the
    // blank after the first colon and none after the second.
    EXPECT_TRUE(qv::text::EndsWith(rx.GetMsgText(), "\n\nTimestamp: 2082844800000\nUTC Timestamp:2082844800000"));
    EXPECT_FALSE(qv::text::Contains(rx.GetMsgText(), "\r"));

    SIPMessage tx(inv, "10.0.0.1", "5060", "10.0.0.2", "5060", 1999, "TX");
    EXPECT_EQ(tx.GetDirectionText(), "Out");
    EXPECT_EQ(tx.GetIPAddress(), "10.0.0.2");
    EXPECT_EQ(tx.GetNodeId(), "10.0.0.1");
    EXPECT_EQ(tx.GetEpochTimestamp(), 2082844800000 + 1999);

    // No source address: an outgoing request's node is its Via host, a response's the To host.
    SIPMessage txNoSrc(inv, "", "", "10.0.0.2", "", 0, "TX");
    EXPECT_EQ(txNoSrc.GetNodeId(), "10.0.0.1");
    SIPMessage resp("SIP/2.0 200 OK\nVia: SIP/2.0/UDP 10.0.0.1\nTo: <sip:bob@10.0.0.2>;tag=z\nCall-ID: rc\n\n", "",
                    "", "10.0.0.7", "", 0, "TX");
    // Via host, To host and destination are three different addresses here, so the result shows
    // which one was used.
    EXPECT_EQ(resp.GetNodeId(), "10.0.0.2");
    EXPECT_EQ(resp.GetMessageName(), "200 OK");

    // A code that is neither "RX" nor "TX" leaves direction, address and node empty even though
    // both addresses were given; the text is still parsed, as the message name shows.
    SIPMessage other(inv, "10.0.0.1", "", "10.0.0.2", "", 0, "XX");
    EXPECT_EQ(other.GetDirectionText(), "");
    EXPECT_EQ(other.GetIPAddress(), "");
    EXPECT_EQ(other.GetNodeId(), "");
    EXPECT_EQ(other.GetMessageName(), "INVITE");
}

}  // namespace

}  // namespace sip_header_test
}  // namespace
