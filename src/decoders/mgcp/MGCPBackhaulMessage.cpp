#include "decoders/mgcp/MGCPBackhaulMessage.h"

#include "text/Regex.h"
#include "text/Text.h"

namespace t = qv::text;

MGCPBackhaulMessage::MGCPBackhaulMessage(std::string_view entryText, std::string_view addressText,
                                         std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds,
                                         bool useGlobalOffset) {
    msgType = kMsgTypeMgcpBackhaul;
    if (isSdl) SetSdlTimestamp(entryText, dateText, gmtOffsetSeconds, useGlobalOffset);
    else SetTimestamp(entryText);

    if (t::Contains(entryText, "Receiving BhHdr")) direction = "In";
    else if (t::Contains(entryText, "Sending BhHdr")) direction = "Out";

    static const t::Regex kHeader(
        "BhHdr: ([a-f0-9][a-f0-9][a-f0-9][a-f0-9]) ([a-f0-9][a-f0-9][a-f0-9][a-f0-9]) "
        "([a-f0-9][a-f0-9][a-f0-9][a-f0-9]) ([a-f0-9][a-f0-9][a-f0-9][a-f0-9]) "
        "([a-f0-9][a-f0-9][a-f0-9][a-f0-9]) ([a-f0-9][a-f0-9][a-f0-9][a-f0-9])");
    t::RegexMatch m;
    if (kHeader.Search(entryText, m)) {
        uint16_t* const fields[6] = {&ProtocolID, &MessageCategory, &MessageType, &ChannelID, &Version, &Length};
        for (int g = 0; g < 6; ++g) *fields[g] = uint16_t(t::ParseHex(m.Group(g + 1)).value_or(0));
    }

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
    if (MessageCategory == 0) {
        switch (MessageType) {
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
    if (MessageCategory == 1) {
        switch (MessageType) {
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
    if (direction == "In")
        out = "Inbound MGCP Backhaul " + name + " message from " + GetIPAddress() + " at timestamp " + GetTimestamp();
    else
        out = "Outbound MGCP Backhaul " + name + " message to " + GetIPAddress() + " at timestamp " + GetTimestamp();
    out += "\n\n";
    out += "Protocol ID = " + std::to_string(ProtocolID) + "\n";
    out += "Message Category = " + std::to_string(MessageCategory) + "\n";
    out += "Message Type = " + name + "\n";
    out += "Channel ID = " + std::to_string(ChannelID) + "\n";
    out += "Version = " + std::to_string(Version) + "\n";
    out += "Message Length = " + std::to_string(Length) + "\n";
    if (showSourceFile) out += "\nSource Filename: " + sourceFileName;
    return out;
}
