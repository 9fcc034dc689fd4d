// Truncated, binary and pathological blocks: every constructor must finish,
// stay in bounds and still yield a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "app/App.h"
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/IosTraceBufferElement.h"
#include "decoders/sip/PcapHeaderData.h"
#include "text/Text.h"

namespace {
namespace sip_robustness_test {

using qv::app::App;
using qv::sip::IosTraceBufferElement;
using qv::sip::PcapHeaderData;
using qv::sip::SIPMessage;
using qv::kMsgTypeSip;

namespace {

// Appended to each layout's header line, and made to hold awkward values: an IPv6 address in
// brackets whose colons are not a port separator, a comma inside a quoted display name, and a body
// after the blank line. The digests pinned in the last test are made from this text, so an edit
// here can change them.
const char* kBody =
    "INVITE sip:2001@10.0.0.2 SIP/2.0\n"
    "Via: SIP/2.0/UDP [2001:db8::1]:5060;branch=z9hG4bK1\n"
    "From: \"A, B\" <sip:1001@10.0.0.1>;tag=ft\n"
    "To: <sip:2001@10.0.0.2>;tag=tt\n"
    "Call-ID: c1\nCSeq: 1 INVITE\nRaviv-Guid: 1-2-3-4\n"
    "Session-ID: ab30317f1a784dc48ff824d0d3715d86;remote=47755a9de7794ba387653f2099600ef2\n"
    "Content-Type: application/x-raviv-remotecc-request+xml\n\n<callid>q</callid>\n";

// A header line of every log layout, as the readers cut the blocks.
std::vector<std::string> LayoutHeaders() {
    // Several entries end without a newline, so the INVITE line of kBody then continues the log
    // line itself, after a blank or a "|". The order counts too: the pinned digests are listed
    // layout by layout in this sequence.
    return {
        "Mar  5 14:03:09.007: //-1/A/SIP/Msg/ccsipDisplayMsg:\nReceived: SIP UDP message from 1.1.1.1:5 to 2.2.2.2:6\n",
        "2023-03-05 14:03:09,007 DEBUG [platform_print_sip_msg] - sipio-recv<--- ",
        "1 NOT Mar 05 14:03:09.007999 JAVA-sipio-sent---> ",
        "4 NOT Mar 05 14:03:09.007999 voice- <===== Recv (T01) [10.0.0.1]:5060 SIP MSG::  ",
        "UTCTime=\"2023-03-05 14:03:09,007\" Module=\"network.sip\" Local-ip=\"1.1.1.1\" Src-ip=\"2.2.2.2\" "
        "Src-port=\"5\"\nSIPMSG:\n|",
        "Request received at 05 Mar 2023 14:03:09,007 on 1.1.1.1 on port 5 from the Remote IP 2.2.2.2 on port 6\n",
        "[20230305-140309.007 m] INFO | incoming from <== V6 [2001:db8::6]:5060\n",
        "2023-03-05 14:03:09.007\tRX\t\n",
        "03/05/2023 14:03:09.007 |SIPUdp Incoming SIP UDP message size 5 from 1.1.1.1:[5060]:\n[1,NET]\n",
    };
}

// Gives two lowercase digits a byte, high half first, so a 16-byte digest becomes 32 characters.
std::string Hex(std::string_view raw) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps the table index in range: byte 0xAB gives 10 and 11, hence "ab",
    // where a signed char would shift to a negative index.
    for (unsigned char c : raw) out += {kHex[c >> 4], kHex[c & 15]};
    return out;
}

// Sends one text through five constructor calls and checks only what must hold for any input, so
// callers may pass an empty block or plain noise.
void BuildAll(const std::string& text) {
    // Both are left at their defaults and declared ahead of the messages, so they are destroyed
    // after them and the pointer given to d stays good throughout.
    PcapHeaderData cap;
    IosTraceBufferElement ev;
    SIPMessage a(text, "", false, 0, nullptr, true, nullptr, "");
    SIPMessage b(text, "01/02/2023", true, 60, nullptr, false, nullptr, "10.0.0.9");
    SIPMessage c(text, cap);
    SIPMessage d(text, "", false, 0, &ev, true, nullptr, "");
    SIPMessage e(text, "1.1.1.1", "1", "2.2.2.2", "2", 5, "RX");
    // Pointers, because a braced list of the messages themselves would check copies instead.
    for (SIPMessage* m : {&a, &b, &c, &d, &e}) {
        EXPECT_EQ(m->getMsgType(), kMsgTypeSip);
        // The layouts and kBody do not contain this label, so finding it shows that the
        // constructor put it into the text, even when the block was empty.
        EXPECT_TRUE(qv::text::Contains(m->GetMsgText(), "UTC Timestamp:"));
    }
}

TEST(SipRobustness, EveryPrefixOfEveryLayout) {
    App::ResetForTesting();
    const std::vector<std::string> headers = LayoutHeaders();
    for (const std::string& h : headers) {
        const std::string full = h + kBody;
        // The bound is inclusive: n = 0 tries the empty block and n = full.size() the whole one,
        // with a cut at each byte between, inside names, brackets and addresses alike.
        for (size_t n = 0; n <= full.size(); ++n) BuildAll(full.substr(0, n));
    }
}

TEST(SipRobustness, BinaryBlocks) {
    App::ResetForTesting();
    // A fixed seed makes a failing run repeatable with the same standard library; the
    // distribution's results may differ between libraries.
    std::mt19937 rng(4475);
    // Drawn as int and cast afterwards, since the standard does not allow char as the type of this
    // distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string alphabet = "SIP/2.0 :;<>@[]\"\\,\r\n\t sip:tag=V4V6==><==|";
    for (int round = 0; round < 300; ++round) {
        std::string s(size_t(rng() % 600), '\0');
        // About one byte in three comes from the SIP-like alphabet, so separators and line ends
        // turn up often enough to form broken headers; the others take any value, NUL included.
        for (char& c : s) c = (rng() % 3 == 0) ? alphabet[rng() % alphabet.size()] : char(byte(rng));
        BuildAll(s);
        // The same bytes again behind markers found in the layouts, which random text would hardly
        // ever spell by itself.
        BuildAll("ccsipDisplayMsg\n" + s);
        BuildAll("Module=\"network.sip\" \n" + s);
        BuildAll("| incoming from <== V4 \n" + s);
    }
}

// No time limit is set here: matching that backtracks over these lines would show as a run that
// does not end, or as an exhausted stack.
TEST(SipRobustness, LongNearMissLinesFinish) {
    App::ResetForTesting();
    const std::string filler(200000, 'x');
    const std::string dots = [] {
        std::string s;
        // Twelve characters 20000 times, 240000 in all, each repeat offering another "on port" at
        // which a match could start.
        for (int i = 0; i < 20000; ++i) s += "a.b on port ";
        return s;
    }();
    const std::vector<std::string> blocks = {
        // Proxy event log header with everything but its last part.
        "Request received at 05 Mar 2023 14:03:09,007 on " + dots + " from the Remote\n" + kBody,
        // Call-manager first lines that never close their port bracket.
        "Incoming SIP UDP message " + dots + " from 1.1.1.1:[5060\n[1,NET]\n" + kBody,
        "Incoming SIP TCP message " + dots + " from 1.1.1.1 on port\n[1,NET]\n" + kBody,
        // Conferencing header with many arrows and no colon after them.
        "[20230305-140309.007 m] INFO Receive message " + [] {
            std::string s;
            for (int i = 0; i < 20000; ++i) s += " <== x";
            return s;
        }() + "\n" + kBody,
        // Multiplatform phone header that never reaches "SIP MSG::".
        "4 NOT Mar 05 14:03:09.007999 voice- <===== Recv (T01) [" + filler + "]:5060 SIP MSG:\n" + kBody,
        // A very long header line and a very long start line.
        std::string("INVITE sip:a@b SIP/2.0\nVia: SIP/2.0/UDP h;branch=") + filler + "\nTo: <sip:" + filler +
            "@h>\nCall-ID: " + filler + "\n\n",
        "INVITE sip:" + filler + " SIP/2.0\nCall-ID: x\n\n",
    };
    for (const std::string& b : blocks) BuildAll(b);

    // Index 5 is the block with the long Via, To and Call-ID, so keep its place when adding
    // blocks. The 200000-character values must come back whole, and the Via host must end at the
    // semicolon before its long branch.
    SIPMessage longHeader(blocks[5], PcapHeaderData{});
    EXPECT_EQ(longHeader.GetMessageName(), "INVITE");
    EXPECT_EQ(longHeader.GetCallId(), filler);
    EXPECT_EQ(longHeader.GetToHeaderUser(), filler);
    EXPECT_EQ(longHeader.GetViaHeaderIp(), "h");

    // A real event-log header still matches once the near-miss line is gone.
    SIPMessage ok("Request received at 05 Mar 2023 14:03:09,007 on 1.1.1.1 on port 5 from the Remote IP 2.2.2.2 on "
                  "port 6\n" + std::string(kBody),
                  "", false, 0, nullptr, true, nullptr, "");
    // Neither address is passed to the constructor, so both must have been read from the header
    // line.
    EXPECT_EQ(ok.GetIPAddress(), "2.2.2.2");
    EXPECT_EQ(ok.GetNodeId(), "1.1.1.1");
}

// The digest of each layout's block through each constructor, pinned: the
// digest is made when first asked for, from what the constructor kept.
TEST(SipRobustness, DigestsOfEveryLayoutStayAsTheyWere) {
    // Five entries for each of the nine layouts, in the order a to e, so entry 5 * layout + 4
    // belongs to e. Constructors a to d agree across all layouts, while e gives a different digest
    // for each. A new layout needs five entries at its own position.
    const std::vector<std::string> expected = {
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "32d9908b8c4430d41ed49326fdb3cf7e",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "053e9ef5e0ae921e8c0c84ff7cd9534c",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "3ef86186c4c351730485f1d1d7a379fe",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "228607af79e87b16d72457aa4d9e932f",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "3e96dd397508fac5af8a7c5375177212",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "b5db5e3bb6e441afee52550da214b6b7",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "f4166ef5bfea9eb6a4028762be5c8958",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "4a4ecbdc48bfef6f2d3c336a38af1ef9",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "68c72a88a12c4f1aea3f8546166256b5",
        "f0b173fc1b20dec67c142a00ac898f4b",
    };
    std::vector<std::string> actual;
    PcapHeaderData cap;
    IosTraceBufferElement ev;
    for (const std::string& h : LayoutHeaders()) {
        const std::string text = h + kBody;
        SIPMessage a(text, "", false, 0, nullptr, true, nullptr, "");
        SIPMessage b(text, "01/02/2023", true, 60, nullptr, false, nullptr, "10.0.0.9");
        SIPMessage c(text, cap);
        SIPMessage d(text, "", false, 0, &ev, true, nullptr, "");
        SIPMessage e(text, "1.1.1.1", "1", "2.2.2.2", "2", 5, "RX");
        for (SIPMessage* m : {&a, &b, &c, &d, &e}) actual.push_back(Hex(m->GetMsgHash()));
    }
    // To pin afresh, empty the list and run: the digests are printed in the form the list takes.
    // FAIL returns from the test, so the comparison below is not reached.
    if (expected.empty()) {
        for (const auto& x : actual) std::printf("        \"%s\",\n", x.c_str());
        FAIL() << "no digests pinned yet";
    }
    EXPECT_EQ(actual, expected);
}

}  // namespace

}  // namespace sip_robustness_test
}  // namespace
