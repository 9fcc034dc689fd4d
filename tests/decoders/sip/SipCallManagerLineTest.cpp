// The call-manager dump line's direction, address and port: the hand-written
// reader must answer exactly as the two patterns it stands in for, on the
// lines real traces write and on lines built to hit each edge of the
// patterns' backtracking (leftmost start, every gap as long as it can be).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoders/sip/CallManagerPeer.h"
#include "text/Regex.h"
#include "text/Text.h"

namespace {
namespace sip_call_manager_line_test {

namespace {

using qv::sip::CallManagerPeer;
using qv::sip::FindCallManagerPeer;

struct Expected {
    bool matched = false;
    bool incoming = false;
    std::string address, port;
};

Expected ByPattern(std::string_view line, bool udp) {
    static const qv::text::Regex kUdp(R"re((Incoming|Outgoing) SIP.*message .*(to|from) (.*):[[](\d*)[]])re");
    static const qv::text::Regex kOther(R"re((Incoming|Outgoing) SIP.*message (to|from) (.*) on port (\d*))re");
    qv::text::RegexMatch m;
    Expected e;
    if (!(udp ? kUdp : kOther).Search(line, m)) return e;
    e.matched = true;
    e.incoming = m.Group(1) == "Incoming";
    e.address = std::string(m.Group(3));
    e.port = std::string(m.Group(4));
    return e;
}

// Compares one line both ways; false when the reader left it to the patterns.
bool AgreesWithPattern(const std::string& line, bool udp) {
    const CallManagerPeer got = FindCallManagerPeer(line, udp);
    if (got.outcome == CallManagerPeer::kUndecided) return false;
    const Expected want = ByPattern(line, udp);
    SCOPED_TRACE((udp ? "udp: " : "other: ") + line);
    EXPECT_EQ(got.outcome == CallManagerPeer::kMatch, want.matched);
    if (want.matched && got.outcome == CallManagerPeer::kMatch) {
        EXPECT_EQ(got.incoming, want.incoming);
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.port, want.port);
    }
    return true;
}

TEST(SipCallManagerLine, AgreesWithThePatternsOnWrittenLines) {
    const std::vector<std::string> lines = {
        // What call managers write.
        "SIPUdp - wait_SdlReadRsp: Incoming SIP UDP message size 512 from 10.1.2.20:[5060]:",
        "SIPUdp - wait_SdlSPISignal: Outgoing SIP UDP message to 10.1.2.20:[5060]:",
        "SIPTcp - wait_SdlReadRsp: Incoming SIP TCP message from 10.1.2.21 on port 5060 index 1 with 402 bytes:",
        "SIPTcp - wait_SdlSPISignal: Outgoing SIP TCP message to 10.1.2.21 on port 5060 index 1",
        "//SIP/SIPHandler/ccbId=0/scbId=0/SIP_PROCESS_ENQUEUE: Incoming SIP TLS message from 2001:db8::1 on port "
        "5061 index 7 with 1200 bytes:",
        "Outgoing SIP UDP message size 300 to [2001:db8::5]:[5060]:",
        // Greedy gaps: the last "to"/"from" before the last address end.
        "Incoming SIP UDP message from a:[1] to b:[2] from c:[3]",
        "Incoming SIP UDP message from host:[12]x:[34]",
        "Incoming SIP UDP message from host:[12]:[]",
        "Incoming SIP UDP message to from x:[5]",
        "Incoming SIP UDP message from to:[5]",
        "Incoming SIP UDP messageto x:[5]",
        "Incoming SIP UDP message tox:[5] from :[]",
        "Incoming SIP TCP message to a on port 1 on port 2",
        "Incoming SIP TCP message from  on port ",
        "Incoming SIP TCP message tofrom a on port 9",
        // The leftmost start wins; a start after the last "message " does not.
        "Outgoing SIP x Incoming SIP UDP message to h:[1]",
        "Incoming SIP UDP message to h:[1] Outgoing SIP",
        "Incoming SIPmessage to h:[1]",
        "Incoming SIP message to h on port 7",
        // Not the patterns' lines.
        "Incoming SIP UDP message to h:[1a]",
        "Incoming SIP UDP message to h:5060",
        "Incoming SIP UDP message h:[5060]",
        "incoming SIP UDP message to h:[5060]",
        "Incoming sip UDP message to h:[5060]",
        "Incoming SIP TCP message size 4 from h on port 5",
        "Incoming SIP TCP message from h port 5",
        "Incoming SI",
        "",
    };
    for (const std::string& line : lines)
        for (bool udp : {true, false}) EXPECT_TRUE(AgreesWithPattern(line, udp)) << line;
}

TEST(SipCallManagerLine, AgreesWithThePatternsOnGeneratedLines) {
    // Lines strung together from the pieces the patterns look for, so that
    // nearly every line holds several candidates for each gap.
    const std::vector<std::string> pieces = {"Incoming SIP", "Outgoing SIP", " UDP ", "message ", "message",
                                             "to ",          "from ",        "to",    ":[",       "]",
                                             "5060",         " on port ",    " ",     "x",        "10.0.0.1",
                                             "[",            ":",            "SIP",   "uDp"};
    std::mt19937 rng(17);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 14);
    int decided = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        for (int k = count(rng); k > 0; --k) line += pieces[pick(rng)];
        for (bool udp : {true, false}) decided += AgreesWithPattern(line, udp);
        EXPECT_EQ(qv::sip::HasUdpWord(line), qv::text::IContains(line, "UDP")) << line;
        if (HasFailure()) break;
    }
    EXPECT_GT(decided, 30000);  // the patterns are left only the odd line
}

TEST(SipCallManagerLine, LeavesLongOrRepetitiveLinesToThePatterns) {
    const std::string many = "Incoming SIP UDP message message to h:[1] message ";
    EXPECT_EQ(FindCallManagerPeer(many, true).outcome, CallManagerPeer::kUndecided);
    const std::string longLine = "Incoming SIP UDP message to " + std::string(600, 'h') + ":[1]";
    EXPECT_EQ(FindCallManagerPeer(longLine, true).outcome, CallManagerPeer::kUndecided);
}

}  // namespace

}  // namespace sip_call_manager_line_test
}  // namespace
