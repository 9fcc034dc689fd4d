// The decoders of Q.931 information elements: the display line of one
// element from its content (the text after "<name> i = " for most kinds).
#include "decoders/q931/IEDecoders.h"

#include "decoders/q931/FacilityDecoder.h"
#include "decoders/q931/HexOctets.h"
#include "decoders/q931/Q931MessageTypes.h"

namespace qv::q931 {

namespace {
// The decoder is created on first use, so it exists even for a call made during static
// initialization. It stays empty until one is installed, and all threads share it without a lock,
// so install it before other threads start decoding.
FacilityDecoder& Installed() {
    static FacilityDecoder d;
    return d;
}

// This thread's FacilityHold, and whether a decode under it wanted the decoder.
thread_local bool tHeld = false;
thread_local bool tAsked = false;
}  // namespace

void SetFacilityDecoder(FacilityDecoder decoder) { Installed() = std::move(decoder); }

// Gives nullopt when no decoder is installed, an empty answer when this thread is under a hold,
// and the decoder's own answer otherwise. The installed check comes first, so a hold does not
// record a request that no decoder could have met.
std::optional<FacilityAnswer> DecodeFacilityHex(const std::string& hex) {
    const FacilityDecoder& d = Installed();
    if (!d) return std::nullopt;
    if (tHeld) {
        tAsked = true;
        // The empty text makes DecodeFacility show its no-answer note and clear its complete flag,
        // so a line made under a hold is not kept as final.
        return FacilityAnswer{std::string(), false};
    }
    return d(hex);
}

// The initializers save both flags before the body changes them. Clearing tAsked lets this hold
// report only requests made since it began, even when it is nested in another.
FacilityHold::FacilityHold() : heldBefore_(tHeld), askedBefore_(tAsked) {
    tHeld = true;
    tAsked = false;
}

// Holds have to end in reverse order on the thread that made them, because each puts back the
// state it found.
FacilityHold::~FacilityHold() {
    tHeld = heldBefore_;
    // Passes a request on to the enclosing hold: if the outer one had seen none and the inner one
    // saw one, the outer one reports true afterwards.
    tAsked = askedBefore_ || tAsked;
}

// Reads the calling thread's flag, so call it on the holding thread while the hold is alive. It
// also covers nested holds that have already ended.
bool FacilityHold::Asked() const { return tAsked; }

namespace {

// Keys are whole octets with the top bit set, so cause 16 is looked up as 0x90, and an octet with
// that bit clear gets the default. All texts but those of 0x9F and 0xE3 end in a blank, which
// becomes part of the display line.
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

// Expects the state number alone; DecodeCallState masks off the two high bits first.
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

// Each text brings its own leading separator, because DecodeProgress appends it straight after the
// hex and adds nothing when there is no description.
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

// Unlike ShowOctets, this writes the prefix even for an empty element, which therefore shows as a
// bare 0x.
std::string HexOfAll(const IEContent& ie) {
    std::string out = "0x";
    for (int64_t k = 1; k <= ie.size; ++k) out += FormatHex(ie.Octet(k));
    return out;
}

constexpr const char* kFacilityIndent = "         ";
// Shown in place of facdec's tree when the tool was running but gave no answer.
constexpr const char* kFacdecNoAnswer = "(facdec gave no answer)";

// ---- cause ----

std::string DecodeCause(const IEContent& ie) {
    const std::string hex = HexOfAll(ie);
    // The cause value is in the second octet, so a shorter element cannot be decoded. This fixed
    // text then replaces the whole line content, hex included.
    if (ie.size < 2) {
        return "Memory Allocation Error in decodeCause()";
    }
    // Octets 80 90 give "0x8090 - Normal call clearing ".
    const int64_t key = ie.Octet(2);
    std::string cause = CauseText(key);
    if (ie.size > 2) {
        const int64_t diag = ie.Octet(3);
        // The third octet means something different for each cause: an element identifier for the
        // first group, a message type for the second. For example, 80 E4 18 adds " (IE = Channel
        // ID)". For other causes, and for octets past the third, the hex alone shows the
        // diagnostics.
        switch (key) {
            case 0xE0:
            case 0xE3:
            case 0xE4: cause += " (IE = " + IETypeName(diag) + ")"; break;
            case 0xE1:
            case 0xE2:
            // The content does not carry its message's protocol discriminator, so the type is
            // looked up under 8, the Q.931 one.
            case 0xE5: cause += " (MSG = " + MessageTypeText(8, diag) + ")"; break;
            default: break;
        }
    }
    return hex + " - " + cause;
}

// ---- facility ----

std::string DecodeFacility(const IEContent& ie, bool& complete) {
    if (ie.size < 1) return "No IE Data (Size is 0)\n";
    // Unlike the other kinds, this result spans several lines, so it starts on a new line below
    // the element's name.
    std::string out = "\n";
    out += kFacilityIndent;
    out += "Protocol Profile = ";
    const int64_t profile = ie.Octet(1);
    switch (profile) {
        case 0x91: out += "ROSE (0x91)"; break;
        case 0x92: out += "ACSE, see X.217/X.227 (0x92)"; break;
        case 0x93: out += "CMIP, see X.711/Q.941 (0x93)"; break;
        case 0x9F: out += "Network Extensions (0x9F)"; break;
        default: out += "Unrecognized"; break;
    }
    out += "\n";
    // Only these two profiles are sent to the external decoder. The others end after the profile
    // line and leave complete as it was, so their text counts as final.
    if (profile != 0x91 && profile != 0x9F) return out;

    // The element as it stood in the frame, with the length it actually holds.
    std::string request = FormatHex(ie.identifier) + FormatHex(ie.size);
    // Puts the identifier and length back in front of the content: identifier 1C with content 91
    // A1 becomes 1C0291A1.
    for (int64_t k = 1; k <= ie.size; ++k) request += FormatHex(ie.Octet(k));

    std::string answer;
    // With no decoder installed, the answer stays empty and complete is not touched, so the line
    // is kept without a tree or a note.
    if (std::optional<FacilityAnswer> decoded = DecodeFacilityHex(request)) {
        answer = std::move(decoded->text);
        if (answer.empty()) {
            // A time-out or a failed exchange is not the element's decode:
            // say so, and let the caller ask again next time.
            answer = kFacdecNoAnswer;
            // The flag is only lowered here, never raised. Q931Message::Decode passes one flag
            // through all its elements, and a later good answer must not hide an earlier missing
            // one.
            complete = false;
        } else if (!decoded->whole) {
            // Part of a tree that came too slowly: shown as it came, and
            // asked for again next time rather than kept.
            complete = false;
        }
    }
    out += "\n";
    out += answer;
    return out;
}

// ---- call state, progress, notification, change status, congestion ----

std::string DecodeCallState(const IEContent& ie) {
    std::string name;
    // The two high bits are the coding standard, not the state: 0x8A & 0x3F is 10, shown as "0x8A
    // - Active". An empty element keeps an empty name.
    if (ie.size > 0) name = CallStateText(ie.Octet(1) & 0x3F);
    return ShowOctets(ie, 1, ie.size, false) + " - " + name;
}

std::string DecodeProgress(const IEContent& ie) {
    std::string out = ShowOctets(ie, 1, ie.size, false);
    // The description is in the second octet and is read only when the element has exactly two;
    // other lengths show their hex alone.
    if (ie.size == 2) out += ProgressText(ie.Octet(2));
    return out;
}

std::string DecodeNotificationInd(const IEContent& ie) {
    // Drops the extension bit, so 0x80 and 0x00 both read as "User Suspended".
    const std::string name = ie.size > 0 ? NotificationText(ie.Octet(1) & 0x7F) : "Unknown";
    return ShowOctets(ie, 1, ie.size, false) + " - " + name;
}

std::string DecodeChangeStatus(const IEContent& ie) {
    std::string name;
    if (ie.size > 0) {
        const int64_t o = ie.Octet(1);
        // The two top bits must be set and the low three select the status; the three between are
        // ignored. So 0xC0 is in service, 0xC2 is out of service and 0xC1 is unsupported.
        if ((o & 0xC0) == 0xC0 && (o & 0x07) == 0)
            name = "In Service";
        else if ((o & 0xC0) == 0xC0 && (o & 0x07) == 2)
            name = "Out of Service";
        else
            name = "Unsupported Change Status Message";
    } else {
        name = "Invalid Change Status Message";
    }
    return ShowOctets(ie, 1, ie.size, false) + " - " + name;
}

// The level is compared whole, so the caller has to pass it without the identifier's high bits.
std::string CongestionText(int64_t level) {
    if (level == 0) return "Receiver Ready";
    if (level == 15) return "Receiver Not Ready";
    return "Reserved Value";
}

// ---- bearer capability ----

std::string BcCoding(int64_t octet) {
    // Keeps the extension bit along with the two coding bits, so an octet whose top bit is clear
    // matches no case and gives an empty string.
    switch (octet & 0xE0) {
        case 0x80: return "ITU-T standard";
        case 0xA0: return "ISO/IEC standard";
        case 0xC0: return "National standard";
        case 0xE0: return "Network defined standard";
        default: return "";
    }
}

std::string BcInfoTransferCap(int64_t octet) {
    // The coding bits are masked out because BcCoding reports them from the same octet: 0x90 and
    // 0xF0 both give 3.1kHz audio. The extension bit stays and must be set for a match.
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

std::string BcTransferMode(int64_t octet) {
    switch (octet & 0xE0) {
        case 0x80: return "Circuit mode";
        case 0xC0: return "Packet mode";
        default: return "Reserved mode";
    }
}

std::string BcTransferRate(int64_t octet) {
    // The two mode bits are dropped here and read by BcTransferMode. Octet 0x90 thus gives
    // "Circuit mode" there and "64k" here.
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

std::string BcUserL1Protocol(int64_t octet) {
    // Drops the top two bits but keeps 0x20, the layer 1 mark, which every listed case contains.
    // Octet 0xA3 becomes 0x23, A-law.
    switch (octet & 0x3F) {
        case 0x21: return "V.110";
        // The two escapes are the UTF-8 bytes of the micro sign. The hyphen ends the second
        // escape; a hex digit there would be taken into it.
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

std::string DecodeBearerCap(const IEContent& ie) {
    std::string out = HexOfAll(ie);
    // The fields below are read at fixed positions, which is done only for elements of up to three
    // octets. For example, 80 90 A3 gives "0x8090A3, ITU-T standard, Speech, Circuit mode, 64k,
    // A-law".
    if (ie.size > 3) return out + ", Unknown Bearer Capability";
    if (ie.size == 0) return out;
    out += ", " + BcCoding(ie.Octet(1)) + ", " + BcInfoTransferCap(ie.Octet(1));
    if (ie.size >= 2) out += ", " + BcTransferMode(ie.Octet(2)) + ", " + BcTransferRate(ie.Octet(2));
    if (ie.size == 3) out += ", " + BcUserL1Protocol(ie.Octet(3));
    return out;
}

// ---- party numbers ----

std::string NumTypeText(int64_t octet) {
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

std::string NumPlanText(int64_t octet) {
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

std::string PresentationText(int64_t octet) {
    // The extension bit is part of the match, so an octet with it clear reads as reserved.
    switch (octet & 0xE0) {
        case 0x80: return "Presentation Allowed";
        case 0xA0: return "Presentation Restricted";
        case 0xC0: return "Presentation Number not available due to interworking";
        default: return "Presentation Reserved";
    }
}

std::string ScreeningText(int64_t octet) {
    // Keeps the extension bit and the two screening bits; the presentation bits between them
    // belong to PresentationText.
    switch (octet & 0x83) {
        case 0x80: return "User-provided, not screened";
        case 0x81: return "User-provided, verified and passed";
        case 0x82: return "User-provided, verified and failed";
        default: return "Network provided";
    }
}

// Builds the text shared by the party number kinds. With readsOctet3a, octets 21 80 35 35 give
// "'55' - Plan: ISDN, Type: National, Presentation Allowed, User-provided, not screened". With A1
// first there is no indicator octet, and the digits start at the second octet.
std::string PartyNumber(const IEContent& ie, bool readsOctet3a) {
    if (ie.size < 1) return {};
    const int64_t o3 = ie.Octet(1);
    const std::string plan = NumPlanText(o3);
    const std::string type = NumTypeText(o3);
    std::string indicators;
    int64_t digitsStart = 2;
    // A clear top bit in the first octet says that another header octet follows. The size check
    // keeps a one-octet element from reporting indicators made from the 0 that Octet returns past
    // the end.
    if (readsOctet3a && (o3 & 0x80) == 0 && ie.size >= 2) {
        indicators = ", " + PresentationText(ie.Octet(2)) + ", " + ScreeningText(ie.Octet(2));
        digitsStart = 3;
    }
    std::string number;
    // The separator goes with the digits, so an element without any starts directly at the plan.
    if (digitsStart <= ie.size) number = ShowOctets(ie, digitsStart, ie.size, true) + " - ";
    return number + plan + ", " + type + indicators;
}

std::string DecodeCallingPartyNumber(const IEContent& ie) {
    return PartyNumber(ie, true);
}

std::string DecodeConnectedNumber(const IEContent& ie) {
    return PartyNumber(ie, true);
}

// A called party number has no presentation and screening octet in Q.931, so its digits start at
// the second octet whatever the extension bit says.
std::string DecodeCalledPartyNumber(const IEContent& ie) {
    return PartyNumber(ie, false);
}

std::string DecodeRedirectingNumber(const IEContent& ie) {
    return PartyNumber(ie, false);
}

// ---- channel identification ----

std::string DecodeChannel(const IEContent& ie) {
    // An empty range gives no hex, so the line content starts at the separator.
    if (ie.size == 0) return ShowOctets(ie, 1, 0, false) + " - ERROR: Channel IE Contains 0 bytes";
    const int64_t o3 = ie.Octet(1);
    // The next octet to read. It moves past the interface identifier when there is one, so the
    // channel type and number are found in either layout.
    int64_t pos = 2;
    std::string iface;
    if ((o3 & 0x40) == 0x40) {
        if (ie.size > 1) {
            iface = ", Interface Identifier = " + std::to_string(ie.Octet(2) & 0x7F);
            // The identifier runs up to the first octet with its top bit set. The bound on pos
            // stops at the last octet when none has it, as Octet would go on returning 0 past the
            // end.
            while ((ie.Octet(pos) & 0x80) == 0 && pos < ie.size) {
                ++pos;
                iface += ", " + std::to_string(ie.Octet(pos) & 0x7F);
            }
            // Steps over the identifier's last octet. For E9 81 83 97 this leaves pos at 3, the
            // channel type octet, and the line ends in "PRI interface, Interface Identifier = 1,
            // Exclusive channel 23".
            ++pos;
        }
    }
    const char* kind = (o3 & 0x20) == 0 ? "BRI interface" : "PRI interface";
    const char* pref = (o3 & 0x08) == 0 ? "Preferred" : "Exclusive";
    int64_t channel = 0;
    bool decodable = true;
    if (pos <= ie.size) {
        const int64_t o32 = ie.Octet(pos);
        // This bit says that a slot map follows instead of a channel number, and a map is not
        // decoded.
        if ((o32 & 0x10) == 0x10) decodable = false;
        // Type 3 is B-channel units; for other types the number is not read.
        if ((o32 & 0x0F) != 3) {
            decodable = false;
        } else {
            ++pos;
            if (pos <= ie.size) channel = ie.Octet(pos) & 0x7F;
        }
    }
    const std::string hex = ShowOctets(ie, 1, ie.size, false);
    // Drops the interface and preference as well, leaving the hex as the only detail.
    if (!decodable) return hex + " - UnsupportedDecode";
    return hex + " - " + kind + iface + ", " + pref + " channel " + std::to_string(channel);
}

// Bit 8 selects non-locking and the low three bits give the codeset: 14 is a non-locking shift to
// codeset 6, and 5 a locking shift to codeset 5.
std::string ShiftText(int64_t nibble) {
    std::string out = (nibble & 8) == 8 ? "Non-locking " : "Locking ";
    out += "shift to codeset ";
    out += std::to_string(nibble & 7);
    return out;
}

}  // namespace

// Picks a decoder by identifier and puts the element's name in front. One-octet elements have
// their own table and return before IETypeName, which does not list them. Only the facility
// decoder receives complete, so the other kinds leave it unchanged.
std::string DecodeElement(const IEContent& ie, bool singleByte, bool& complete) {
    if (singleByte) {
        switch (ie.identifier) {
            case 0xA0: return "More Data";
            case 0xA1: return "Sending Complete";
            case 0x80: return "Reserved 1-byte IE";
            case 0x90: return ShiftText(ie.Octet(1));
            case 0xB0: return "Congestion Level = " + CongestionText(ie.Octet(1));
            case 0xD0: return "Repeat Indicator = " + ShowOctets(ie, 1, ie.size, false);
            default: return "Unknown 1-byte IE";
        }
    }
    const std::string name = IETypeName(ie.identifier);
    switch (ie.identifier) {
        case 0x01: return name + " i = " + DecodeChangeStatus(ie);
        case 0x04: return name + " i = " + DecodeBearerCap(ie);
        case 0x08: return name + " i = " + DecodeCause(ie);
        case 0x14: return name + " i = " + DecodeCallState(ie);
        case 0x18: return name + " i = " + DecodeChannel(ie);
        case 0x1C: return name + " i = " + DecodeFacility(ie, complete);
        case 0x1E: return name + " i = " + DecodeProgress(ie);
        case 0x27: return name + " i = " + DecodeNotificationInd(ie);
        // Display content may mix control octets with text: B1 54 45 53 54 shows as 0xB1, 'TEST'.
        case 0x28: return name + " i = " + ShowOctets(ie, 1, ie.size, true);
        case 0x4C: return name + " i = " + DecodeConnectedNumber(ie);
        case 0x6C: return name + " i = " + DecodeCallingPartyNumber(ie);
        case 0x70: return name + " i = " + DecodeCalledPartyNumber(ie);
        case 0x74: return name + " i = " + DecodeRedirectingNumber(ie);
        case 0x7E: return name + ", i = " + ShowOctets(ie, 1, ie.size, false);
        default:
            // Named and unrecognized kinds without a decoder both end here. A one-octet Signal
            // element holding 4F gives "Signal, data size = 1, i = 0x4F".
            return name + ", data size = " + std::to_string(ie.size) + ", i = " + ShowOctets(ie, 1, ie.size, false);
    }
}

}  // namespace qv::q931
