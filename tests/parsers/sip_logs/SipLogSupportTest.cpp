// The marker search and the node id the SIP log readers share.
#include <gtest/gtest.h>

#include "parsers/sip_logs/SipLogSupport.h"

namespace {
namespace sip_log_support_test {

using qv::sip::SIPMessage;

namespace {

using qv::siplogs::Marker;

// The flag given to the marker makes the search ignore letter case: "java-SIPIO-" is found for
// "JAVA-sipio-" with it, while "dssipllapi.wire" is not found for "DsSipLlApi.Wire" without it.
TEST(SipLogMarker, FindsWhereAPlainSearchWould) {
    struct Case {
        Marker marker;
        const char* line;
        size_t at;  // npos: not found
    };
    constexpr size_t no = std::string_view::npos;
    // Besides plain hits, the rows cover a line one character too short, an empty line, and a
    // partial match before the real one: "JAVA-sipi " fails at its tenth character, and the hit is
    // at 10.
    const std::vector<Case> cases = {
        {Marker("DsSipLlApi.Wire", false), "DEBUG x DsSipLlApi.Wire - Sending", 8},
        {Marker("DsSipLlApi.Wire", false), "dssipllapi.wire", no},
        {Marker("DsSipLlApi.Wire", false), "DsSipLlApi.Wir", no},
        {Marker("JAVA-sipio-", true), "1 NOT x java-SIPIO-sent", 8},
        {Marker("JAVA-sipio-", true), "JAVA-sipi JAVA-sipio-", 10},
        {Marker("JAVA-sipio-", true), "-JAVA-sipio", no},
        {Marker("voice- <===== Recv", true), "VOICE- <===== RECV", 0},
        {Marker("voice- <===== Recv", true), "voice- <===== Rec", no},
        {Marker("[platform_print_sip_msg]", true), "x [Platform_Print_Sip_Msg]", 2},
        {Marker("::End-Of-Sip-Message::", false), "::End-Of-Sip-Message::", 0},
        {Marker("abc", true), "xxABC", 2},  // letters only
        {Marker("abc", true), "xxAB", no},
        {Marker("x", false), "", no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.marker.Text()) + " in " + c.line);
        EXPECT_EQ(c.marker.Find(c.line), c.at);
        // The yes-or-no form must agree with the position, also for a hit at 0.
        EXPECT_EQ(c.marker.In(c.line), c.at != no);
    }
    // The first hit, at 1, lies before the start position 2, so the second is found. Its position
    // counts from the start of the line: 10, not 8.
    EXPECT_EQ(Marker(") voice-", false).Find("a) voice-b) voice-c", 2), 10u);
}

// The caller owns the carried id and passes the same string for each message, so the order of the
// three calls matters.
TEST(SipLogNodeId, HandedOnToLaterMessagesWithout) {
    std::string last;
    SIPMessage none("x", "", "", "", "", 0, "");
    qv::siplogs::CarryNodeId(none, last);  // nothing handed on yet
    EXPECT_EQ(none.GetNodeId(), "");
    // The Via address and the two address arguments all differ, so the check on the carried value
    // shows which of them is taken.
    SIPMessage own("INVITE sip:a@h SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9\n", "10.0.0.1", "", "10.0.0.2", "", 0, "RX");
    qv::siplogs::CarryNodeId(own, last);
    EXPECT_EQ(last, "10.0.0.2");
    SIPMessage later("x", "", "", "", "", 0, "");
    qv::siplogs::CarryNodeId(later, last);
    EXPECT_EQ(later.GetNodeId(), "10.0.0.2");
}

}  // namespace

}  // namespace sip_log_support_test
}  // namespace
