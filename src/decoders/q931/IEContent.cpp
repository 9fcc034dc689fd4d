/*
 * Renders raw element octets as the text that the element decoders build their lines from. A range
 * of octets becomes alternating hex and quoted runs, and an identifier becomes a fixed name or,
 * when unlisted, a text that carries its hex value. Neither function keeps state between calls, so
 * they can be called in any order.
 */
#include "decoders/q931/IEContent.h"

#include "decoders/q931/HexOctets.h"

namespace qv::q931 {

// 0x0C and 0x4C share one name, so a name cannot be mapped back to its identifier.
std::string IETypeName(int64_t identifier) {
    switch (identifier) {
        case 0x00: return "Segmented Message";
        case 0x01: return "Change Status";
        case 0x03: return "1TR6 Time/Date";
        case 0x04: return "Bearer Capability";
        case 0x07: return "Calling Party Status";
        case 0x08: return "Cause";
        case 0x0C: return "Connected Number";
        case 0x10: return "Call Identity";
        case 0x14: return "Call State";
        case 0x18: return "Channel ID";
        case 0x1C: return "Facility";
        case 0x1E: return "Progress Indicator";
        case 0x20: return "Network Specific Facility";
        case 0x27: return "Notification Indicator";
        case 0x28: return "Display";
        case 0x29: return "Date/Time";
        case 0x2C: return "Keypad Facility";
        case 0x32: return "Info Request";
        case 0x34: return "Signal";
        case 0x36: return "Switchhook";
        case 0x38: return "Feature Activate";
        case 0x39: return "Feature Indicate";
        case 0x3A: return "SPID Information";
        case 0x3B: return "ENDPOINT IDent";
        case 0x40: return "Information Rate";
        case 0x42: return "End to End Delay";
        case 0x43: return "Delay Sel + Ind";
        case 0x44: return "Packet Layer Binary Params";
        case 0x45: return "Packet Layer Window Size";
        case 0x46: return "Packet Size";
        case 0x4C: return "Connected Number";
        case 0x6C: return "Calling Party Number";
        case 0x6D: return "Calling Party Subaddress";
        case 0x70: return "Called Party Number";
        case 0x71: return "Called Party Subaddress";
        case 0x73: return "Original Called Number";
        case 0x74: return "Redirecting Number";
        case 0x78: return "Transit Network Selection";
        case 0x79: return "Restart Indicator";
        case 0x7C: return "Low Layer Compatibility";
        case 0x7D: return "High Layer Compatibility";
        case 0x7E: return "User-User";
        default: return "UNRECOGNIZED IE TYPE (0x" + FormatHex(identifier) + ")";
    }
}

// With asText, octets 41 42 0D 43 give 'AB', 0x0D, 'C'. A range that is empty after clamping gives
// an empty string, without even the 0x.
std::string ShowOctets(const IEContent& ie, int64_t firstChar, int64_t lastChar, bool asText) {
    if (lastChar > ie.size) lastChar = ie.size;
    if (firstChar < 1) firstChar = 1;
    std::string out;
    // True until something is written; it keeps the separator from leading the text.
    bool first = true;
    bool inQuotes = false;
    for (int64_t k = firstChar; k <= lastChar; ++k) {
        const int64_t o = ie.Octet(k);
        if (asText && o >= 32 && o <= 126) {
            if (!inQuotes) {
                if (!first) out += ", ";
                first = false;
                out += '\'';
                inQuotes = true;
            }
            out += char(o);
        } else {
            // Only the first octet of a hex run writes 0x. Later ones match neither branch, so
            // their digits join on.
            if (inQuotes) {
                out += "', 0x";
                inQuotes = false;
            } else if (first) {
                out += "0x";
                first = false;
            }
            out += FormatHex(o);
        }
    }
    // A quoted run is otherwise closed by the next hex octet, so one that reaches the end is
    // closed here.
    if (inQuotes) out += '\'';
    return out;
}

}  // namespace qv::q931
