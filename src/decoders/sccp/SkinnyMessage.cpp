#include "decoders/sccp/SkinnyMessage.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "model/ValueSets.h"
#include "text/TraceFields.h"
#include "text/Text.h"

namespace qv {

namespace t = qv::text;

namespace {

// A number rewritten as "(0000042)": the whole part of the leading number,
// at least seven digits, in parentheses.
std::string ParenHandle(std::string_view numberText) {
    double v = t::ToDouble(numberText, 0.0);
    double whole = std::trunc(v);
    int64_t n = 0;
    if (whole >= 9.2e18) n = INT64_MAX;
    else if (whole <= -9.2e18) n = INT64_MIN;
    else n = int64_t(whole);
    std::string text = "(";
    text += t::ZeroPad(n, 7);
    text += ')';
    return text;
}

// Field i of `s` split at every `sep` (as t::Split would give it), without
// building the list of all fields; false when there are fewer.
bool NthField(std::string_view s, char sep, size_t i, std::string_view& out) {
    const char* p = s.data();
    const char* const end = p + s.size();
    for (size_t k = 0; k < i; ++k) {
        const void* hit = p == end ? nullptr : std::memchr(p, sep, size_t(end - p));
        if (!hit) return false;
        p = static_cast<const char*>(hit) + 1;
    }
    const void* hit = p == end ? nullptr : std::memchr(p, sep, size_t(end - p));
    out = std::string_view(p, size_t((hit ? static_cast<const char*>(hit) : end) - p));
    return true;
}

// The words of a station field, each white space byte ending one as a blank
// does (two in a row leave an empty word between them). The field of an SDL
// entry runs to the entry's end, so its line ends come with it: a word cut
// at blanks only kept them. The caller leaves out the white space that ends
// the field, after which no word follows.
void SplitAtSpaces(std::string_view field, std::vector<std::string_view>& out) {
    out.clear();
    const char* start = field.data();
    const char* const end = start + field.size();
    for (const char* p = start; p != end; ++p) {
        if (!t::kSpaceBytes(*p)) continue;
        out.emplace_back(start, size_t(p - start));
        start = p + 1;
    }
    out.emplace_back(start, size_t(end - start));
}

// Text strictly between two positions; nullopt when either is missing or out of order.
std::optional<std::string_view> Inside(std::string_view s, t::Pos open, t::Pos close) {
    if (!open || !close || *close <= *open) return std::nullopt;
    return t::Mid(s, *open + 1, *close - *open - 1);
}

// Handle written as "...,...,<n>]" after a "Device Controller=" marker.
std::optional<std::string> DeviceControllerHandle(std::string_view text, size_t firstCommaFrom) {
    auto c1 = t::FindChar(text, ',', firstCommaFrom);
    if (!c1) return std::nullopt;
    auto c2 = t::FindChar(text, ',', *c1 + 1);
    if (!c2) return std::nullopt;
    auto b = t::FindChar(text, ']', *c2 + 1);
    auto inner = Inside(text, c2, b);
    if (!inner) return std::nullopt;
    return ParenHandle(*inner);
}

bool IsRefusedName(std::string_view name) {
    static constexpr std::array<std::string_view, 28> kRefused = {
        "Error,",
        "0-th",
        "wait_register_StationRegister",
        "dn_discovery_DbNoMoreDns",
        "Send",
        "Create",
        "StationOpenReceiveChannelAckID:",
        "StationRegisterMessageID:",
        "StationConnectionStatisticsResID:",
        "StationOffHookMessageID:",
        "DStopInd:",
        "CcSetupRes",
        "CcSetupRes:",
        "registrationProfile_discovery_DbStationRegistrationProfileRes",
        "stopDevice",
        "ForwardStat--",
        "StationDeviceToUserDataResponseMessageVersion1ID",
        "StationDeviceToUserDataResponseMessageVersion1ID:",
        "StationRegisterAvailableLines:",
        "StationCloseReq",
        "DND",
        "StationCapabilitiesResMessageID:",
        "ApplicationID:",
        "playRinger",
        "start_StationConnectionStatisticsRes",
        "star_StationConnectionStatisticsRes",
        "DBUG",
        "",
    };
    for (auto r : kRefused)
        if (name == r) return true;
    return false;
}

using Formatter = std::string (SkinnyMessage::*)(const std::string&);

Formatter FormatterFor(std::string_view name) {
    static const std::array<std::pair<std::string_view, Formatter>, 42> kTable = {{
        {"ActivateCallPlane", &SkinnyMessage::DecodeActivateCallPlane},
        {"ButtonTemplate", &SkinnyMessage::DecodeButtonTemplate},
        {"ButtonTemplateReq", &SkinnyMessage::DecodeButtonTemplateReq},
        {"CallInfo", &SkinnyMessage::DecodeCallInfo},
        {"CallState", &SkinnyMessage::DecodeCallState},
        {"ClearPromptStatus", &SkinnyMessage::DecodeClearPromptStatus},
        {"CloseReceiveChannel", &SkinnyMessage::DecodeCloseReceiveChannel},
        {"ConnectionStatisticsReq", &SkinnyMessage::DecodeConnectionStatisticsReq},
        {"ConnectionStatisticsRes", &SkinnyMessage::DecodeConnectionStatisticsRes},
        {"DefineTimeDate", &SkinnyMessage::DecodeDefineTimeDate},
        {"DialedNumber", &SkinnyMessage::DecodeDialedNumber},
        {"DisplayPriNotify", &SkinnyMessage::DecodeDisplayPriNotify},
        {"DisplayPromptStatus", &SkinnyMessage::DecodeDisplayPromptStatus},
        {"KeypadButton", &SkinnyMessage::DecodeKeypadButton},
        {"LineStat", &SkinnyMessage::DecodeLineStat},
        {"LineStatReq", &SkinnyMessage::DecodeLineStatReq},
        {"OffHook", &SkinnyMessage::DecodeOffHook},
        {"OnHook", &SkinnyMessage::DecodeOnHook},
        {"OpenReceiveChannel", &SkinnyMessage::DecodeOpenReceiveChannel},
        {"OpenReceiveChannelAck", &SkinnyMessage::DecodeOpenReceiveChannelAck},
        {"RegisterReject", &SkinnyMessage::DecodeRegisterReject},
        {"SelectSoftKeys", &SkinnyMessage::DecodeSelectSoftKeys},
        {"SetLamp", &SkinnyMessage::DecodeSetLamp},
        {"SetRinger", &SkinnyMessage::DecodeSetRinger},
        {"SetSpeakerMode", &SkinnyMessage::DecodeSetSpeakerMode},
        {"SoftKeyEvent", &SkinnyMessage::DecodeSoftKeyEvent},
        {"SoftKeySetReq", &SkinnyMessage::DecodeSoftKeySetReq},
        {"SoftKeySetRes", &SkinnyMessage::DecodeSoftKeySetRes},
        {"SoftkeySets", &SkinnyMessage::DecodeSoftkeySets},
        {"SoftKeyTemplateReq", &SkinnyMessage::DecodeSoftKeyTemplateReq},
        {"SoftKeyTemplateRes", &SkinnyMessage::DecodeSoftKeyTemplateRes},
        {"SpeedDialStat", &SkinnyMessage::DecodeSpeedDialStat},
        {"SpeedDialStatReq", &SkinnyMessage::DecodeSpeedDialStatReq},
        {"StartMediaTransmission", &SkinnyMessage::DecodeStartMediaTransmission},
        {"StartTone", &SkinnyMessage::DecodeStartTone},
        {"StationHeadsetStatus", &SkinnyMessage::DecodeStationHeadsetStatus},
        {"StationOutputDisplayText", &SkinnyMessage::DecodeStationOutputDisplayText},
        {"StationRegisterAvailableLines", &SkinnyMessage::DecodeStationRegisterAvailableLines},
        {"StopMediaTransmission", &SkinnyMessage::DecodeStopMediaTransmission},
        {"StopTone", &SkinnyMessage::DecodeStopTone},
        {"TimeDateReq", &SkinnyMessage::DecodeTimeDateReq},
        {"VersionReq", &SkinnyMessage::DecodeVersionReq},
    }};
    for (auto& [n, f] : kTable)
        if (n == name) return f;
    return nullptr;
}

// Which of the three kinds of station entry a text announces.
struct StationMarkers {
    bool keepalive = false;  // "InboundStim - KeepAliveMessage"
    bool init = false;       // "StationInit:"
    bool sent = false;       // "StationD:"
};

// All three markers hold a capital S: one walk from S to S answers for all
// of them, where a search per marker would read the entry three times.
StationMarkers FindStationMarkers(std::string_view text) {
    static constexpr std::string_view kKeepalive = "InboundStim - KeepAliveMessage";
    static constexpr size_t kKeepaliveS = 7;  // where its S stands
    StationMarkers r;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p != end;) {
        const void* hit = std::memchr(p, 'S', size_t(end - p));
        if (!hit) break;
        const char* s = static_cast<const char*>(hit);
        const std::string_view rest(s, size_t(end - s));
        if (rest.starts_with("Station")) {
            const std::string_view after = rest.substr(7);
            if (after.starts_with("Init:")) r.init = true;
            else if (after.starts_with("D:")) r.sent = true;
        } else if (size_t(s - begin) >= kKeepaliveS &&
                   std::string_view(s - kKeepaliveS, size_t(end - s) + kKeepaliveS).starts_with(kKeepalive)) {
            r.keepalive = true;
        }
        p = s + 1;
    }
    return r;
}

// What SetMessageName keeps of a name token; `refused` set when the message
// is not to be kept.
std::string NormalisedName(std::string_view name, bool& refused) {
    auto dot = t::FindChar(name, '.');
    if (dot && *dot + 1 == name.size()) name = t::Left(name, *dot);
    std::string nm(name);

    if (nm == "tartMediaTransmission") nm = "StartMediaTransmission";
    if (t::Contains(nm, "alarmSeverity=")) nm = "StationAlarm";
    if (t::StartsWith(nm, "Broken")) nm = "Socket Broken";
    if (t::StartsWith(nm, "restart0_")) nm.erase(0, 9);
    nm = std::string(t::Trim(nm));

    if (IsRefusedName(nm)) {
        refused = true;
    } else {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRename = {{
            {"StopTone.", "StopTone"},
            {"Keep", "KeepAliveTimeout"},
            {"OffHook.", "OffHook"},
            {"StationSubscribeDtmfPayloadResMessage", "StationSubscribeDtmfPayloadResponse"},
            {"star_StationConnectionStatisticsRes:", "ConnectionStatisticsResponse"},
        }};
        for (auto& [from, to] : kRename) {
            if (nm == from) {
                nm = std::string(to);
                break;
            }
        }
    }

    if (t::StartsWith(nm, "StationRegisterMessageId")) nm = "Register";
    if (t::StartsWith(nm, "SoftkeySets[")) refused = true;
    if (t::StartsWith(nm, "SEP") && nm.size() == 15) refused = true;
    if (t::StartsWith(nm, "star_MediaExchangeAgenaOpenLogicalChannel")) refused = true;
    return nm;
}

// What SetMessageName makes of a name token, remembered per thread: a trace
// names its station messages with a few dozen tokens, each normalised and
// looked up in the store once instead of at every message.
struct NameMemo {
    std::string token;
    qv::InternedString name;
    bool refused = false;
    bool used = false;
};

size_t NameSlot(std::string_view token, size_t slots) {
    // Length, first, middle and last bytes tell the tokens of one trace apart well
    // enough; a clash only means normalising again.
    size_t h = token.size() * 0x9E3779B1u;
    if (!token.empty()) h ^= (size_t(uint8_t(token.front())) << 8) ^ size_t(uint8_t(token.back())) ^
                             (size_t(uint8_t(token[token.size() / 2])) << 16);
    h *= 0x85EBCA6Bu;
    return (h >> 13) % slots;
}

}  // namespace

SkinnyMessage::SkinnyMessage(std::string_view entryText, std::string_view dateText, bool isSdl,
                             std::string_view ipAddressText, std::string_view deviceNameText, int64_t gmtOffsetSeconds,
                             bool useGlobalOffset) {
    msgType = kMsgTypeSccp;
    msgText = entryText;
    okToAddMessage = true;

    if (isSdl) SetSdlTimestamp(entryText, dateText, gmtOffsetSeconds, useGlobalOffset);
    else SetTimestamp(entryText);

    // The SCCP text is the second "|" field of SDI lines and the fourth of SDL lines.
    const size_t fieldIndex = isSdl ? 3 : 1;
    std::string_view field;
    if (!NthField(entryText, '|', fieldIndex, field)) return;
    const StationMarkers markers = FindStationMarkers(entryText);
    // Reused from message to message (the constructor does not re-enter
    // itself). Only a message from or to a station reads its tokens: a
    // keepalive, a third of a trace's station lines and their longest, is
    // not split at all.
    static thread_local std::vector<std::string_view> tokens;
    if (markers.init || markers.sent) SplitAtSpaces(t::TrimRight(field), tokens);
    else tokens.clear();
    const size_t n = tokens.size();

    // First token from `from` on that may be a message name; it names the
    // message, and running out of tokens drops the message.
    auto scanName = [&](size_t from) {
        for (size_t k = from; k < n; ++k) {
            if (IsValidSCCPMsgName(tokens[k])) {
                SetMessageName(tokens[k]);
                return;
            }
        }
        okToAddMessage = false;
    };

    // Interned once: a station message takes one of these two at every line.
    static const qv::InternedString kIn("In"), kOut("Out");

    if (markers.keepalive) {
        SetMessageName("Keepalive");
        if (auto p = t::Find(entryText, "TCPHandle=")) {
            // "0x" right after the first handle marker, else any later marker with it.
            if (t::StartsWith(t::Mid(entryText, *p + 10), "0x") ||
                t::Contains(t::Mid(entryText, *p + 1), "TCPHandle=0x")) {
                size_t start = *p + 12;
                auto comma = t::FindChar(entryText, ',', *p);
                if (comma && *comma >= start) tcpHandle = t::Mid(entryText, start, *comma - start);
            } else {
                tcpHandle = std::string(t::Mid(entryText, *p + 10, 9));
            }
        } else if (auto d = t::Find(entryText, "Device Controller=")) {
            if (auto h = DeviceControllerHandle(entryText, *d + 20)) tcpHandle = *h;
        }
        direction = kIn;
        if (auto a = t::Find(entryText, "IPAddr=")) {
            size_t start = *a + 7;
            if (auto comma = t::FindChar(entryText, ',', start))
                ipAddress = std::string(t::Mid(entryText, start, *comma - start));
        }
    }

    if (markers.init) {
        direction = kIn;
        if (!ipAddressText.empty()) ipAddress = ipAddressText;
        else ipAddress = qv::trace::FindIpAddr(entryText);
        if (!deviceNameText.empty()) deviceName = deviceNameText;
        else deviceName = qv::trace::FindDeviceName(entryText);

        size_t i = 1;
        while (i < n && IsBlank(tokens[i])) ++i;
        if (i < n) {
            if (tokens[i] == "TCPPid") {
                if (auto d = t::Find(entryText, "Device Controller=[")) {
                    if (auto h = DeviceControllerHandle(entryText, *d + 18)) tcpHandle = *h;
                }
            } else if (tokens[i] == "TCPPid=[" && i + 1 < n) {
                ++i;
                std::string_view pidToken = tokens[i];
                auto e1 = t::FindChar(pidToken, '.', 0);
                auto e2 = e1 ? t::FindChar(pidToken, '.', *e1 + 1) : std::nullopt;
                auto e3 = e2 ? t::FindChar(pidToken, '.', *e2 + 1) : std::nullopt;
                auto b = e3 ? t::FindChar(pidToken, ']', *e3 + 1) : std::nullopt;
                if (auto inner = Inside(pidToken, e3, b)) tcpHandle = ParenHandle(*inner);
            } else if (tokens[i] != "TCPPid=[") {
                tcpHandle = tokens[i];
            }  // a trailing "TCPPid=[" names no handle
            if (i + 1 < n) {
                size_t from = (tokens[i + 1] == "InboundStim" && i + 3 < n) ? i + 3 : i + 1;
                scanName(from);
            }
        }
    }

    if (markers.sent) {
        direction = kOut;
        size_t i = 1;
        while (i < n && IsBlank(tokens[i])) ++i;
        if (i < n) {
            tcpHandle = tokens[i];
            ++i;
        }
        scanName(i);
    }

    // Call reference or conference id: the last token that carries one wins.
    static constexpr std::array<std::pair<std::string_view, size_t>, 5> kRefMarkers = {{
        {"callReference=", 14},
        {"reference=", 10},
        {"conferenceID=", 13},
        {"CI=", 3},
        {"callIdentifier=", 15},
    }};
    // Every marker ends in "=" and holds no other: a token holds one when one
    // of its "="s ends it. Tokens are split at white space, so the token
    // around an "=" runs from the white space before it to the white space
    // after it, and the field's next "=" past that token tells which token to
    // read next: one search per "=", and no list of tokens.
    const char* const fieldBegin = field.data();
    const char* const fieldEnd = fieldBegin + field.size();
    for (const char* eq = static_cast<const char*>(std::memchr(fieldBegin, '=', field.size())); eq;) {
        const char* tokBegin = eq;
        while (tokBegin != fieldBegin && !t::kSpaceBytes(tokBegin[-1])) --tokBegin;
        const char* tokEnd = eq;
        while (tokEnd != fieldEnd && !t::kSpaceBytes(*tokEnd)) ++tokEnd;
        const std::string_view tok(tokBegin, size_t(tokEnd - tokBegin));
        for (auto& [marker, valueStart] : kRefMarkers) {
            bool found = false;
            for (const char* e = eq; e && !found;) {
                const size_t endAt = size_t(e - tokBegin) + 1;
                found = endAt >= marker.size() && tok.substr(endAt - marker.size(), marker.size()) == marker;
                e = static_cast<const char*>(std::memchr(e + 1, '=', size_t(tokEnd - e - 1)));
            }
            if (!found) continue;
            std::string_view value = t::Mid(tok, valueStart);
            if (auto dot = t::FindChar(value, '.')) value = t::Left(value, *dot);
            callReference = value;
            break;
        }
        eq = tokEnd == fieldEnd ? nullptr
                                : static_cast<const char*>(std::memchr(tokEnd, '=', size_t(fieldEnd - tokEnd)));
    }
}

bool SkinnyMessage::IsValidSCCPMsgName(std::string_view token) const {
    if (token.empty()) return false;
    switch (token.front()) {
        case '(':
        case '=':
        case '[':
        case '-':
            return false;
        case 'S':
            if (token.starts_with("Sending")) return false;
            break;
        case 'T':
            if (token.starts_with("TCPPid")) return false;
            break;
        default:
            break;
    }
    // Words that stand where a name may: told apart by length first.
    switch (token.size()) {
        case 1:
            return token != "a";
        case 2:
            return token != "TX" && token != "is";
        case 6:
            return token != "device" && token != "Listen";
        case 9:
            return token != "dual-mode";
        case 12:
            return token != "SdlListenRsp";
        case 16:
            return token != "DualModeInitReq;";
        default:
            return true;
    }
}

void SkinnyMessage::SetMessageName(std::string_view name) {
    static constexpr size_t kSlots = 128;
    static thread_local std::array<NameMemo, kSlots> memo;
    NameMemo& slot = memo[NameSlot(name, kSlots)];
    if (!slot.used || slot.token != name) {
        bool refused = false;
        slot.name = NormalisedName(name, refused);
        slot.refused = refused;
        slot.token.assign(name);
        slot.used = true;
    }
    if (slot.refused) okToAddMessage = false;
    messageName = slot.name;
}

std::string SkinnyMessage::Decode(bool showSourceFile) {
    std::string_view text = msgText;
    std::string body;
    if (auto u = t::IFind(text, "|AppInfo  |")) {
        body = std::string(t::Mid(text, *u + 11));
    } else {
        auto first = t::FindChar(text, '|');
        auto second = first ? t::FindChar(text, '|', *first + 1) : std::nullopt;
        body = second ? std::string(t::Left(text, *second)) : msgText.str();
    }

    if (Formatter f = FormatterFor(messageName)) body = (this->*f)(body);

    std::string out;
    out.reserve(body.size() + 128);
    if (direction == "In") out += "Inbound SCCP message from ";
    else out += "Outbound SCCP message to ";
    out += deviceName;
    out += " (";
    out += ipAddress;
    out += ") at ";
    out += GetTimestamp();
    out += "\n\n";
    out += body;
    out += "\n";
    if (showSourceFile) {
        out += "\nSource Filename: ";
        out += sourceFileName;
    }
    return out;
}

void SkinnyMessage::HandOverValues(MessageValueSets& sets) {
    // The name is handed over as the interned text it is.
    HandOverBaseValues(sets, messageName);
    if (getMsgType() == kMsgTypeSccp) MessageValueSets::Add(sets.tcpHandle, tcpHandle);
}

}  // namespace qv
