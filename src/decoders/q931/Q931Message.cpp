#include "decoders/q931/Q931Message.h"
#include "model/ValueSets.h"

#include <array>
#include <vector>

#include "decoders/q931/HexOctets.h"
#include "text/Regex.h"
#include "text/Text.h"

namespace qv::q931 {

namespace {
constexpr int64_t kUserUserIdentifier = 0x7E;
constexpr int64_t kCauseIdentifier = 8;
}  // namespace

Q931Message::Q931Message() { msgType = kMsgTypeQ931; }

Q931Message::Q931Message(std::string_view line, bool inbound, std::string_view protocolName,
                         std::string_view address, std::string_view date, bool isSdl, int64_t gmtOffset,
                         bool usesGlobalOffset) {
    msgType = kMsgTypeQ931;
    SetDirection(inbound);
    framed_ = true;

    if (isSdl)
        SetSdlTimestamp(line, date, gmtOffset, usesGlobalOffset);
    else
        SetTimestamp(line);

    ipAddress = address;
    SetProtocol(protocolName);
    hasCause = false;

    // Scratch reused from message to message (the constructor does not re-enter itself).
    static thread_local std::string frameHex;
    static thread_local std::vector<int64_t> octets;
    FrameStringInto(line, frameHex);
    // Only the digits are kept: the rest of the line (its field name, spacing
    // and what follows the frame) is a good part of it, on every frame of a
    // trace, and nothing reads it again.
    SetHexString(frameHex);
    // Only the octets read are turned into values and walked.
    const int64_t messageSize = GetReadSize();
    // Octets as CreateHexArray gives them (1-based), read through a table:
    // the kept digits are all hex, so each reads as its own value.
    static const auto kNibble = [] {
        std::array<uint8_t, 256> k{};
        for (int c = 0; c < 256; ++c) {
            const int v = qv::text::HexValue(char(c));
            k[size_t(c)] = uint8_t(v < 0 ? 0 : v);
        }
        return k;
    }();
    octets.resize(size_t(messageSize) + 1);
    octets[0] = 0;
    for (size_t i = 1; i <= size_t(messageSize); ++i)
        octets[i] = int64_t(kNibble[uint8_t(frameHex[2 * i - 2])] * 16 + kNibble[uint8_t(frameHex[2 * i - 1])]);

    // A long frame's digits are kept in the message: the scratch lets go of them.
    if (frameHex.capacity() > size_t(8 * kReadOctets)) std::string().swap(frameHex);

    protocolDiscriminator = uint8_t(messageSize >= 1 ? octets[1] : 0);
    if (protocolDiscriminator != 8 && protocolDiscriminator != 3 && protocolDiscriminator != 67) return;

    const std::string_view digits = hexString.view();
    const int64_t callRefLength = SetCallRef(digits);
    if (callRefLength < 0) return;  // invalid call-reference length: nothing after it can be located
    SetMessageType(digits, callRefLength);

    int64_t position = callRefLength + 4;
    while (position <= messageSize) {
        const IE::Framing ie = IE::FrameAt(octets, messageSize, position);
        if (ie.identifier == kCauseIdentifier && !ie.singleByte) {
            hasCause = true;
            causeCode = uint8_t(ie.cause);
        }
        position += ie.Size();
    }
}

std::string_view Q931Message::GetFrameString() const {
    if (!frameString.empty() || hexString.empty()) return frameString;
    return frameString.FillOnce(CreateFrameString(hexString));
}

std::shared_ptr<IEList> Q931Message::GetIEList() const {
    if (!framed_) return nullptr;
    auto list = std::make_shared<IEList>();
    // No call reference: the frame's protocol is not one we frame, or its
    // call-reference length is invalid, so no element can be located.
    if (!hasCallRef_) return list;
    // The octets read, from the kept digits (the frame's text, which
    // GetFrameString would copy whole).
    std::vector<int64_t> octets;
    const int64_t messageSize = GetReadSize();
    qv::CreateHexArray(hexString.view().substr(0, size_t(2 * messageSize)), octets);
    int64_t position = int64_t(callRefLength_) + 4;
    while (position <= messageSize) {
        auto ie = std::make_shared<IE>(octets, messageSize, position);
        list->AddIE(ie);
        position += ie->GetSize();
    }
    return list;
}

Q931Message::Q931Message(std::string_view text, std::string_view /*label*/) {
    using qv::text::Regex;
    using qv::text::RegexMatch;
    msgType = kMsgTypeQ931;
    SetIosTimestamp(text);
    decodeCache = std::string(text) + "\n";

    static const Regex header(" ISDN (.*) Q931: (TX|RX) (->|<-) (.*) pd = (\\d)  callref = 0x(.*)");
    RegexMatch m;
    if (!header.Search(text, m)) return;

    SetProtocol("Q931");
    hasCause = false;
    ipAddress = m.GroupStr(1);
    direction = m.Group(2) == "RX";
    SetMessageType(qv::text::Trim(m.Group(4)));
    protocolDiscriminator = uint8_t(qv::text::ToInt(m.Group(5)));

    // One octet per two digits, so "0x05" and a frame's one-octet 05 are the
    // same call reference and meet whichever side they were traced on.
    const std::string_view crText = m.Group(6);
    const size_t digits = qv::LeadingHexDigits(crText);
    const int64_t crLength = int64_t((digits + 1) / 2);
    if (digits > 0 && crLength <= CallReference::kMaxLength) {
        callRefValue_ = int64_t(qv::LeadingHexValue(crText));
        callRefLength_ = uint8_t(crLength);
        hasCallRef_ = true;
    }

    static const Regex cause("Cause i = 0x(..)(..) - ");
    RegexMatch c;
    if (cause.Search(text, c)) {
        causeCode = uint8_t(qv::LeadingHexValue(c.Group(2), 2));
        hasCause = true;
    }
}

std::string Q931Message::CreateFrameString(std::string_view line) {
    std::string out;
    FrameStringInto(line, out);
    return out;
}

void Q931Message::FrameStringInto(std::string_view line, std::string& out) {
    std::string_view rest = line;
    if (auto eq = qv::text::FindChar(line, '=')) rest = qv::text::Mid(line, *eq + 1);
    // The frame ends at the first character that is neither hex nor blank,
    // which also ends it at a trailing "|<CLID::" section: no need to look
    // for that one first.
    // Each byte is a hex digit (kept), white space (passed over) or the end.
    static const auto kClass = [] {
        std::array<uint8_t, 256> k{};
        for (int c = 0; c < 256; ++c) {
            if (qv::text::IsHexDigit(char(c))) k[size_t(c)] = 2;
            else if (qv::text::IsSpace(char(c))) k[size_t(c)] = 1;
        }
        return k;
    }();
    out.resize(rest.size());
    char* w = out.data();
    const char* p = rest.data();
    const char* const end = p + rest.size();
    // A trace writes its frames as pairs of digits each with one blank
    // after it: those are taken a pair at a time.
    for (;;) {
        while (end - p >= 3 && (kClass[uint8_t(p[0])] & kClass[uint8_t(p[1])]) == 2 && p[2] == ' ') {
            w[0] = p[0];
            w[1] = p[1];
            w += 2;
            p += 3;
        }
        if (p == end) break;
        const uint8_t k = kClass[uint8_t(*p)];
        if (k == 0) break;
        *w = *p;
        w += k >> 1;
        ++p;
    }
    out.resize(size_t(w - out.data()));
}

int64_t Q931Message::SetCallRef(std::string_view frameHex) {
    // Read as CallReference reads a frame: the length from the low four bits
    // of octet 2, the value from the octets after it.
    const int64_t length = int64_t(qv::LeadingHexValue(qv::text::Mid(frameHex, 2, 2))) & 0x0F;
    if (length > CallReference::kMaxLength) return -1;
    callRefValue_ = int64_t(qv::LeadingHexValue(qv::text::Mid(frameHex, 4, size_t(2 * length))));
    callRefLength_ = uint8_t(length);
    hasCallRef_ = true;
    return length;
}

std::shared_ptr<CallReference> Q931Message::GetCallRef() const {
    if (!hasCallRef_) return nullptr;
    return std::make_shared<CallReference>(callRefValue_, int64_t(callRefLength_));
}

void Q931Message::SetMessageType(std::string_view name) { messageType = uint8_t(DecodeMessageTextToType(name)); }

void Q931Message::SetMessageType(std::string_view frameHex, int64_t callRefLength) {
    messageType = uint8_t(qv::LeadingHexValue(qv::text::Mid(frameHex, size_t(2 * callRefLength + 4), 2), 2));
}

void Q931Message::SetProtocol(std::string_view name) {
    // Interned once: every message takes one of the three.
    static const qv::InternedString kH225("H225"), kQ931("Q931"), kUnknown("Unknown");
    protocol = name == "H225" ? kH225 : name == "Q931" ? kQ931 : kUnknown;
}

void Q931Message::AddUuieData(std::string_view text) {
    if (uuieData.empty()) {
        uuieData = text;
    } else {
        const std::string_view had = uuieData;
        std::string joined;
        joined.reserve(had.size() + 2 + text.size());
        joined.append(had).append("\n\n").append(text);
        uuieData = joined;
    }
    TakeConferenceId();
}

void Q931Message::AddUuieData(const qv::TextSlice& text) {
    if (!uuieData.empty()) {
        AddUuieData(text.view());
        return;
    }
    uuieData = text;
    TakeConferenceId();
}

void Q931Message::AddUuieData(const qv::TextSlice& text, size_t conferenceIdAt) {
    if (!uuieData.empty()) {
        AddUuieData(text.view());
        return;
    }
    uuieData = text;
    TakeConferenceIdAt(conferenceIdAt);
}

namespace {
constexpr std::string_view kConferenceOpen = "conferenceID '";
}

void Q931Message::TakeConferenceId() {
    const auto open = qv::text::Find(uuieData.view(), kConferenceOpen);
    TakeConferenceIdAt(open ? *open : std::string_view::npos);
}

void Q931Message::TakeConferenceIdAt(size_t open) {
    const std::string_view uuie = uuieData;
    if (open >= uuie.size()) return;
    const size_t s = open + kConferenceOpen.size();
    if (auto close = qv::text::Find(uuie, "'H", s)) {
        if (*close > s) h225ConferenceId = qv::text::Mid(uuie, s, *close - s);
    }
}

std::string Q931Message::GetCallRefText() const {
    return hasCallRef_ ? CallReference(callRefValue_, int64_t(callRefLength_)).CallRefString() : "NONE";
}

int64_t Q931Message::GetCallRefValueNoMSB() const {
    return hasCallRef_ ? CallReference(callRefValue_, int64_t(callRefLength_)).GetValueNoMSB() : 0;
}

std::string Q931Message::GetDirectionText() { return direction ? "In" : "Out"; }

std::string Q931Message::GetMessageTypeText() const { return GetMessageTypeText(protocolDiscriminator, messageType); }

std::string Q931Message::GetMsgName() { return GetMessageTypeText(); }

namespace {

// The name of a kind of message, interned. A trace uses a dozen kinds for
// thousands of messages each: each thread makes and interns a kind's name
// once instead of making a string per message.
const qv::InternedString& InternedTypeText(int64_t pd, int64_t code) {
    struct Kind {
        bool known = false;
        int64_t pd = 0;
        int64_t code = 0;
        qv::InternedString name;
    };
    static thread_local std::array<Kind, 64> kinds;
    Kind& k = kinds[uint64_t(code) % kinds.size()];
    if (!k.known || k.pd != pd || k.code != code) {
        k.name = Q931Message::GetMessageTypeText(pd, code);
        k.pd = pd;
        k.code = code;
        k.known = true;
    }
    return k.name;
}

}  // namespace

void Q931Message::HandOverValues(MessageValueSets& sets) {
    HandOverBaseValues(sets, InternedTypeText(protocolDiscriminator, messageType));
    if (getMsgType() == kMsgTypeQ931) MessageValueSets::Add(sets.callRef, GetCallRefText());
}

bool IsAbnormalQ931(const Message& m) {
    if (m.msgType != kMsgTypeQ931) return false;
    auto* q = dynamic_cast<const Q931Message*>(&m);
    return q && q->GetHasCause() && q->GetCause() != 144;
}

}  // namespace qv::q931
