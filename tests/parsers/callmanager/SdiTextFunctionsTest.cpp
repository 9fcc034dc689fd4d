// Text functions of call-manager traces and the SDI header line.
#include <gtest/gtest.h>

#include "base/CivilTime.h"
#include "parsers/callmanager/CallManagerRegistration.h"
#include "parsers/callmanager/SdiReader.h"

namespace {
namespace sdi_text_functions_test {

using namespace qv::cm;

namespace {

// Only the part before the first "|" is looked at, and it ends early at a "C" or "c", which is why
// a leading "c" hides the date but the one in "|Call x" does no harm.
TEST(CmText, GetTimestampReadsDateAndTimeAtTheStartOfALine) {
    const int64_t full = qv::ToMsec1904(2005, 2, 15, 10, 23, 45, 123);
    const int64_t dateOnly = qv::ToMsec1904(2005, 2, 15);
    // Expected when neither date nor time can be read. The row without a date puts its time on
    // this same zero date.
    const int64_t zeros = qv::ToMsec1904(0, 0, 0);
    struct Case {
        const char* text;
        int64_t want;
    };
    // The time counts only at exactly 12 bytes: "10:23:45.12" has 11 and is dropped, while the
    // date before it still stands, giving dateOnly.
    const std::vector<Case> cases = {
        {"02/15/2005 10:23:45.123 CCM|StationD: x", full},
        {"02/15/2005 10:23:45.123 |StationD: x", full},
        {"02/15/2005 10:23:45.123|x", full},
        {"  02/15/2005 10:23:45.123   CCM|x", full},            // trimmed head
        {"02/15/2005 10:23:45.123 |Call x", full},               // "C" after the first "|"
        {"c 02/15/2005 10:23:45.123 |x", zeros},                 // "c" before the date
        {"02/15/2005 10:23:45.12 CCM|x", dateOnly},              // 11-byte time
        {"02/15/2005 10:23:45.1234 CCM|x", dateOnly},            // 13-byte time
        {"02/15/2005 10:23:45.123 CCM without bar", zeros},      // no "|": empty head
        {"", zeros},
        {"10:23:45.123 |x", qv::ToMsec1904(0, 0, 0, 10, 23, 45, 123)},  // no date part
    };
    for (const auto& c : cases) EXPECT_EQ(GetTimestamp(c.text), c.want) << c.text;
}

// "0100007F" is taken in pairs from the last to the first: 7F, 00, 00, 01 give 127.0.0.1. Seven
// digits get a leading zero, but "0A0B" reads like "0A0B0000" and gives 0.0.11.10. Digits past the
// eighth are ignored, and the unreadable pair "ZZ" counts as 0.
TEST(CmText, IntelToDecimalReadsLeastSignificantByteFirst) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0100007F", "127.0.0.1"}, {"100007F", "127.0.0.1"},     {"C0A80001", "1.0.168.192"},
        {"c0a80001", "1.0.168.192"}, {"", "0.0.0.0"},            {"0A0B0C0DZZ", "13.12.11.10"},
        {"0A0B", "0.0.11.10"},     {"ZZ0B0C0D", "13.12.11.0"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(intelToDecimal(in), want) << in;
}

// "H225" is found in either case; a text without it, even an empty one, falls back to "Q931".
TEST(CmText, FindProtocolTellsH225FromQ931) {
    EXPECT_EQ(FindProtocol("In  Message -- H225SetupMsg"), "H225");
    EXPECT_EQ(FindProtocol("Out Message -- h225 setup"), "H225");
    EXPECT_EQ(FindProtocol("Out Message -- PriSetupMsg"), "Q931");
    EXPECT_EQ(FindProtocol(""), "Q931");
}

TEST(CmText, SmallLineHelpers) {
    EXPECT_EQ(GatewayAddressOfLine("MMan_Id= 1. (IpAddr=0909090A IpPort=2427)"), "0909090A");
    EXPECT_EQ(GatewayAddressOfLine("MMan_Id= 1. IpAddr=0909090A"), "0909090A");  // runs to the end
    EXPECT_EQ(GatewayAddressOfLine("MMan_Id= 1. no address"), "");
    EXPECT_EQ(H225TypeName("x|H225ASN - value H323-UserInformation ::= |y"), "H323-UserInformation");
    EXPECT_EQ(H225TypeName("value H323-UserInformation"), "H323-UserInformation");
    // Opening braces minus closing ones: two opened and three closed give -1. OpenBraceCount
    // leaves the closing ones out, so its row gives 2.
    EXPECT_EQ(BraceDelta("a { b { c } }  }"), -1);
    EXPECT_EQ(OpenBraceCount("{ { }"), 2);
    // The value runs to the next ">" or, without one, to the end of the line. The tag must be in
    // upper case, and a missing tag gives no value rather than an empty one.
    EXPECT_EQ(NodeIdTag("x<NID::10.1.1.1><LVL::y>").value_or("none"), "10.1.1.1");
    EXPECT_EQ(NodeIdTag("x<NID::node").value_or("none"), "node");
    EXPECT_FALSE(NodeIdTag("x<nid::node>").has_value());

    // An entry start needs a time with milliseconds, with or without a date before it; leading
    // blanks do not matter. A date alone or "10:00:00" without milliseconds is not enough.
    const std::vector<std::pair<const char*, bool>> starts = {
        {"02/15/2005 10:00:00.000 CCM|x", true}, {"10:00:00.000 |x", true},  {"  10:00:00.000 |x", true},
        {"|<CLID::x>", false},                    {"  sequenceNumber 1", false}, {"10:00:00 |x", false},
        {"02/15/2005 x", false},                  {"", false},
    };
    for (auto [line, want] : starts) EXPECT_EQ(IsTimestampedEntryStart(line), want) << line;
}

TEST(SdiHeader, FieldsZeroAndTwoGivePrefixAndNodeId) {
    struct Case {
        const char* line;
        bool usable;
        const char* prefix;
        const char* node;
    };
    // At least five comma-separated fields are needed, though they may be empty. A field 0 holding
    // "CCM" loses its last three characters, wherever the "CCM" stands: "ACCMB" becomes "AC", not
    // "A".
    const std::vector<Case> cases = {
        {"x HDR|f0 ,b, node7 ,d,e|rest", true, "f0", "node7"},
        {"x HDR|a,b,c,d|", false, "", ""},          // four fields
        {"x HDR|a,b,  ,d,e|", true, "a", ""},       // empty field 2 keeps the node id
        {"x HDR|x CCM,b,n,d,e|", true, "x ", "n"},  // the blank before the cut stays
        {"x HDR|CCM,b,n,d,e|", true, "", "n"},
        {"x HDR|ACCMB,b,n,d,e|", true, "AC", "n"},
        {"x HDR|a,b,n,d,e,f,g", true, "a", "n"},  // no closing "|": fields run to the end
        {"x HDR|,,,,|", true, "", ""},
        {"no header here", false, "", ""},
    };
    // Prefix and node id are compared for unusable headers too, so a rejected line must leave both
    // empty.
    for (const auto& c : cases) {
        SdiHeader h = ParseSdiHeaderLine(c.line);
        EXPECT_EQ(h.usable, c.usable) << c.line;
        EXPECT_EQ(h.prefix, c.prefix) << c.line;
        EXPECT_EQ(h.nodeId, c.node) << c.line;
    }
}

}  // namespace

}  // namespace sdi_text_functions_test
}  // namespace
