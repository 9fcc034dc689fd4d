/*
 * Decodes the backhaul header of a call-manager trace entry into six numbers, a direction and a
 * gateway address. The constructor does all the parsing, and the numeric category and type are
 * kept instead of a name. The name is looked up from them whenever the list, the value sets or the
 * display text needs it.
 */
#include "decoders/mgcp/MGCPBackhaulMessage.h"

#include "text/Text.h"

namespace qv {

namespace t = qv::text;

MGCPBackhaulMessage::MGCPBackhaulMessage(std::string_view entryText, std::string_view addressText,
                                         std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds,
                                         bool useGlobalOffset) {
    msgType = kMsgTypeMgcpBackhaul;
    if (isSdl) SetSdlTimestamp(entryText, dateText, gmtOffsetSeconds, useGlobalOffset);
    else SetTimestamp(entryText);

    // With neither phrase present the direction stays empty.
    if (t::Contains(entryText, "Receiving BhHdr")) direction = "In";
    else if (t::Contains(entryText, "Sending BhHdr")) direction = "Out";

    // "BhHdr: " and six groups of four digits [a-f0-9] each after one blank;
    // the first place where all of them stand.
    static constexpr std::string_view kHeader = "BhHdr: ";
    auto lowerHex = [](char c) { return t::IsDigit(c) || (c >= 'a' && c <= 'f'); };
    for (size_t p = entryText.find(kHeader); p != std::string_view::npos; p = entryText.find(kHeader, p + 1)) {
        const size_t b = p + kHeader.size();
        // Six groups of four digits and five blanks take 29 characters. The subtraction cannot
        // wrap, because find has matched the whole header before b.
        if (entryText.size() - b < 6 * 5 - 1) break;  // later places have less room still
        bool ok = true;
        // Offsets 4, 9, 14, 19 and 24 must be blanks and the rest digits or lower-case a to f. One
        // mismatch rejects this place and the search goes on; if no place fits, the fields stay 0
        // and the name reads "Unknown L2L Msg".
        for (size_t i = 0; i < 6 * 5 - 1 && ok; ++i)
            ok = i % 5 == 4 ? entryText[b + i] == ' ' : lowerHex(entryText[b + i]);
        if (!ok) continue;
        // This is the order of the groups in the trace, which differs from the order of the
        // members in the class.
        uint16_t* const fields[6] = {&ProtocolID, &MessageCategory, &MessageType, &ChannelID, &Version, &Length};
        for (size_t g = 0; g < 6; ++g) {
            uint16_t v = 0;
            // "0010" runs through 0, 0, 1 to 16, which in category 0 is DL_DATA_REQ. Four digits
            // give at most 65535, so the field cannot overflow.
            for (size_t i = 0; i < 4; ++i) v = uint16_t(v * 16 + t::HexValue(entryText[b + g * 5 + i]));
            *fields[g] = v;
        }
        break;
    }

    // An SDL caller passes the bare address, while an SDI line holds it between "<IP::" and ">".
    // If either mark is missing, the address is left unset.
    if (isSdl) {
        ipAddress = std::string(addressText);
    } else if (!addressText.empty()) {
        if (auto a = t::Find(addressText, "<IP::")) {
            size_t start = *a + 5;
            if (auto b = t::FindChar(addressText, '>', start))
                ipAddress = std::string(t::Mid(addressText, start, *b - start));
        }
    }
}

std::string MGCPBackhaulMessage::GetChannelID() const { return t::ZeroPad(ChannelID, 4); }

std::string MGCPBackhaulMessage::GetMessageTypeString() const {
    return std::string(TypeName(MessageCategory, MessageType));
}

void MGCPBackhaulMessage::HandOverValues(MessageValueSets& sets) {
    // The name from its literal, interned, without a string made per message.
    HandOverBaseValues(sets, qv::InternedString(TypeName(MessageCategory, MessageType)));
}

// The case labels are decimal, whereas the trace shows hex: type 48 is logged as "0030". The views
// point to string literals, so they stay valid for the whole run.
std::string_view MGCPBackhaulMessage::TypeName(uint16_t category, uint16_t type) {
    if (category == 0) {
        switch (type) {
            case 6: return "DL_ESTABLISH_REQ";
            case 7: return "DL_ESTABLISH_RSP";
            case 8: return "DL_ESTABLISH_IND";
            case 9: return "DL_ESTABLISH_CFM";
            case 10: return "DL_RELEASE_REQ";
            case 11: return "DL_RELEASE_CFM";
            case 12: return "DL_RELEASE_IND";
            case 13: return "DL_RELEASE_RSP";
            case 16: return "DL_DATA_REQ";
            case 17: return "DL_DATA_IND";
            case 48: return "DL_UNIT_DATA_REQ";
            case 49: return "DL_UNIT_DATA_IND";
            default: return "Unknown L2L Msg";
        }
    }
    if (category == 1) {
        switch (type) {
            case 0: return "REGISTER";
            case 1: return "RESET";
            case 2: return "RESTART";
            case 3: return "DNLD_SUCCESS";
            case 4: return "DNLD_FAIL";
            case 5: return "CNTL_DSCP";
            default: return "Unknown Mgmt Msg";
        }
    }
    return {};
}

std::string MGCPBackhaulMessage::Decode(bool showSourceFile) {
    const std::string name = GetMessageTypeString();
    std::string out;
    // Any direction other than "In", an empty one included, takes the outbound wording.
    if (direction == "In")
        out = "Inbound MGCP Backhaul " + name + " message from " + GetIPAddress() + " at timestamp " +
              std::string(GetTimestamp());
    else
        out = "Outbound MGCP Backhaul " + name + " message to " + GetIPAddress() + " at timestamp " +
              std::string(GetTimestamp());
    out += "\n\n";
    out += "Protocol ID = " + std::to_string(ProtocolID) + "\n";
    out += "Message Category = " + std::to_string(MessageCategory) + "\n";
    // Prints the name, not the number, so for an unknown type the number does not appear in the
    // text.
    out += "Message Type = " + name + "\n";
    out += "Channel ID = " + std::to_string(ChannelID) + "\n";
    out += "Version = " + std::to_string(Version) + "\n";
    out += "Message Length = " + std::to_string(Length) + "\n";
    if (showSourceFile) out += "\nSource Filename: " + sourceFileName;
    return out;
}

}  // namespace qv
