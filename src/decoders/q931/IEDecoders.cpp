// Per-element decoders of IE: the text after "<name> i = " on a display line.
#include "decoders/q931/FacilityDecoder.h"
#include "decoders/q931/HexOctets.h"
#include "decoders/q931/IE.h"
#include "decoders/q931/Q931Message.h"

namespace {

const char* CauseText(int64_t key) {
    switch (key) {
        case 0x81: return "Unallocated/unassigned number ";
        case 0x82: return "No route to specified network ";
        case 0x83: return "No route to destination ";
        case 0x84: return "Vacant code or prefix digit not dialed ";
        case 0x86: return "Channel unacceptable ";
        case 0x87: return "Call awarded and delivered in established channel ";
        case 0x88: return "Preemption or Call is proceeding or prefix 0 dialed in error ";
        case 0x89: return "Preemption - Circuit Reserved for Reuse or Prefix 1 dialed in error ";
        case 0x8A: return "Prefix 1 not dialed ";
        case 0x8B: return "Excessive digits received, call is proceeding ";
        case 0x8D: return "Service denied ";
        case 0x90: return "Normal call clearing ";
        case 0x91: return "User busy ";
        case 0x92: return "No user responding ";
        case 0x93: return "No answer from user ";
        case 0x94: return "Subscriber absent ";
        case 0x95: return "Call rejected ";
        case 0x96: return "Number changed ";
        case 0x9A: return "Non-selected user clearing ";
        case 0x9B: return "Destination out of order ";
        case 0x9C: return "Invalid number format or Special Intercept ";
        case 0x9D: return "Facility rejected or Special intercept, code undefined ";
        case 0x9E: return "Response to STATUS ENQUIRY or number unassigned ";
        case 0x9F: return "Normal, unspecified or Special intercept, call blocked group restriction";
        case 0xA2: return "No channel available ";
        case 0xA6: return "Network out of order ";
        case 0xA9: return "Temporary failure ";
        case 0xAA: return "Switching equipment congestion ";
        case 0xAB: return "Access information discarded ";
        case 0xAC: return "Requested channel not available ";
        case 0xAE: return "Precedence Call Blocked ";
        case 0xAF: return "Resources unavailable, unspecified ";
        case 0xB1: return "Quality of service unavailable ";
        case 0xB2: return "Requested facility not subscribed ";
        case 0xB3: return "Bearer capability incompatible with service request ";
        case 0xB5: return "Service operation violated ";
        case 0xB6: return "Incoming calls are barred ";
        case 0xB9: return "Bearer capability not authorized ";
        case 0xBA: return "Bearer capability not presently available ";
        case 0xBF: return "Service/option not available, unspecified ";
        case 0xC1: return "Bearer capability not implemented ";
        case 0xC2: return "Channel type not implemented ";
        case 0xC5: return "Requested facility not implemented ";
        case 0xC6: return "Only restricted digital info bearer capability available ";
        case 0xCF: return "Service/option not implemented, unspecified ";
        case 0xD1: return "Invalid call reference value ";
        case 0xD2: return "Channel does not exist ";
        case 0xD3: return "Suspended call exists, but call id does not ";
        case 0xD4: return "Call id in use ";
        case 0xD5: return "No call suspended ";
        case 0xD6: return "Call with requested call id has been cleared ";
        case 0xD8: return "Incompatible destination ";
        case 0xDA: return "Segmentation error ";
        case 0xDB: return "Invalid transit network selection or Reassembly error ";
        case 0xDF: return "Invalid message, unspecified ";
        case 0xE0: return "Mandatory IE missing ";
        case 0xE1: return "Message type not implemented ";
        case 0xE2: return "Message not compatible with call state or not implemented ";
        case 0xE3: return "IE Not implemented";
        case 0xE4: return "Invalid IE contents ";
        case 0xE5: return "Message not compatible with call state or protocol error threshold exceeded ";
        case 0xE6: return "Recovery on timer expiry ";
        case 0xEF: return "Protocol error, unspecified ";
        case 0xFF: return "Interworking, unspecified ";
        default: return "Unknown Cause value ";
    }
}

const char* CallStateText(int64_t key) {
    switch (key) {
        case 0: return "Null";
        case 1: return "Call Initiated";
        case 2: return "Overlap sending";
        case 3: return "Outgoing call proceeding";
        case 4: return "Call delivered";
        case 6: return "Call present";
        case 7: return "Call received";
        case 8: return "Connect request";
        case 9: return "Incoming call proceeding";
        case 10: return "Active";
        case 11: return "Disconnect request";
        case 12: return "Disconnect indication";
        case 15: return "Suspend request";
        case 17: return "Resume request";
        case 19: return "Release request";
        case 22: return "Call abort - network side";
        case 25: return "Overlap receiving";
        default: return "Reserved";
    }
}

const char* ProgressText(int64_t key) {
    switch (key) {
        case 0x81: return " - Call not end-to-end ISDN, may have in-band info ";
        case 0x82: return " - Destination address is non-ISDN ";
        case 0x83: return " - Origination address is non-ISDN ";
        case 0x84: return " - Call has returned to the ISDN ";
        case 0x85: return " - Interworking has occurred and has resulted in a telecommunication service change ";
        case 0x88: return " - In-band info or appropriate now available ";
        case 0x8A: return " - Delay in response at called interface ";
        default: return " - Reserved value ";
    }
}

const char* NotificationText(int64_t key) {
    switch (key) {
        case 0: return "User Suspended";
        case 1: return "User Resumed";
        case 2: return "Bearer Service Change";
        default: return "Reserved";
    }
}

std::string HexOfAll(const IE& ie) {
    std::string out = "0x";
    for (int64_t k = 1; k <= ie.GetDataSize(); ++k) out += qv::FormatHex(ie.Octet(k));
    return out;
}

constexpr const char* kFacilityIndent = "         ";
// Shown in place of facdec's tree when the tool was running but gave no answer.
constexpr const char* kFacdecNoAnswer = "(facdec gave no answer)";

}  // namespace

// ---- cause ----

std::string IE::decodeCause() const {
    const std::string hex = HexOfAll(*this);
    if (IEDataSize < 2) {
        return "Memory Allocation Error in decodeCause()";
    }
    const int64_t key = Octet(2);
    std::string cause = CauseText(key);
    if (IEDataSize > 2) {
        const int64_t diag = Octet(3);
        switch (key) {
            case 0xE0:
            case 0xE3:
            case 0xE4: cause += " (IE = " + ieType(diag) + ")"; break;
            case 0xE1:
            case 0xE2:
            case 0xE5: cause += " (MSG = " + Q931Message::GetMessageTypeText(8, diag) + ")"; break;
            default: break;
        }
    }
    return hex + " - " + cause;
}

// ---- facility ----

std::string IE::decodeFacility() const {
    bool complete = true;
    return decodeFacility(complete);
}

std::string IE::decodeFacility(bool& complete) const {
    if (IEDataSize < 1) return "No IE Data (Size is 0)\n";
    std::string out = "\n";
    out += kFacilityIndent;
    out += "Protocol Profile = ";
    const int64_t profile = Octet(1);
    switch (profile) {
        case 0x91: out += "ROSE (0x91)"; break;
        case 0x92: out += "ACSE, see X.217/X.227 (0x92)"; break;
        case 0x93: out += "CMIP, see X.711/Q.941 (0x93)"; break;
        case 0x9F: out += "Network Extensions (0x9F)"; break;
        default: out += "Unrecognized"; break;
    }
    out += "\n";
    if (profile != 0x91 && profile != 0x9F) return out;

    // The element as it stood in the frame, with the length it actually holds.
    std::string request = qv::FormatHex(IEIdentifier) + qv::FormatHex(IEDataSize);
    for (int64_t k = 1; k <= IEDataSize; ++k) request += qv::FormatHex(Octet(k));

    std::string answer;
    if (std::optional<std::string> decoded = qv::q931::DecodeFacilityHex(request)) {
        answer = std::move(*decoded);
        if (answer.empty()) {
            // A time-out or a failed exchange is not the element's decode:
            // say so, and let the caller ask again next time.
            answer = kFacdecNoAnswer;
            complete = false;
        }
    }
    out += "\n";
    out += answer;
    return out;
}

// ---- call state, progress, notification, change status, congestion ----

std::string IE::decodeCallState() const {
    std::string name;
    if (IEDataSize > 0) name = CallStateText(Octet(1) & 0x3F);
    return showData(1, IEDataSize, false) + " - " + name;
}

std::string IE::decodeProgress() const {
    std::string out = showData(1, IEDataSize, false);
    if (IEDataSize == 2) out += ProgressText(Octet(2));
    return out;
}

std::string IE::decodeNotificationInd() const {
    const std::string name = IEDataSize > 0 ? NotificationText(Octet(1) & 0x7F) : "Unknown";
    return showData(1, IEDataSize, false) + " - " + name;
}

std::string IE::decodeChangeStatus() const {
    std::string name;
    if (IEDataSize > 0) {
        const int64_t o = Octet(1);
        if ((o & 0xC0) == 0xC0 && (o & 0x07) == 0)
            name = "In Service";
        else if ((o & 0xC0) == 0xC0 && (o & 0x07) == 2)
            name = "Out of Service";
        else
            name = "Unsupported Change Status Message";
    } else {
        name = "Invalid Change Status Message";
    }
    return showData(1, IEDataSize, false) + " - " + name;
}

std::string IE::decodeCongestion(int64_t level) const {
    if (level == 0) return "Receiver Ready";
    if (level == 15) return "Receiver Not Ready";
    return "Reserved Value";
}

// ---- bearer capability ----

std::string IE::bcCoding(int64_t octet) const {
    switch (octet & 0xE0) {
        case 0x80: return "ITU-T standard";
        case 0xA0: return "ISO/IEC standard";
        case 0xC0: return "National standard";
        case 0xE0: return "Network defined standard";
        default: return "";
    }
}

std::string IE::bcInfoTransferCap(int64_t octet) const {
    switch (octet & 0x9F) {
        case 0x80: return "Speech";
        case 0x88: return "UDI";
        case 0x89: return "RDI";
        case 0x90: return "3.1kHz audio";
        case 0x91: return "UDI-TA";
        case 0x98: return "Video";
        default: return "Reserved capability";
    }
}

std::string IE::bcTransferMode(int64_t octet) const {
    switch (octet & 0xE0) {
        case 0x80: return "Circuit mode";
        case 0xC0: return "Packet mode";
        default: return "Reserved mode";
    }
}

std::string IE::bcTransferRate(int64_t octet) const {
    switch (octet & 0x9F) {
        case 0x80: return "Packet mode rate";
        case 0x90: return "64k";
        case 0x91: return "2x64k";
        case 0x93: return "384k";
        case 0x95: return "1536k";
        case 0x97: return "1920k";
        case 0x98: return "Multirate";
        default: return "Reserved rate";
    }
}

std::string IE::bcUserL1Protocol(int64_t octet) const {
    switch (octet & 0x3F) {
        case 0x21: return "V.110";
        case 0x22: return "\xC2\xB5-law";
        case 0x23: return "A-law";
        case 0x24: return "G.721 32k ADPCM";
        case 0x25: return "H.221/H.242";
        case 0x26: return "H.223/H.245";
        case 0x27: return "Non-ITU-T protocol";
        case 0x28: return "V.120";
        case 0x29: return "X.31";
        default: return "Reserved protocol";
    }
}

std::string IE::decodeBearerCap() const {
    std::string out = HexOfAll(*this);
    if (IEDataSize > 3) return out + ", Unknown Bearer Capability";
    if (IEDataSize == 0) return out;
    out += ", " + bcCoding(Octet(1)) + ", " + bcInfoTransferCap(Octet(1));
    if (IEDataSize >= 2) out += ", " + bcTransferMode(Octet(2)) + ", " + bcTransferRate(Octet(2));
    if (IEDataSize == 3) out += ", " + bcUserL1Protocol(Octet(3));
    return out;
}

// ---- party numbers ----

std::string IE::decodeNumType(int64_t octet) const {
    switch (octet & 0x70) {
        case 0x00: return "Type: Unknown";
        case 0x10: return "Type: International";
        case 0x20: return "Type: National";
        case 0x30: return "Type: Network specific";
        case 0x40: return "Type: Subscriber";
        case 0x60: return "Type: Abbreviated";
        default: return "Type: Reserved";
    }
}

std::string IE::decodeNumPlan(int64_t octet) const {
    switch (octet & 0x0F) {
        case 0: return "Plan: Unknown";
        case 1: return "Plan: ISDN";
        case 3: return "Plan: Data";
        case 4: return "Plan: Telex";
        case 8: return "Plan: National";
        case 9: return "Plan: Private";
        default: return "Plan: Reserved";
    }
}

std::string IE::decodePresentation(int64_t octet) const {
    switch (octet & 0xE0) {
        case 0x80: return "Presentation Allowed";
        case 0xA0: return "Presentation Restricted";
        case 0xC0: return "Presentation Number not available due to interworking";
        default: return "Presentation Reserved";
    }
}

std::string IE::decodeScreening(int64_t octet) const {
    switch (octet & 0x83) {
        case 0x80: return "User-provided, not screened";
        case 0x81: return "User-provided, verified and passed";
        case 0x82: return "User-provided, verified and failed";
        default: return "Network provided";
    }
}

std::string IE::partyNumber(bool readsOctet3a, const char* emptyWarning) const {
    if (IEDataSize < 1) return {};
    const int64_t o3 = Octet(1);
    const std::string plan = decodeNumPlan(o3);
    const std::string type = decodeNumType(o3);
    std::string indicators;
    int64_t digitsStart = 2;
    if (readsOctet3a && (o3 & 0x80) == 0 && IEDataSize >= 2) {
        indicators = ", " + decodePresentation(Octet(2)) + ", " + decodeScreening(Octet(2));
        digitsStart = 3;
    }
    std::string number;
    if (digitsStart <= IEDataSize) number = showData(digitsStart, IEDataSize, true) + " - ";
    return number + plan + ", " + type + indicators;
}

std::string IE::decodeCallingPartyNumber() const {
    return partyNumber(true, "Error: IEDataSize < 1 in decodeCallingPartyNumber");
}

std::string IE::decodeConnectedNumber() const {
    return partyNumber(true, "Error: IEDataSize < 1 in decodeConnectedNumber");
}

std::string IE::decodeCalledPartyNumber() const {
    return partyNumber(false, "Error: IEDataSize < 1 in decodeCalledPartyNumber");
}

std::string IE::decodeRedirectingNumber() const {
    return partyNumber(false, "Error: IEDataSize < 1 in redirectingNumberString");
}

// ---- channel identification ----

std::string IE::decodeChannel() const {
    if (IEDataSize == 0) return showData(1, 0, false) + " - ERROR: Channel IE Contains 0 bytes";
    const int64_t o3 = Octet(1);
    int64_t pos = 2;
    std::string iface;
    if ((o3 & 0x40) == 0x40) {
        if (IEDataSize > 1) {
            iface = ", Interface Identifier = " + std::to_string(Octet(2) & 0x7F);
            while ((Octet(pos) & 0x80) == 0 && pos < IEDataSize) {
                ++pos;
                iface += ", " + std::to_string(Octet(pos) & 0x7F);
            }
            ++pos;
        }
    }
    const char* kind = (o3 & 0x20) == 0 ? "BRI interface" : "PRI interface";
    const char* pref = (o3 & 0x08) == 0 ? "Preferred" : "Exclusive";
    int64_t channel = 0;
    bool decodable = true;
    if (pos <= IEDataSize) {
        const int64_t o32 = Octet(pos);
        if ((o32 & 0x10) == 0x10) decodable = false;
        if ((o32 & 0x0F) != 3) {
            decodable = false;
        } else {
            ++pos;
            if (pos <= IEDataSize) channel = Octet(pos) & 0x7F;
        }
    }
    const std::string hex = showData(1, IEDataSize, false);
    if (!decodable) return hex + " - UnsupportedDecode";
    return hex + " - " + kind + iface + ", " + pref + " channel " + std::to_string(channel);
}

namespace qv::q931 {
namespace {
FacilityDecoder& Installed() {
    static FacilityDecoder d;
    return d;
}
}  // namespace

void SetFacilityDecoder(FacilityDecoder decoder) { Installed() = std::move(decoder); }

std::optional<std::string> DecodeFacilityHex(const std::string& hex) {
    const FacilityDecoder& d = Installed();
    if (!d) return std::nullopt;
    return d(hex);
}
}  // namespace qv::q931
