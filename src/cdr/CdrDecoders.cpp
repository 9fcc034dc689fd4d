/*
 * Turns the number text of a coded CDR column into the text shown to the user. Most decoders hand
 * their text to Lookup, which reads it through ReadCode and scans one of the constant tables;
 * Bracketed then puts the text as received in front of the name found. Payload types put the
 * number behind the name, protocols show the name alone, and IP addresses skip the tables and are
 * unpacked from the bits of the number. The tables are never written to and no result is
 * remembered between calls, so the decoders can be called in any order.
 */
#include "cdr/CdrDecoders.h"

#include <cmath>
#include <string>

#include "text/Text.h"

namespace qv::cdr {

// Reads by way of a double, so a fraction is accepted and cut: "16.9" gives 16 and "-0.5" gives 0.
// A double holds whole numbers exactly up to 2^53, far above the largest code in the tables below.
// The lower limit -2^63 is itself accepted, while 2^63 is not.
std::optional<int64_t> ReadCode(std::string_view text) {
    const double v = text::ToDouble(text, 0.0);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) return std::nullopt;
    // The range test has to come before this cast, because converting a double that does not fit
    // into int64_t is undefined behaviour. NaN would pass both comparisons, which is why isfinite
    // is asked first.
    return int64_t(std::trunc(v));
}

namespace {

// One table row. The code is 64 bits wide because some cause codes, such as 2801795135, do not fit
// a signed 32-bit integer. The text points at a string literal, so it lives as long as the program
// and nobody frees it.
struct CodeText {
    int64_t code;
    const char* text;
};

// Scans the rows from the top and returns the text of the first one whose code is equal; a second
// row with the same code would never be reached. Rows need not be sorted, and kCauses is not:
// 2801795135 stands before 1476395110, so a binary search would miss rows. The array is taken by
// reference so that its length N is deduced and a new row needs no count changed.
template <size_t N>
const char* Lookup(const CodeText (&table)[N], std::string_view value, const char* fallback) {
    const auto code = ReadCode(value);
    // A number outside the 64-bit range, such as "1e30", takes the fallback here and is not
    // treated as code 0, which has a row of its own in several tables.
    if (!code) return fallback;
    for (const CodeText& row : table)
        if (row.code == *code) return row.text;
    return fallback;
}

// Uses the column's text as received, not the number read from it, so "16.9" as a cause shows as
// "(16.9) Normal Call Clearing" and the reader still sees what the record held.
std::string Bracketed(std::string_view value, const char* name) {
    std::string r = "(";
    r += value;
    r += ") ";
    r += name;
    return r;
}

// Several codes share one text ("Normal, unspecified" stands at 31, 125, 127 and 129), so a text
// cannot be turned back into its code. Some texts end in a blank, which nothing trims: "4" gives
// "(4) Send special information tone " with the blank. In row 9 the literal is split after \x91
// because a hex escape runs on over every following hex digit and would otherwise swallow the c of
// "circuit".
const CodeText kCauses[] = {
    {0, "No error"},
    {1, "Unallocated (unassigned) number"},
    {2, "No route to specified transit network (national use) "},
    {3, "No route to destination"},
    {4, "Send special information tone "},
    {5, "Misdialed trunk prefix (national use) "},
    {6, "Channel unacceptable"},
    {7, "Call awarded and being delivered in an established channel"},
    {8, "Preemption"},
    {9, "Preemption\xC3\x91" "circuit reserved for reuse"},
    {16, "Normal Call Clearing"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "No answer from user (user alerted) "},
    {20, "Subscriber absent"},
    {21, "Call rejected"},
    {22, "Number changed"},
    {26, "Non-selected user clearing"},
    {27, "Destination out of order "},
    {28, "Invalid number format (address incomplete) "},
    {29, "Facility rejected "},
    {30, "Response to STATUS ENQUIRY"},
    {31, "Normal, unspecified"},
    {34, "No circuit/channel available"},
    {38, "Network out of order"},
    {39, "Permanent frame mode connection out of service"},
    {40, "Permanent frame mode connection operational"},
    {41, "Temporary failure"},
    {42, "Switching equipment congestion"},
    {43, "Access information discarded"},
    {44, "Requested circuit/channel not available"},
    {46, "Precedence call blocked"},
    {47, "Resource unavailable, unspecified"},
    {49, "Quality of Service not available"},
    {50, "Requested facility not subscribed"},
    {53, "Service operation violated"},
    {54, "Incoming calls barred"},
    {55, "Incoming calls barred within Closed User Group (CUG) "},
    {57, "Bearer capability not authorized"},
    {58, "Meet-Me secure conference minimum security level not met"},
    {62, "Inconsistency in designated outgoing access information and subscriber class"},
    {63, "Service or option not available, unspecified"},
    {65, "Bearer capability not implemented"},
    {66, "Channel type not implemented"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted digital information bearer capability available (national use)"},
    {79, "Service or option not implemented, unspecified"},
    {81, "Invalid call reference value"},
    {82, "Identified channel does not exist"},
    {83, "A suspended call exists, but this call identity does not"},
    {84, "Call identity in use"},
    {85, "No call suspended"},
    {86, "Call having the requested call identity has been cleared"},
    {87, "User not member of CUG (Closed User Group)"},
    {88, "Incompatible destination"},
    {90, "Destination number missing and DC not subscribed"},
    {91, "Invalid transit network selection (national use)"},
    {95, "Invalid message, unspecified"},
    {96, "Mandatory information element is missing"},
    {97, "Message type nonexistent or not implemented "},
    {98, "Message not compatible with call state, or the message type nonexistent or not implemented"},
    {99, "An information element or parameter non-existent or not implemented"},
    {100, "Invalid information element contents"},
    {101, "Message not compatible with the call state"},
    {102, "Call terminated when timer expired; a recovery routine executed to recover from the error"},
    {103, "Parameter nonexistent or not implemented - passed on (national use) "},
    {110, "Message with unrecognized parameter discarded"},
    {111, "Protocol error, unspecified"},
    {122, "Precedence Level Exceeded"},
    {123, "Device Not Preemptable"},
    {124, "Conference Full"},
    {125, "Normal, unspecified"},
    {126, "Call split"},
    {127, "Normal, unspecified"},
    {128, "Drop any party/drop last party"},
    {129, "Normal, unspecified"},
    {262144, "Conference Full"},
    {393216, "Call split"},
    {458752, "Drop any party/drop last party"},
    {16777257, "SIP 400 Bad Request"},
    {33554453, "SIP 401 Unauthorized"},
    {50331669, "SIP 402 Payment Required"},
    {67108885, "SIP 403 Forbidden"},
    {83886081, "SIP 404 Not Found"},
    {100663359, "SIP 405 Method Not Allowed"},
    {117440591, "SIP 406 Not Acceptable"},
    {134217749, "SIP 407 Proxy Authentication Required"},
    {150995046, "SIP 408 Request Timeout"},
    {184549398, "SIP 410 Gone"},
    {201326719, "SIP 411 Length Required"},
    {234881151, "SIP 413 Request Entity Too Long"},
    {251658367, "SIP 414 Request URI Too Long"},
    {268435535, "SIP 415 Unsupported Media Type"},
    {285212799, "SIP 416 Unsupported URI Scheme"},
    {83886207, "SIP 420 Bad Extension"},
    {369098879, "SIP 421 Extension Required"},
    {402653311, "SIP 423 Interval Too Brief"},
    {419430421, "SIP 424 Bad Location Info"},
    {1073741842, "SIP 480 Temporarily Unavailable"},
    {1090519081, "SIP 481 Call Leg Does Not Exist"},
    {1107296281, "SIP 482 Loop Detected"},
    {1124073497, "SIP 483 Too Many Hops"},
    {1140850716, "SIP 484 Address Incomplete"},
    {1157627905, "SIP 485 Ambiguous"},
    {1174405137, "SIP 486 Busy Here"},
    {1191182367, "SIP 487 Request Terminated"},
    {1207959583, "SIP 488 Not Acceptable Here"},
    {1258291217, "SIP 491 Request Pending"},
    {1291845649, "SIP 493 Undecipherable"},
    {1409286185, "SIP 500 Internal Server Error"},
    {1442840614, "SIP 502 Bad Gateway"},
    {1459617833, "SIP 503 Service Unavailable"},
    {2801795135, "SIP 503 Service Unavailable"},
    {1476395110, "SIP 504 Server Timeout"},
    {1493172351, "SIP 505 SIP Version Not Supported"},
    {1509949567, "SIP 513 Message Too Large"},
    {2701131793, "SIP 600 Busy Everywhere"},
    {2717909013, "SIP 603 Decline"},
    {2734686209, "SIP 604 Does not Exist Anywhere"},
    {2751463455, "SIP 606 Not Acceptable"},
};

// Row 4 has the same text as the fallback, so only the number in the brackets tells a listed 4
// from a code without a row, such as 9.
const CodeText kDtmfMethods[] = {
    {0, "No Preference - Use ANY matched DTMF"},
    {1, "Out of Band (KPML / NOTIFY)"},
    {2, "RFC2833"},
    {3, "Out of Band and RFC2833"},
    {4, "Unknown"},
};

// The codes run from 0 to 30 without a gap. Code 31 gives "(31) Unknown", the same name as row 0.
const CodeText kOnBehalfOf[] = {
    {0, "Unknown"},
    {1, "CctiLine"},
    {2, "Unicast Shared Resource Provider"},
    {3, "Call Park"},
    {4, "Conference"},
    {5, "Call Forward"},
    {6, "Meet-Me Conference"},
    {7, "Meet-Me Conference Intercepts"},
    {8, "Message Waiting"},
    {9, "Multicast Shared Resource Provider"},
    {10, "Transfer"},
    {11, "SSAPI Manager"},
    {12, "Device"},
    {13, "Call Control"},
    {14, "Immediate Divert"},
    {15, "Barge"},
    {16, "Pickup"},
    {17, "Refer"},
    {18, "Replaces"},
    {19, "Redirection"},
    {20, "Callback"},
    {21, "Path Replacement"},
    {22, "FacCmc Manager"},
    {23, "Malicious Call"},
    {24, "Mobility"},
    {25, "AAR"},
    {26, "Directed Call Park"},
    {27, "Recording"},
    {28, "Monitoring"},
    {29, "Call Control Discovery"},
    {30, "Intercompany Media Engine"},
};

// The numbering has gaps, and a code inside one is not rounded to a neighbour: "3" gives "(3)
// Unknown". Codes are compared whole, so 18 is a reason of its own and has nothing to do with row
// 2.
const CodeText kRedirectReasons[] = {
    {0, "Unknown"},
    {1, "Call Forward Busy "},
    {2, "Call Forward No Answer"},
    {4, "Call Transfer"},
    {5, "Call Pickup"},
    {7, "Call Park"},
    {8, "Call Park Pickup"},
    {9, "CPE Out of Order"},
    {10, "Call Forward"},
    {11, "Call Park Reversion "},
    {15, "Call Forward All"},
    {18, "Call Deflection"},
    {34, "Blind Transfer"},
    {50, "Call Immediate Divert"},
    {66, "Call Forward Alternate Party"},
    {82, "Call Forward On Failure"},
    {98, "Conference"},
    {114, "Barge"},
    {130, "Refer"},
    {146, "Replaces"},
    {162, "Redirection (3xx)"},
    {178, "Not Known (SIP-forward busy greeting)"},
    {207, "Follow Me (SIP-forward all greeting)"},
    {209, "Out of Service (SIP-forward busy greeting)"},
    {239, "Time Of Day (SIP-forward all greeting)"},
    {242, "Do Not Disturb (SIP-forward no answer greeting)"},
    {257, "Unavailable (SIP-forward busy greeting)"},
    {274, "Away (SIP-forward no answer greeting)"},
    {303, "Mobility HandIn"},
    {319, "Mobility HandOut"},
    {335, "Mobility Follow Me"},
    {354, "Recording"},
    {370, "Monitoring"},
    {399, "Mobility IVR"},
    {415, "Mobility Cell Pickup"},
    {418, "Click to Conference"},
    {434, "Forward No Retrieve"},
    {450, "Forward No Retrieve Send Back to Parker"},
    {464, "Call Control Discovery (indicates that the call is redirected to a PSTN failover number)"},
    {738, "Presence Enabled Routing"},
};

// The smaller the code, the higher the precedence: 0 overrides all others and 4 is the ordinary
// call.
const CodeText kPrecedenceLevels[] = {
    {0, "Flash Override / Executive Override"},
    {1, "Flash"},
    {2, "Immediate"},
    {3, "Priority"},
    {4, "Routine"},
};

const CodeText kRsvpStats[] = {
    {0, "No Reservation"},
    {1, "Reservation Failure"},
    {2, "Reservation Success"},
    {3, "Reservation No Response (RSVP Agent)"},
    {4, "Mid-Call Failure Preempted condition"},
    {5, "Mid-Call Failure Lost Bandwidth condition "},
};

// The bytes \xC3\x97 are the multiplication sign in UTF-8; the blank after them ends the hex
// escape, so these literals need no split. Code 0 has no row because DecodeVideoResolution answers
// it before the lookup.
const CodeText kVideoResolutions[] = {
    {1, "SQCIF - 128 \xC3\x97 96"},
    {2, "QCIF - 176 \xC3\x97 144"},
    {3, "CIF - 352 \xC3\x97 288"},
    {4, "4CIF - 704 \xC3\x97 576"},
    {5, "16CIF - 1408 \xC3\x97 1152"},
};

// These names are returned without the number, so each has to be complete as it stands.
const CodeText kProtocols[] = {
    {0, "Unknown"}, {1, "SIP"}, {2, "H.323"}, {3, "CTI/JTAPI"}, {4, "Q.931"},
};

// Each text ends in an open bracket that DecodePayloadType closes after adding the number. A new
// row must end the same way, or the result would have a closing bracket only.
const CodeText kPayloadTypes[] = {
    {1, "NonStandard ("},
    {2, "G.711 A-law 64k ("},
    {3, "G.711 A-law 56k ("},
    {4, "G.711 mu-law 64k ("},
    {5, "G.711 mu-law 56k ("},
    {6, "G.722 64k ("},
    {7, "G.722 56k ("},
    {8, "G.722 48k ("},
    {9, "G.723.1 ("},
    {10, "G.728 ("},
    {11, "G.729 ("},
    {12, "G.729a ("},
    {13, "Is11172AudioCap ("},
    {14, "Is13818AudioCap ("},
    {15, "G.729b ("},
    {16, "G.729ab ("},
    {18, "GSM Full Rate ("},
    {19, "GSM Half Rate ("},
    {20, "GSM Enhanced Full Rate ("},
    {25, "Wideband 256K ("},
    {32, "Data 64k  ("},
    {33, "Data 56k ("},
    {40, "G.722.1 32K ("},
    {41, "G.722.1 24K ("},
    {42, "AAC ("},
    {80, "GSM ("},
    {81, "ActiveVoice ("},
    {82, "G.726 24k ("},
    {83, "G.726 24k ("},
    {84, "G.726 16k ("},
    {100, "H.261 ("},
    {101, "H.263 ("},
    {102, "Vieo ("},
    {103, "H.264 ("},
    {106, "H.224 ("},
};

}  // namespace

// "17" gives "(17) User busy"; "23" has no row and gives "(23) Unknown".
std::string DecodeCauseCode(std::string_view value) {
    return Bracketed(value, Lookup(kCauses, value, "Unknown"));
}

std::string DecodeDtmfMethod(std::string_view value) {
    return Bracketed(value, Lookup(kDtmfMethods, value, "Unknown"));
}

std::string DecodeOnBehalfOf(std::string_view value) {
    return Bracketed(value, Lookup(kOnBehalfOf, value, "Unknown"));
}

std::string DecodePrecedenceLevel(std::string_view value) {
    return Bracketed(value, Lookup(kPrecedenceLevels, value, "Unknown"));
}

std::string DecodeRedirectReason(std::string_view value) {
    return Bracketed(value, Lookup(kRedirectReasons, value, "Unknown"));
}

std::string DecodeRSVPStat(std::string_view value) {
    return Bracketed(value, Lookup(kRsvpStats, value, "Unknown"));
}

// Zero is shown as a bare "0" without brackets or name. A text without a leading number also reads
// as 0, so an empty column shows "0" too.
std::string DecodeVideoResolution(std::string_view value) {
    const auto code = ReadCode(value);
    // The optional is tested before it is read. A number out of range is therefore not taken for
    // zero but goes on to the lookup, which names it "Unknown".
    if (code && *code == 0) return "0";
    return Bracketed(value, Lookup(kVideoResolutions, value, "Unknown"));
}

// Puts the number behind the name: "4" gives "G.711 mu-law 64k (4)". The fallback carries its own
// open bracket like the rows do, so "99" gives "Unknown (99)".
std::string DecodePayloadType(std::string_view value) {
    std::string r = Lookup(kPayloadTypes, value, "Unknown (");
    r += value;
    r += ")";
    return r;
}

// With no number in the result, code 0 and a code without a row look the same: both give
// "Unknown".
std::string DecodeProtocol(std::string_view value) { return Lookup(kProtocols, value, "Unknown"); }

std::string DecodeIPAddress(std::string_view value) {
    // The CDR writes the address as a signed 32-bit integer, first octet in the
    // least significant byte; negative values are the same bits read signed.
    // Values beyond 32 bits keep their low 32 bits.
    const auto code = ReadCode(value);
    // The conversion to unsigned is defined for negative numbers too: -2 becomes 0xFFFFFFFE, whose
    // octets are 254, 255, 255 and 255. A number ReadCode refuses becomes 0, so the result still
    // has four octets, all zero.
    const uint32_t bits = code ? uint32_t(uint64_t(*code) & 0xFFFFFFFFu) : 0u;
    std::string r;
    // Shifts by 0, 8, 16 and 24 bits, lowest byte first. For 67305985, which is 0x04030201, the
    // octets come out as 1, 2, 3 and 4.
    for (int i = 0; i < 4; ++i) {
        if (i) r += '.';
        r += std::to_string((bits >> (8 * i)) & 0xFFu);
    }
    return r;
}

}  // namespace qv::cdr
