/*
 * Checks the functions that turn the raw text of a CDR column into the text shown to a user, and
 * the number reading on its own. A table pairs each decoder with an input and the exact output, so
 * one loop covers them all, including empty, negative, fractional and oversized input. The second
 * test calls ReadCode directly to pin down the values and the no-value result that decoded text
 * alone would not reveal.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cdr/CdrDecoders.h"

namespace {
namespace cdr_decoders_test {

namespace {

// Holding the decoder as a std::function lets rows for different functions share one table.
struct DecodeCase {
    std::function<std::string(std::string_view)> decode;
    std::string in;
    std::string out;
};

}  // namespace

TEST(CdrDecoders, Table) {
    namespace C = qv::cdr;
    const std::vector<DecodeCase> cases = {
        {C::DecodeCauseCode, "16", "(16) Normal Call Clearing"},
        {C::DecodeCauseCode, "0", "(0) No error"},
        {C::DecodeCauseCode, "", "() No error"},
        {C::DecodeCauseCode, "112", "(112) Unknown"},
        {C::DecodeCauseCode, "127", "(127) Normal, unspecified"},
        {C::DecodeCauseCode, "262144", "(262144) Conference Full"},
        {C::DecodeCauseCode, "1459617833", "(1459617833) SIP 503 Service Unavailable"},
        {C::DecodeCauseCode, "2801795135", "(2801795135) SIP 503 Service Unavailable"},
        {C::DecodeCauseCode, "83886207", "(83886207) SIP 420 Bad Extension"},
        {C::DecodeCauseCode, "-1", "(-1) Unknown"},
        {C::DecodeCauseCode, "016", "(016) Normal Call Clearing"},
        {C::DecodeCauseCode, "16.9", "(16.9) Normal Call Clearing"},
        {C::DecodeCauseCode, "29", "(29) Facility rejected "},
        {C::DecodeCauseCode, "9", "(9) Preemption\xC3\x91" "circuit reserved for reuse"},
        {C::DecodeCauseCode, "99999999999999999999999", "(99999999999999999999999) Unknown"},
        {C::DecodeDtmfMethod, "2", "(2) RFC2833"},
        {C::DecodeDtmfMethod, "4", "(4) Unknown"},
        {C::DecodeDtmfMethod, "0", "(0) No Preference - Use ANY matched DTMF"},
        {C::DecodeOnBehalfOf, "0", "(0) Unknown"},
        {C::DecodeOnBehalfOf, "1", "(1) CctiLine"},
        {C::DecodeOnBehalfOf, "30", "(30) Intercompany Media Engine"},
        {C::DecodeOnBehalfOf, "31", "(31) Unknown"},
        {C::DecodeRedirectReason, "0", "(0) Unknown"},
        {C::DecodeRedirectReason, "1", "(1) Call Forward Busy "},
        {C::DecodeRedirectReason, "3", "(3) Unknown"},
        {C::DecodeRedirectReason, "738", "(738) Presence Enabled Routing"},
        {C::DecodePrecedenceLevel, "0", "(0) Flash Override / Executive Override"},
        {C::DecodePrecedenceLevel, "4", "(4) Routine"},
        {C::DecodePrecedenceLevel, "5", "(5) Unknown"},
        {C::DecodeRSVPStat, "5", "(5) Mid-Call Failure Lost Bandwidth condition "},
        {C::DecodeRSVPStat, "6", "(6) Unknown"},
        {C::DecodeVideoResolution, "0", "0"},
        {C::DecodeVideoResolution, "", "0"},
        {C::DecodeVideoResolution, "5", "(5) 16CIF - 1408 \xC3\x97 1152"},
        {C::DecodeVideoResolution, "6", "(6) Unknown"},
        {C::DecodePayloadType, "4", "G.711 mu-law 64k (4)"},
        {C::DecodePayloadType, "1", "NonStandard (1)"},
        {C::DecodePayloadType, "32", "Data 64k  (32)"},
        {C::DecodePayloadType, "82", "G.726 24k (82)"},
        {C::DecodePayloadType, "83", "G.726 24k (83)"},
        {C::DecodePayloadType, "0", "Unknown (0)"},
        {C::DecodePayloadType, "17", "Unknown (17)"},
        {C::DecodeProtocol, "1", "SIP"},
        {C::DecodeProtocol, "2", "H.323"},
        {C::DecodeProtocol, "3", "CTI/JTAPI"},
        {C::DecodeProtocol, "4", "Q.931"},
        {C::DecodeProtocol, "0", "Unknown"},
        {C::DecodeProtocol, "5", "Unknown"},
        {C::DecodeProtocol, "-1", "Unknown"},
        {C::DecodeIPAddress, "0", "0.0.0.0"},
        {C::DecodeIPAddress, "1", "1.0.0.0"},
        {C::DecodeIPAddress, "256", "0.1.0.0"},
        {C::DecodeIPAddress, "-1", "255.255.255.255"},
        {C::DecodeIPAddress, "-256", "0.255.255.255"},
        {C::DecodeIPAddress, "-2147483648", "0.0.0.128"},
        {C::DecodeIPAddress, "2147483647", "255.255.255.127"},
        {C::DecodeIPAddress, "4294967295", "255.255.255.255"},
        {C::DecodeIPAddress, "-1062731510", "10.1.168.192"},  // high byte set: read as unsigned bits
        {C::DecodeIPAddress, "", "0.0.0.0"},
        {C::DecodeIPAddress, "abc", "0.0.0.0"},
    };
    // A failure prints only the input, which several decoders share; the expected text helps tell
    // the rows apart.
    for (const auto& c : cases) EXPECT_EQ(c.decode(c.in), c.out) << c.in;
}

TEST(CdrDecoders, CodeReading) {
    EXPECT_EQ(qv::cdr::ReadCode("12.7"), 12);
    // The fraction is cut off towards zero; rounding down would give -13.
    EXPECT_EQ(qv::cdr::ReadCode("-12.7"), -12);
    EXPECT_EQ(qv::cdr::ReadCode("x"), 0);
    // Above 2147483647, so the result has to be wider than a signed 32-bit integer.
    EXPECT_EQ(qv::cdr::ReadCode("2801795135"), 2801795135LL);
    // Twenty digits exceed the 64-bit range. The result is then no value, unlike text that is not
    // a number, which reads as 0.
    EXPECT_FALSE(qv::cdr::ReadCode("99999999999999999999").has_value());
    // 400 nines are beyond even the range of a double, so this covers overflow in a floating-point
    // reading too.
    EXPECT_FALSE(qv::cdr::ReadCode(std::string(400, '9')).has_value());
}

}  // namespace cdr_decoders_test
}  // namespace
