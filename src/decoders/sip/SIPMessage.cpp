// SIPMessage: the message object. Its display text, the captured packet
// line, the header values read late, the digest, and the value sets it hands
// over. The constructors and their parsers live beside it (SipBlock.cpp,
// SipRecord.cpp, SipHeaderReader.cpp) and call in here, never the other way.
#include "decoders/sip/SIPMessage.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "decoders/sip/PcapHeaderData.h"
#include "decoders/sip/SipHeaderText.h"
#include "decoders/sip/SipUri.h"
#include "model/ValueSets.h"
#include "text/Text.h"

namespace qv::sip {

using namespace qv::text;

namespace {

constexpr std::string_view kLineEnd = "\n";
constexpr std::string_view kRedactedMarker = "****redacted from logs****";
constexpr std::string_view kTimeLine1 = "\n\nTimestamp: ";
constexpr std::string_view kTimeLine2 = "\nUTC Timestamp:";

// The two time lines into `buf` (at least kTimeLinesMax bytes); returns their length.
constexpr size_t kInt64Digits = 20;  // "-9223372036854775808"
constexpr size_t kTimeLinesMax = kTimeLine1.size() + kInt64Digits + kTimeLine2.size() + kInt64Digits;
size_t FormatTimeLines(char* buf, int64_t local, int64_t gmt) {
    // Each number gets a field of its own, so no write can pass the next one.
    char* p = buf;
    std::memcpy(p, kTimeLine1.data(), kTimeLine1.size());
    p += kTimeLine1.size();
    p = std::to_chars(p, p + kInt64Digits, local).ptr;
    std::memcpy(p, kTimeLine2.data(), kTimeLine2.size());
    p += kTimeLine2.size();
    p = std::to_chars(p, p + kInt64Digits, gmt).ptr;
    return size_t(p - buf);
}

}  // namespace

std::string SIPMessage::GetMsgText() const {
    char buf[kTimeLinesMax];
    const size_t n = FormatTimeLines(buf, epochMsecTimestamp, GetEpochTimestampGMT());
    std::string r;
    r.reserve(msgText.size() + n + (packetProtocol_ ? 64 + nodeId.size() + ipAddress.size() : 0));
    if (packetProtocol_)
        AppendPacketLine(r, PacketProtocol(), nodeId, ports_[0], ipAddress, ports_[1]);
    r.append(msgText.view());
    r.append(buf, n);
    return r;
}

void SIPMessage::AppendPacketLine(std::string& out, std::string_view protocol, std::string_view srcIp,
                                  int64_t srcPort, std::string_view dstIp, int64_t dstPort) {
    char number[24];
    out += protocol;
    out += " SIP Message from ";
    out += srcIp;
    out += ':';
    out.append(number, size_t(std::to_chars(number, number + sizeof number, srcPort).ptr - number));
    out += " to ";
    out += dstIp;
    out += ':';
    out.append(number, size_t(std::to_chars(number, number + sizeof number, dstPort).ptr - number));
    out += "\n\n";
}

std::string_view SIPMessage::PacketProtocol() const {
    switch (packetProtocol_) {
        case 2: return "UDP";
        case 3: return "TCP";
        default: return {};
    }
}

void SIPMessage::KeepText(std::string_view text, const PcapHeaderData* header, size_t bodyBegin) {
    DropPacketPorts();
    if (header && bodyBegin <= text.size() && DigestBegin() >= bodyBegin) {
        const uint8_t code = header->protocol.empty()    ? 1
                             : header->protocol == "UDP" ? 2
                             : header->protocol == "TCP" ? 3
                                                         : 0;
        auto isPort = [](int64_t p) { return p >= 0 && p <= 65535; };
        if (code && isPort(header->srcPort) && isPort(header->dstPort) && nodeId == header->srcIp &&
            ipAddress == header->dstIp) {
            // The text's first `bodyBegin` bytes are the line made from this
            // header, and what it was made of is what the line will be made
            // of again: no need to make it once more to compare.
            // A log port beside them (which no reader writes) keeps its text.
            if (ports_[0] != 0 && ports_[0] != kPortText) Rare().portText = GetPortNumber();
            packetProtocol_ = code;
            ports_[0] = uint16_t(header->srcPort);
            ports_[1] = uint16_t(header->dstPort);
            msgText = text.substr(bodyBegin);
            SetDigestRange(DigestBegin() - bodyBegin, DigestEnd() - bodyBegin);
            return;
        }
    }
    msgText = text;
}

void SIPMessage::RestorePacketLine() {
    if (!packetProtocol_) return;
    std::string full;
    AppendPacketLine(full, PacketProtocol(), nodeId, ports_[0], ipAddress, ports_[1]);
    const size_t shift = full.size();
    full.append(msgText.view());
    msgText = full;
    SetDigestRange(DigestBegin() + shift, DigestEnd() + shift);
    DropPacketPorts();
}

void SIPMessage::DropPacketPorts() {
    if (!packetProtocol_) return;
    packetProtocol_ = 0;
    const RareFields* rare = late_.Rare();
    ports_[0] = rare && !rare->portText.empty() ? kPortText : 0;
    ports_[1] = 0;
}

void SIPMessage::SetIpAddress(std::string_view v) {
    RestorePacketLine();
    Message::SetIpAddress(v);
}

void SIPMessage::SetNodeId(std::string_view v) {
    RestorePacketLine();
    Message::SetNodeId(v);
}

void SIPMessage::SetNodeId(const qv::InternedString& v) {
    RestorePacketLine();
    Message::SetNodeId(v);
}

std::string SIPMessage::Decode(bool showSourceFile) {
    std::string r = GetMsgText();
    if (!showSourceFile) return r;
    r += kLineEnd;
    r += "Source Filename: ";
    r += sourceFileName;
    return r;
}

struct SIPMessage::LateBox::Both {
    RareFields rare;
    std::atomic<HeaderValues*> values{nullptr};
    Both() = default;
    Both(const Both&) = delete;
    Both& operator=(const Both&) = delete;
    ~Both() { delete values.load(std::memory_order_acquire); }
};

const SIPMessage::RareFields* SIPMessage::LateBox::Rare() const {
    const uintptr_t p = p_.load(std::memory_order_acquire);
    return (p & kBoth) ? &AsBoth(p)->rare : nullptr;
}

SIPMessage::RareFields& SIPMessage::LateBox::MakeRare() {
    uintptr_t p = p_.load(std::memory_order_acquire);
    if (p & kBoth) return AsBoth(p)->rare;
    auto both = std::make_unique<Both>();
    // Values already there move into the new box with the pointer.
    for (;;) {
        both->values.store(reinterpret_cast<HeaderValues*>(p), std::memory_order_relaxed);
        if (p_.compare_exchange_weak(p, reinterpret_cast<uintptr_t>(both.get()) | kBoth, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
            return both.release()->rare;
        if (p & kBoth) {
            both->values.store(nullptr, std::memory_order_relaxed);
            return AsBoth(p)->rare;
        }
    }
}

SIPMessage::HeaderValues* SIPMessage::LateBox::Values() const {
    const uintptr_t p = p_.load(std::memory_order_acquire);
    if (p & kBoth) return AsBoth(p)->values.load(std::memory_order_acquire);
    return reinterpret_cast<HeaderValues*>(p);
}

SIPMessage::HeaderValues* SIPMessage::LateBox::FillOnce(HeaderValues* v) const {
    uintptr_t p = p_.load(std::memory_order_acquire);
    for (;;) {
        if (p & kBoth) {
            HeaderValues* expected = nullptr;
            if (AsBoth(p)->values.compare_exchange_strong(expected, v, std::memory_order_acq_rel,
                                                          std::memory_order_acquire))
                return v;
            delete v;
            return expected;
        }
        if (p != 0) {
            delete v;
            return reinterpret_cast<HeaderValues*>(p);
        }
        if (p_.compare_exchange_weak(p, reinterpret_cast<uintptr_t>(v), std::memory_order_acq_rel,
                                     std::memory_order_acquire))
            return v;
    }
}

void SIPMessage::LateBox::ResetValues(HeaderValues* v) {
    const uintptr_t p = p_.load(std::memory_order_acquire);
    if (p & kBoth) {
        delete AsBoth(p)->values.exchange(v, std::memory_order_acq_rel);
        return;
    }
    p_.store(reinterpret_cast<uintptr_t>(v), std::memory_order_release);
    delete reinterpret_cast<HeaderValues*>(p);
}

uintptr_t SIPMessage::LateBox::CopyOf() const {
    const uintptr_t p = p_.load(std::memory_order_acquire);
    if (p == 0) return 0;
    if (!(p & kBoth)) return reinterpret_cast<uintptr_t>(new HeaderValues(*reinterpret_cast<HeaderValues*>(p)));
    const Both& from = *AsBoth(p);
    auto both = std::make_unique<Both>();
    both->rare = from.rare;
    if (const HeaderValues* v = from.values.load(std::memory_order_acquire))
        both->values.store(new HeaderValues(*v), std::memory_order_relaxed);
    return reinterpret_cast<uintptr_t>(both.release()) | kBoth;
}

void SIPMessage::LateBox::Drop(uintptr_t p) noexcept {
    if (p & kBoth) delete AsBoth(p);
    else delete reinterpret_cast<HeaderValues*>(p);
}

SIPMessage::HeaderLineViews SIPMessage::SpotLines(bool& any) const {
    HeaderLineViews lines;
    any = false;
    const std::string_view text = msgText;
    const size_t begin = DigestBegin();
    for (size_t k = 0; k < kHeaderLines; ++k) {
        const size_t spot = HeaderSpot(k);
        if (spot == 0) continue;
        const size_t at = begin + spot - 1;
        if (at >= text.size()) continue;
        lines.v[k] = SpotLine(text.substr(at));
        any = true;
    }
    return lines;
}

std::string_view SIPMessage::SpotLine(std::string_view from) {
    size_t e = std::min(from.find('\n'), from.size());
    while (e > 0 && kSpaceBytes(from[e - 1])) --e;
    return from.substr(0, e);
}

const SIPMessage::HeaderValues& SIPMessage::Values() const {
    if (const HeaderValues* v = late_.Values()) return *v;
    static const HeaderValues kNone;
    bool any = false;
    const HeaderLineViews lines = SpotLines(any);
    if (!any) return kNone;
    return *late_.FillOnce(ReadValues(lines, nullptr));
}

void SIPMessage::ReadUsers(std::string* fromUser, std::string* toUser) const {
    if (const HeaderValues* v = late_.Values()) {
        if (fromUser) *fromUser = v->fromHeaderUser.str();
        if (toUser) *toUser = v->toHeaderUser.str();
        return;
    }
    // As ReadValues reads them, without keeping the other values.
    bool any = false;
    const HeaderLineViews lines = SpotLines(any);
    if (fromUser) {
        fromUser->clear();
        if (std::string_view from = lines.v[kFromLine]; !from.empty()) *fromUser = qv::sip::ExtractUriUserPart(from);
    }
    if (toUser) {
        toUser->clear();
        if (std::string_view to = lines.v[kToLine]; !to.empty()) {
            std::string_view user;
            (void)qv::sip::UriUserAndHeaderHost(to, user);
            *toUser = user;
        }
    }
}

SIPMessage::HeaderValues& SIPMessage::SharedValues() const {
    const HeaderValues& now = Values();
    if (HeaderValues* v = late_.Values()) return *v;
    // No header line to read them from: empty values, put in once.
    return *late_.FillOnce(new HeaderValues(now));
}

SIPMessage::HeaderValues& SIPMessage::FilledValues() {
    const HeaderValues& now = Values();
    if (!late_.Values()) late_.ResetValues(new HeaderValues(now));
    return *late_.Values();
}

uint64_t SIPMessage::SpotWord() const {
    uint64_t w;
    std::memcpy(&w, spots_, sizeof w);
    return w;
}

void SIPMessage::SetSpotWord(uint64_t w) { std::memcpy(spots_, &w, sizeof w); }

bool SIPMessage::NoteHeaderSpots(const HeaderLineViews& lines, std::string_view body) {
    const auto bodyBegin = reinterpret_cast<uintptr_t>(body.data());
    // The digest's first line stays; the spots are all written anew.
    const uint64_t fromLineBits = SpotWord() & ~((uint64_t(1) << kFromLineShift) - 1);
    uint64_t w = fromLineBits;
    for (size_t k = 0; k < kHeaderLines; ++k) {
        const std::string_view line = lines.v[k];
        if (line.empty()) continue;
        const auto at = reinterpret_cast<uintptr_t>(line.data());
        // Only a line that reads the same again from where it starts (one
        // whole line of the body, its line end there too, not joined, not
        // cut) is left for later: what is added to the text after its body
        // then cannot change it.
        bool found = at >= bodyBegin && at - bodyBegin < body.size() && at - bodyBegin < kSpotLimit;
        if (found) {
            const std::string_view rest = body.substr(at - bodyBegin);
            found = rest.find('\n') != std::string_view::npos && SpotLine(rest).size() == line.size();
        }
        if (!found) {
            SetSpotWord(fromLineBits);
            return false;
        }
        w |= uint64_t(at - bodyBegin + 1) << (kSpotBits * k);
    }
    SetSpotWord(w);
    cSeqMethod_ = CSeqMethodCode(lines.v[kCSeqLine]);
    return true;
}

std::string_view SIPMessage::Direction() const {
    switch (direction_) {
        case kDirIn: return "In";
        case kDirOut: return "Out";
        case kDirText: return late_.Rare() ? late_.Rare()->directionText.str() : None();
        default: return {};
    }
}

void SIPMessage::SetDirection(std::string_view text) {
    if (text.empty()) direction_ = kNoDirection;
    else if (text == "In") direction_ = kDirIn;
    else if (text == "Out") direction_ = kDirOut;
    else {
        Rare().directionText = text;
        direction_ = kDirText;
    }
}

const std::string& SIPMessage::GetPortNumber() const {
    const uint16_t port = packetProtocol_ ? kPortText : ports_[0];
    if (port == 0) return None();
    if (port == kPortText) return late_.Rare() ? late_.Rare()->portText.str() : None();
    // Port numbers repeat from message to message: their texts are interned.
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, port - 1).ptr;
    return *qv::InternedString::Intern(std::string_view(digits, size_t(end - digits)));
}

void SIPMessage::SetPortNumber(std::string_view text) {
    // Only the text the number prints as again is kept as a number: no
    // leading zero, no sign, nothing past the digits.
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    // The number is kept plus one, so the bound is asked before adding: the
    // largest number a word holds would wrap to no port at all.
    const bool plain = !text.empty() && ec == std::errc() && at == end && (text[0] != '0' || text.size() == 1) &&
                       value < unsigned(kPortText) - 1;
    if (packetProtocol_) {
        // The packet's ports hold the room: the text goes beside them.
        if (!text.empty() || late_.Rare()) Rare().portText = text;
    } else if (text.empty()) {
        if (late_.Rare()) Rare().portText.clear();
        ports_[0] = 0;
    } else if (plain) {
        ports_[0] = uint16_t(value + 1);
    } else {
        Rare().portText = text;
        ports_[0] = kPortText;
    }
}

std::string SIPMessage::GetAnalysisCallId() const { return qv::sip::AnalysisCallIdFromGuid(RavivGuid); }

std::string_view SIPMessage::GetMsgHash() const {
    const HeaderValues* v = late_.Values();
    if (v && !v->digest.empty()) return v->digest.str();
    if (!digestFromText_) return v ? v->digest.str() : std::string_view();
    return MakeDigest();
}

namespace {
// An offset into a text, which a slice holds in 32 bits: no larger one names
// anything in it.
uint32_t TextOffset(size_t v) { return uint32_t(std::min<size_t>(v, UINT32_MAX)); }
}  // namespace

void SIPMessage::SetDigestStart(size_t fromLine, size_t startOffset) {
    const uint64_t spots = SpotWord() & ((uint64_t(1) << kFromLineShift) - 1);
    if (fromLine < kFromLineFar && startOffset < kDigestStartFar) {
        SetSpotWord(spots | uint64_t(fromLine) << kFromLineShift);
        digest_.startOffset = uint8_t(startOffset);
        return;
    }
    SetSpotWord(spots | uint64_t(kFromLineFar) << kFromLineShift);
    digest_.startOffset = kDigestStartFar;
    Rare().digestFromLine = TextOffset(fromLine);
    Rare().digestStartOffset = TextOffset(startOffset);
}

void SIPMessage::SetDigestRange(size_t begin, size_t end) {
    if (begin < kDigestFar && end < kDigestFar) {
        digest_.begin = uint16_t(begin);
        digest_.end = uint16_t(end);
        return;
    }
    digest_.begin = digest_.end = kDigestFar;
    Rare().digestBegin = TextOffset(begin);
    Rare().digestEnd = TextOffset(end);
}

size_t SIPMessage::DigestBegin() const {
    const RareFields* rare = late_.Rare();
    return digest_.begin == kDigestFar && rare ? rare->digestBegin : digest_.begin;
}

size_t SIPMessage::DigestEnd() const {
    const RareFields* rare = late_.Rare();
    return digest_.end == kDigestFar && rare ? rare->digestEnd : digest_.end;
}

std::string_view SIPMessage::MakeDigest() const {
    static thread_local std::string input;  // reused from message to message
    DigestInput(input);
    // Windows on several threads may ask at once, and the filter reads the
    // message's flags meanwhile on the pool: the message's own bytes stay as
    // they are, and the digest goes once into the values kept beside it.
    return SharedValues().digest.FillOnce(qv::sip::Md5Raw(input));
}

void SIPMessage::MsgHashInto(std::string& out) const {
    const HeaderValues* v = late_.Values();
    if (!digestFromText_ || (v && !v->digest.empty())) {
        out.assign(GetMsgHash());
        return;
    }
    static thread_local std::string input;
    DigestInput(input);
    out = qv::sip::Md5Raw(input);
}

void SIPMessage::DigestInput(std::string& input) const {
    input.clear();
    const std::string_view text = msgText;
    const size_t end = std::min<size_t>(DigestEnd(), text.size());
    const size_t begin = std::min<size_t>(DigestBegin(), end);
    std::string_view body = text.substr(begin, end - begin);
    const RareFields* rare = late_.Rare();
    const bool far = DigestFromLine() == kFromLineFar && rare;
    const size_t fromLine = far ? rare->digestFromLine : DigestFromLine();
    const size_t startOffset = far ? rare->digestStartOffset : digest_.startOffset;
    size_t index = 0;
    while (!body.empty()) {
        const size_t nl = body.find('\n');
        std::string_view line = body.substr(0, nl);
        if (index >= fromLine) {
            if (digestTrims_) line = Trim(line);
            input += index == fromLine ? Mid(line, startOffset) : line;
        }
        ++index;
        if (nl == std::string_view::npos) break;
        body.remove_prefix(nl + 1);
    }
}

void SIPMessage::ReplaceRedactedSDP(std::string_view sdp) {
    auto p = Find(msgText, kRedactedMarker);
    if (!p) return;
    // The digest and the header values are of the text as it was read.
    GetMsgHash();
    FilledValues();
    const std::string_view text = msgText;
    std::string replaced;
    replaced.reserve(text.size() + kLineEnd.size() + sdp.size());
    replaced.append(text.substr(0, *p));
    replaced.append(kLineEnd);
    replaced.append(sdp);
    replaced.append(text.substr(*p + kRedactedMarker.size()));
    msgText = replaced;
}

std::vector<std::string> SIPMessage::ArrayTrim(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& l : lines) out.emplace_back(Trim(l));
    return out;
}

std::string SIPMessage::StrPadZero(std::string_view text, int64_t width) {
    std::string out;
    if (width > 0 && static_cast<uint64_t>(width) > text.size()) out.assign(size_t(width) - text.size(), '0');
    out += text;
    return out;
}

void SIPMessage::HandOverValues(MessageValueSets& sets) {
    // The name as GetMsgName gives it, handed over as the interned text it is.
    HandOverBaseValues(sets, messageName);
    if (getMsgType() != kMsgTypeSip) return;
    // The boxes themselves: a new value shares the message's box.
    MessageValueSets::Add(sets.fromTag, deviceTag);
    MessageValueSets::Add(sets.callId, CallID);
    const RareFields* rare = late_.Rare();
    if (!rare) return;
    static constexpr std::string_view kNullSessionId = "00000000000000000000000000000000";
    for (const qv::BoxedString* sid : {&rare->SessionIdLocal, &rare->SessionIdRemote})
        if (!sid->empty() && *sid != kNullSessionId) MessageValueSets::Add(sets.sessionId, *sid);
}

SIPMessage::HeaderValues* SIPMessage::ReadValues(const HeaderLineViews& lines, std::string* toHost) {
    auto v = std::make_unique<HeaderValues>();
    if (std::string_view from = lines.v[kFromLine]; !from.empty()) v->fromHeaderUser = qv::sip::ExtractUriUserPart(from);
    if (std::string_view to = lines.v[kToLine]; !to.empty()) {
        std::string_view user;
        std::string host = qv::sip::UriUserAndHeaderHost(to, user);
        v->toHeaderUser = user;
        v->toTag = qv::sip::HeaderParam(qv::sip::ValueOf(to), "tag");
        if (toHost) *toHost = std::move(host);
    }
    if (std::string_view via = lines.v[kViaLine]; !via.empty()) v->viaHeaderIp = qv::sip::ExtractHeaderIpAddress(via);
    if (std::string_view type = lines.v[kContentTypeLine]; !type.empty()) v->ContentType = qv::sip::ValueOf(type);
    if (std::string_view cseq = lines.v[kCSeqLine]; !cseq.empty()) {
        std::string_view words[2];
        if (CSeqWords(cseq, words)) {
            v->cSeqNum = words[0];
            v->cSeqMethod = words[1];
        }
    }
    return v.release();
}

bool SIPMessage::CSeqWords(std::string_view cseqLine, std::string_view (&words)[2]) {
    size_t count = 0;
    const std::string_view s = qv::sip::ValueOf(cseqLine);
    size_t i = 0;
    while (i < s.size() && count <= 2) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > b) {
            if (count < 2) words[count] = s.substr(b, i - b);
            ++count;
        }
    }
    return count == 2;
}

namespace {

// The methods cSeqMethod_ names, by their number less two (1: the message has
// no CSeq method). Never reordered: only the running program keeps them.
constexpr std::string_view kCSeqMethods[] = {"INVITE", "ACK",    "BYE",     "CANCEL", "REGISTER",
                                             "OPTIONS", "INFO",  "UPDATE",  "PRACK",  "SUBSCRIBE",
                                             "NOTIFY", "PUBLISH", "REFER",  "MESSAGE"};
constexpr uint8_t kNoCSeqMethod = 1;
// A method that is none of those: only asking for another is answered
// without the text.
constexpr uint8_t kOtherCSeqMethod = 0x1F;  // the largest the field holds
static_assert(std::size(kCSeqMethods) + 2 <= kOtherCSeqMethod);

// The number of `method` in kCSeqMethods, plus two (0: not there).
uint8_t CommonMethodCode(std::string_view method) {
    for (size_t i = 0; i < std::size(kCSeqMethods); ++i)
        if (kCSeqMethods[i] == method) return uint8_t(i + 2);
    return 0;
}

}  // namespace

uint8_t SIPMessage::CSeqMethodCode(std::string_view cseqLine) {
    std::string_view words[2];
    if (cseqLine.empty() || !CSeqWords(cseqLine, words)) return kNoCSeqMethod;
    const uint8_t code = CommonMethodCode(words[1]);
    return code ? code : kOtherCSeqMethod;
}

bool SIPMessage::CSeqMethodIs(std::string_view method) const {
    if (const HeaderValues* v = late_.Values()) return v->cSeqMethod == method;
    if (cSeqMethod_ == kNoCSeqMethod) return method.empty();
    if (cSeqMethod_ == kOtherCSeqMethod) {
        if (method.empty() || CommonMethodCode(method)) return false;
    } else if (cSeqMethod_ != 0) {
        return kCSeqMethods[cSeqMethod_ - 2] == method;
    }
    const std::string_view text = msgText;
    const size_t spot = HeaderSpot(kCSeqLine);
    const size_t at = DigestBegin() + spot - 1;
    // No CSeq line noted (or none to be found again): the values would hold
    // no method either.
    if (spot == 0 || at >= text.size()) return method.empty();
    std::string_view words[2];
    return CSeqWords(SpotLine(text.substr(at)), words) ? words[1] == method : method.empty();
}

}  // namespace qv::sip
