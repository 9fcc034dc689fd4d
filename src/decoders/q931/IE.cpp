#include "decoders/q931/IE.h"

#include "decoders/q931/HexOctets.h"

namespace {
constexpr int64_t kUserUser = 0x7E;
}

IE::Framing IE::FrameAt(const std::vector<int64_t>& frame, int64_t frameSize, int64_t position) {
    Framing f;
    // Never trust the caller's size beyond the array actually handed in.
    const int64_t arrayLast = int64_t(frame.size()) - 1;
    if (frameSize > arrayLast) frameSize = arrayLast;
    if (position < 1 || position > frameSize) return f;
    auto at = [&](int64_t k) { return frame[size_t(k)] & 0xFF; };
    f.framed = true;

    const int64_t v = at(position);
    if ((v & 0x80) == 0x80) {
        f.singleByte = true;
        if ((v & 0xF0) == 0xA0) {
            f.identifier = v;
            return f;
        }
        f.identifier = v & 0xF0;
        f.dataSize = 1;
        f.singleValue = v & 0x0F;
        return f;
    }

    f.identifier = v;
    int64_t last = position;
    int64_t length = 0;
    if (position < frameSize) {
        length = at(position + 1);
        last = position + 1;
        if (f.identifier == kUserUser && position + 1 < frameSize) {
            length = at(position + 1) * 256 + at(position + 2);
            last = position + 2;
            f.twoOctetLength = true;
        }
    }
    f.dataSize = length;
    if (last + f.dataSize > frameSize) f.dataSize = frameSize - last;
    f.dataStart = last + 1;
    if (f.identifier == 8 && f.dataSize >= 2) f.cause = at(last + 2);
    return f;
}

IE::IE(const std::vector<int64_t>& frame, int64_t frameSize, int64_t position) {
    const Framing f = FrameAt(frame, frameSize, position);
    if (!f.framed) return;
    IEIdentifier = f.identifier;
    singleByte = f.singleByte;
    twoOctetLength = f.twoOctetLength;
    if (f.singleByte) {
        if (f.dataSize == 1) {
            IEDataSize = 1;
            IEData[1] = f.singleValue;
        }
        return;
    }
    IEDataSize = f.dataSize;
    IEData.assign(size_t(IEDataSize) + 1, 0);
    for (int64_t k = 1; k <= IEDataSize; ++k) IEData[size_t(k)] = frame[size_t(f.dataStart + k - 1)] & 0xFF;
}

int64_t IE::GetSize() const {
    if (singleByte) return 1;
    return (twoOctetLength ? 3 : 2) + IEDataSize;
}

int64_t IE::getCause() const {
    if (IEIdentifier == 8 && IEDataSize >= 2) return IEData[2];
    return 0;
}

std::string IE::decode() const {
    bool complete = true;
    return decode(complete);
}

std::string IE::decode(bool& complete) const {
    if (singleByte) {
        switch (IEIdentifier) {
            case 0xA0: return "More Data";
            case 0xA1: return "Sending Complete";
            case 0x80: return "Reserved 1-byte IE";
            case 0x90: return decodeShift(Octet(1));
            case 0xB0: return "Congestion Level = " + decodeCongestion(Octet(1));
            case 0xD0: return "Repeat Indicator = " + showData(1, IEDataSize, false);
            default: return "Unknown 1-byte IE";
        }
    }
    const std::string name = ieType(IEIdentifier);
    switch (IEIdentifier) {
        case 0x01: return name + " i = " + decodeChangeStatus();
        case 0x04: return name + " i = " + decodeBearerCap();
        case 0x08: return name + " i = " + decodeCause();
        case 0x14: return name + " i = " + decodeCallState();
        case 0x18: return name + " i = " + decodeChannel();
        case 0x1C: return name + " i = " + decodeFacility(complete);
        case 0x1E: return name + " i = " + decodeProgress();
        case 0x27: return name + " i = " + decodeNotificationInd();
        case 0x28: return name + " i = " + showData(1, IEDataSize, true);
        case 0x4C: return name + " i = " + decodeConnectedNumber();
        case 0x6C: return name + " i = " + decodeCallingPartyNumber();
        case 0x70: return name + " i = " + decodeCalledPartyNumber();
        case 0x74: return name + " i = " + decodeRedirectingNumber();
        case 0x7E: return name + ", i = " + showData(1, IEDataSize, false);
        default:
            return name + ", data size = " + std::to_string(IEDataSize) + ", i = " + showData(1, IEDataSize, false);
    }
}

std::string IE::ieType(int64_t identifier) const {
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
        default: return "UNRECOGNIZED IE TYPE (0x" + qv::FormatHex(identifier) + ")";
    }
}

std::string IE::showData(int64_t firstChar, int64_t lastChar, bool asText) const {
    if (lastChar > IEDataSize) lastChar = IEDataSize;
    if (firstChar < 1) firstChar = 1;
    std::string out;
    bool first = true;
    bool inQuotes = false;
    for (int64_t k = firstChar; k <= lastChar; ++k) {
        const int64_t o = IEData[size_t(k)];
        if (asText && o >= 32 && o <= 126) {
            if (!inQuotes) {
                if (!first) out += ", ";
                first = false;
                out += '\'';
                inQuotes = true;
            }
            out += char(o);
        } else {
            if (inQuotes) {
                out += "', 0x";
                inQuotes = false;
            } else if (first) {
                out += "0x";
                first = false;
            }
            out += qv::FormatHex(o);
        }
    }
    if (inQuotes) out += '\'';
    return out;
}

std::string IE::decodeShift(int64_t nibble) const {
    std::string out = (nibble & 8) == 8 ? "Non-locking " : "Locking ";
    out += "shift to codeset ";
    out += std::to_string(nibble & 7);
    return out;
}

// ---- list ----

void IEListNode::SetIE(IEPtr newIe) {
    if (!newIe) return;
    ie = std::move(newIe);
}

IEList::~IEList() { ClearList(); }

void IEList::AddIE(IEPtr ie) {
    if (!ie) return;
    ++numIE;
    auto node = std::make_shared<IEListNode>(std::move(ie), numIE);
    if (numIE == 1 || !lastNode)
        firstNode = node;
    else
        lastNode->SetNextNode(node);
    lastNode = std::move(node);
}

IEPtr IEList::GetNext() {
    if (!currentNode) return nullptr;
    IEPtr ie = currentNode->GetIE();
    currentNode = currentNode->GetNextNode();
    return ie;
}

void IEList::ClearList() {
    // Unlink one node at a time so a long list is never released recursively.
    std::shared_ptr<IEListNode> node = std::move(firstNode);
    currentNode.reset();
    lastNode.reset();
    while (node) {
        std::shared_ptr<IEListNode> next = node->GetNextNode();
        node->SetNextNode(nullptr);
        node = std::move(next);
    }
    numIE = 0;
}
