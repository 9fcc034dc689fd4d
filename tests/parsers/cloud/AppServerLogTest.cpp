// The application server's SIP log: entries, times as written, the host
// name as the alias of the server's address.
#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/AddressMaps.h"
#include "text/Text.h"

namespace {
namespace app_server_log_test {

using qv::cloud::ParseBroadworkLog;

using namespace cloudtest;

namespace {

TEST(AppServerLog, EntriesTimesAndAlias) {
    CloudFixture fx;
    const int64_t lines = fx.ReadFixture(ParseBroadworkLog, "appserver_sip.log");
    const std::string peer = "198.51.100.20";
    const std::string server = "10.20.0.5";
    // Each row starts with the line of the entry's header, not of the SIP text. Peer and server
    // keep their places for "In" and "Out" alike; only the direction word changes.
    ExpectMessages(fx,
                   {{2, "INVITE", "In", peer, server, At(2024, 3, 5, 10, 20, 30, 70)},       // "070"
                    {17, "100 Trying", "Out", peer, server, At(2024, 3, 5, 10, 20, 30, 7)},  // "7"
                    // No UTC time: the time of the entry before.
                    {29, "180 Ringing", "Out", peer, server, At(2024, 3, 5, 10, 20, 30, 7)}},
                   Fixture("appserver_sip.log"));
    auto m = fx.Sips();
    // Stops the test here on a wrong count, because m[0] is read below.
    ASSERT_EQ(m.size(), 3u);
    // Head and body keep one empty line between them; lines are trimmed.
    EXPECT_TRUE(qv::text::StartsWith(m[0]->GetMsgText(),
                                     "INVITE sip:5000@10.20.0.5 SIP/2.0\n"
                                     "Via: SIP/2.0/UDP 198.51.100.20:5060;branch=z9hG4bK-b1\n"
                                     "From: <sip:6000@198.51.100.20>;tag=x1\n"
                                     "To: <sip:5000@10.20.0.5>\n"
                                     "Call-ID: bw-1@198.51.100.20\n"
                                     "CSeq: 1 INVITE\n"
                                     "Raviv-Guid: 11-22-33-44\n"
                                     "Content-Type: application/sdp\n"
                                     "\n"
                                     "v=0\n"
                                     "c=IN IP4 198.51.100.20\n\nTimestamp: "))
        << m[0]->GetMsgText();
    EXPECT_EQ(fx.app.Working().linesProcessed, lines);
    EXPECT_TRUE(fx.app.Working().messageTypesFound->containsSIPMessage);
    EXPECT_EQ(fx.RowsWith("appserver_sip.log line 29: entry header without a UTC time; the time of the entry before is used")
                  .size(),
              1u);
    EXPECT_EQ(fx.RowsWith(" line ").size(), 1u);
    EXPECT_EQ(fx.RowsWith(" Done Parsing").size(), 1u);

    // The later host-name line wins, read after its marker whatever precedes it.
    ASSERT_TRUE(fx.app.Working().deviceAliasList);
    EXPECT_EQ(fx.app.Working().deviceAliasList->GetDescriptionForIp(server), "as02.example.net");

    ASSERT_TRUE(fx.app.Working().iosGuidList);
    ASSERT_EQ(fx.app.Working().iosGuidList->Size(), 1u);
    // The key is the value of the INVITE's Raviv-Guid header. 6000 is the user in From; 5000 is
    // the user in both To and the request line, so this does not tell which of the two was read.
    auto r = *fx.app.Working().iosGuidList->Find("11-22-33-44");
    EXPECT_EQ(r->callingPartyNumber(), "6000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "5000");
    EXPECT_EQ(r->OutgoingProtocolID(), "1");
}

TEST(AppServerLog, EntryEdges) {
    // One entry header, newline included. In the cases below an entry is this line, one unused
    // line ("x"), the direction line and then the SIP text.
    const std::string h = "2024.03.05 10:00:00:000 UTC | Info | Sip | Call Half Input Adapter | x\n";
    const std::string invite = "INVITE sip:1@10.0.0.9 SIP/2.0\nTo: <sip:1@10.0.0.9>\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<int64_t> lines;  // line numbers of the messages
        std::string address;         // of the first message
        const char* alias;           // of 10.0.0.9, nullptr: none
    };
    const std::vector<Case> cases = {
        {"two headers in a row: the second is the entry's unused line",
         h + h + "SIP Bytes IN from 10.0.0.1:5060\n" + invite, {1}, "10.0.0.1", nullptr},
        {"no direction word: the entry's fourth line is read as any other",
         h + "x\nnothing here\n" + h + "x\nSIP Bytes OUT to 10.0.0.2:5060\n" + invite, {4}, "10.0.0.2", nullptr},
        {"a direction word without an address", h + "x\nSIP Bytes OUT somewhere\n" + invite, {1}, "", nullptr},
        {"a header among the last two lines", invite + h + "x", {}, "", nullptr},
        {"an empty line first counts as the first empty line",
         "Hostname: srv\n" + h + "x\nSIP Bytes IN from 10.0.0.1:5060\n\n" + invite + "\nINVITE sip:2@b SIP/2.0\n",
         {2}, "10.0.0.1", "srv"},
        {"a line of blanks does not end the entry",
         h + "x\nSIP Bytes IN from 10.0.0.1:5060\n" + invite + "   \n\nbody\n  \n\n" + h +
             "x\nSIP Bytes IN from 10.0.0.1:5060\n" + invite,
         {1, 11}, "10.0.0.1", nullptr},
        {"a host-name line with a SIP header marker opens no entry",
         "Hostname: a | Sip | b\n" + h + "x\nSIP Bytes IN from 10.0.0.1:5060\n" + invite, {2}, "10.0.0.1",
         "a | Sip | b"},
        {"a host-name line inside an entry is message text",
         h + "x\nSIP Bytes IN from 10.0.0.1:5060\n" + invite + "Hostname: inside\n", {1}, "10.0.0.1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that messages and aliases of one case cannot satisfy the
        // next.
        CloudFixture fx;
        const int64_t lines = fx.Read(ParseBroadworkLog, c.text, "as.log");
        auto m = fx.Sips();
        // Guards the indexing of c.lines below. A failure ends the whole test, so the cases after
        // it do not run.
        ASSERT_EQ(m.size(), c.lines.size());
        for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i]->GetLineNumber(), c.lines[i]);
        // The case with a header among the last two lines expects no message, so there is no
        // address to compare.
        if (!m.empty()) {
            EXPECT_EQ(m[0]->GetIPAddress(), c.address);
        }
        // Holds for every case, also when no message comes out: lines outside an entry count as
        // processed too.
        EXPECT_EQ(fx.app.Working().linesProcessed, lines);
        // A list that was never made and an empty description both count as no alias.
        const bool hasAlias =
            fx.app.Working().deviceAliasList && fx.app.Working().deviceAliasList->GetDescriptionForIp("10.0.0.9") != "";
        EXPECT_EQ(hasAlias, c.alias != nullptr);
        // Testing hasAlias again keeps a failed check above from going on to use a list that may
        // be null.
        if (c.alias && hasAlias) {
            EXPECT_EQ(fx.app.Working().deviceAliasList->GetDescriptionForIp("10.0.0.9"), c.alias);
        }
    }
}

}  // namespace

}  // namespace app_server_log_test
}  // namespace
