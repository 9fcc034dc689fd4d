// SIPMessage: display text, accessors that do work, and the text operations
// its constructors share.
#include "decoders/sip/SIPMessage.h"
#include "model/ValueSets.h"

#include <charconv>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "decoders/sip/PcapHeaderData.h"
#include "decoders/sip/SipParseDetail.h"
#include "text/Text.h"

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

bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes that end a host that is not bracketed: a port, parameter,
// header, the URI's end, the next entry, or a blank.
constexpr qv::text::ByteSet kHostEnds(":;?>, \t\r\n\f\v");

// The host of a URI's or Via's host part: a bracketed IPv6 reference loses
// its brackets, any other host ends at a port, parameter or header.
std::string_view HostOf(std::string_view s) {
    if (!s.empty() && s[0] == '[') {
        auto close = FindChar(s, ']');
        if (close) return s.substr(1, *close - 1);
        // Unclosed bracket: keep what looks like an address.
        size_t e = 1;
        while (e < s.size() && (IsHexDigit(s[e]) || s[e] == ':' || s[e] == '.')) ++e;
        return s.substr(1, e - 1);
    }
    size_t e = 0;
    while (e < s.size() && !kHostEnds(s[e])) ++e;
    return s.substr(0, e);
}

struct SipUri {
    bool found = false;
    bool hasUser = false;
    std::string_view user;
    std::string_view host;
};

// The first "sip:" or "sips:" URI of a header line (outside quoted display
// names), split into user and host.
// The first i >= from where s[i] is "s", "S" or (with `quotes`) a double
// quote; s.size() when there is none. Outside quotes nothing else can start
// a URI or change the state of the scan below.
size_t NextUriCandidate(std::string_view s, size_t from, bool quotes) {
    size_t i = from;
    const size_t n = s.size();
#if defined(__SSE2__)
    const __m128i lowerS = _mm_set1_epi8('s'), caseBit = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8(quotes ? '"' : 's');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), lowerS), _mm_cmpeq_epi8(v, quote));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hit))) return i + size_t(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i)
        if ((s[i] | 0x20) == 's' || (quotes && s[i] == '"')) return i;
    return n;
}

SipUri FindSipUri(std::string_view s, bool skipQuotes) {
    bool inQuote = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!(skipQuotes && inQuote)) {
            i = NextUriCandidate(s, i, skipQuotes);
            if (i >= s.size()) break;
        }
        const char c = s[i];
        if (skipQuotes && inQuote) {
            if (c == '\\') ++i;
            else if (c == '"') inQuote = false;
            continue;
        }
        if (skipQuotes && c == '"') {
            inQuote = true;
            continue;
        }
        if (c != 's' && c != 'S') continue;
        // "sip:" or "sips:" in any letter case, read in place: every "s" of a
        // header line gets here.
        size_t schemeLen = 0;
        const size_t left = s.size() - i;
        if (left >= 4 && (s[i + 1] | 0x20) == 'i' && (s[i + 2] | 0x20) == 'p') {
            if (s[i + 3] == ':') schemeLen = 4;
            else if (left >= 5 && (s[i + 3] | 0x20) == 's' && s[i + 4] == ':') schemeLen = 5;
        }
        if (!schemeLen) continue;
        if (i > 0 && (IsAlnum(s[i - 1]) || s[i - 1] == '+' || s[i - 1] == '-' || s[i - 1] == '.')) continue;
        const bool bracketed = i > 0 && s[i - 1] == '<';
        const size_t b = i + schemeLen;
        size_t e = b;
        if (bracketed) {
            const void* close = e < s.size() ? std::memchr(s.data() + e, '>', s.size() - e) : nullptr;
            e = close ? size_t(static_cast<const char*>(close) - s.data()) : s.size();
        } else {
            while (e < s.size() && !IsSpace(s[e]) && s[e] != ';' && s[e] != ',' && s[e] != '>') ++e;
        }
        std::string_view uri = s.substr(b, e - b);
        SipUri r;
        r.found = true;
        const size_t at = uri.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view userinfo = uri.substr(0, at);
            r.user = userinfo.substr(0, std::min(userinfo.find(':'), userinfo.find(';')));
            r.hasUser = true;
            r.host = HostOf(uri.substr(at + 1));
        } else {
            r.host = HostOf(uri);
        }
        return r;
    }
    return {};
}

SipUri FindSipUri(std::string_view s) {
    SipUri r = FindSipUri(s, true);
    // An unterminated quoted display name hides everything after it. (Without
    // any quote the second search would only repeat the first.)
    if (!r.found && s.find('"') != std::string_view::npos) r = FindSipUri(s, false);
    return r;
}

// Sent-by host of a Via value: "SIP / 2.0 / transport host", blanks allowed
// around the slashes.
std::string_view ViaSentByHost(std::string_view s) {
    auto skipWs = [&](size_t& k) {
        while (k < s.size() && IsSpace(s[k])) ++k;
    };
    for (auto hit = IFind(s, "SIP"); hit; hit = IFind(s, "SIP", *hit + 1)) {
        size_t k = *hit + 3;
        skipWs(k);
        if (k >= s.size() || s[k] != '/') continue;
        ++k;
        skipWs(k);
        if (!StartsWith(s.substr(k), "2.0")) continue;
        k += 3;
        skipWs(k);
        if (k >= s.size() || s[k] != '/') continue;
        ++k;
        skipWs(k);
        size_t t = k;
        while (k < s.size() && qv::sip::IsTokenChar(s[k])) ++k;
        if (k == t || k >= s.size() || !IsSpace(s[k])) continue;
        skipWs(k);
        std::string_view host = HostOf(s.substr(k));
        if (!host.empty()) return host;
    }
    return {};
}

// Last resort for header lines neither pattern recognises (a sips URI split
// oddly, a Via with an unusual transport): the text after "@" or after the
// blank following "SIP/2.0" or after "<sip:", up to a blank, ">" or ";",
// without a port.
std::string FallbackHost(std::string_view work) {
    std::optional<size_t> p = FindChar(work, '@');
    if (!p) {
        if (auto sp = Find(work, "SIP/2.0")) p = FindChar(work, ' ', *sp);
        else if (auto q = Find(work, "<sip:")) p = *q + 4;
    }
    if (!p) return {};
    const size_t start = *p + 1;
    std::optional<size_t> end = FindChar(work, ' ', start);
    if (!end) {
        auto gt = FindChar(work, '>', start);
        auto sc = FindChar(work, ';', start);
        if (gt && sc) end = std::min(*gt, *sc);
        else end = gt ? gt : sc;
    }
    if (!end || *end < start) return {};
    std::string_view r = work.substr(start, *end - start);
    return std::string(Before(r, ":"));
}

}  // namespace

std::string SIPMessage::GetMsgText() const {
    char buf[kTimeLinesMax];
    const size_t n = FormatTimeLines(buf, epochMsecTimestamp, epochMsecTimestampGmt);
    std::string r;
    r.reserve(msgText.size() + n + (packetProtocol_ ? 64 + nodeId.size() + ipAddress.size() : 0));
    if (packetProtocol_)
        AppendPacketLine(r, PacketProtocol(), nodeId, packetSrcPort_, ipAddress, packetDstPort_);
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
    packetProtocol_ = 0;
    if (header && bodyBegin <= text.size() && digest_.begin >= bodyBegin) {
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
            packetProtocol_ = code;
            packetSrcPort_ = uint16_t(header->srcPort);
            packetDstPort_ = uint16_t(header->dstPort);
            msgText = text.substr(bodyBegin);
            digest_.begin -= uint32_t(bodyBegin);
            digest_.end -= uint32_t(bodyBegin);
            return;
        }
    }
    msgText = text;
}

void SIPMessage::RestorePacketLine() {
    if (!packetProtocol_) return;
    std::string full;
    AppendPacketLine(full, PacketProtocol(), nodeId, packetSrcPort_, ipAddress, packetDstPort_);
    const auto shift = uint32_t(full.size());
    full.append(msgText.view());
    msgText = full;
    digest_.begin += shift;
    digest_.end += shift;
    packetProtocol_ = 0;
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

SIPMessage::HeaderValues* SIPMessage::ValuesBox::FillOnce(HeaderValues* v) const {
    HeaderValues* expected = nullptr;
    if (p_.compare_exchange_strong(expected, v, std::memory_order_acq_rel, std::memory_order_acquire)) return v;
    delete v;
    return expected;
}

const SIPMessage::HeaderValues& SIPMessage::Values() const {
    if (const HeaderValues* v = values_.Get()) return *v;
    static const HeaderValues kNone;
    HeaderLineViews lines;
    bool any = false;
    const std::string_view text = msgText;
    for (size_t k = 0; k < kHeaderLines; ++k) {
        const HeaderSpot spot = headerSpots_[k];
        const size_t at = size_t(digest_.begin) + spot.offset;
        if (spot.size == 0 || at > text.size() || text.size() - at < spot.size) continue;
        lines.v[k] = text.substr(at, spot.size);
        any = true;
    }
    if (!any) return kNone;
    return *values_.FillOnce(ReadValues(lines, nullptr));
}

SIPMessage::HeaderValues& SIPMessage::FilledValues() {
    const HeaderValues& now = Values();
    if (!values_.Get()) values_.Reset(new HeaderValues(now));
    return *values_.Get();
}

bool SIPMessage::NoteHeaderSpots(const HeaderLineViews& lines, std::string_view body) {
    const auto bodyBegin = reinterpret_cast<uintptr_t>(body.data());
    for (size_t k = 0; k < kHeaderLines; ++k) {
        const std::string_view line = lines.v[k];
        headerSpots_[k] = {};
        if (line.empty()) continue;
        const auto at = reinterpret_cast<uintptr_t>(line.data());
        if (at < bodyBegin || at - bodyBegin > body.size() || body.size() - (at - bodyBegin) < line.size() ||
            at - bodyBegin > 0xFFFF || line.size() > 0xFFFF) {
            for (HeaderSpot& s : headerSpots_) s = {};
            return false;
        }
        headerSpots_[k] = {uint16_t(at - bodyBegin), uint16_t(line.size())};
    }
    return true;
}

std::string SIPMessage::GetAnalysisCallId() const { return qv::sip::AnalysisCallIdFromGuid(RavivGuid); }

const std::string& SIPMessage::GetMsgHash() const {
    if (digestPending_) MakeDigest();
    return messageHash;
}

void SIPMessage::SetDigestStart(size_t fromLine, size_t startOffset) {
    if (fromLine < kDigestFar && startOffset < kDigestFar) {
        digest_.fromLine = uint16_t(fromLine);
        digest_.startOffset = uint16_t(startOffset);
        return;
    }
    digest_.fromLine = digest_.startOffset = kDigestFar;
    Rare().digestFromLine = fromLine;
    Rare().digestStartOffset = startOffset;
}

void SIPMessage::MakeDigest() const {
    static thread_local std::string input;  // reused from message to message
    input.clear();
    const std::string_view text = msgText;
    const size_t end = std::min<size_t>(digest_.end, text.size());
    const size_t begin = std::min<size_t>(digest_.begin, end);
    std::string_view body = text.substr(begin, end - begin);
    const bool far = digest_.fromLine == kDigestFar && rare_;
    const size_t fromLine = far ? rare_->digestFromLine : digest_.fromLine;
    const size_t startOffset = far ? rare_->digestStartOffset : digest_.startOffset;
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
    // The digest is part of what the message is; making it late changes nothing else.
    auto* self = const_cast<SIPMessage*>(this);
    self->messageHash = qv::sip::Md5Raw(input);
    self->digestPending_ = false;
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

namespace {

// ExtractHeaderIpAddress of `work` (a header line's first entry) whose first
// URI is `uri`.
std::string HeaderHost(std::string_view work, const SipUri& uri) {
    if (uri.found && !uri.host.empty()) return std::string(uri.host);
    if (!uri.found) {
        std::string_view via = ViaSentByHost(work);
        if (!via.empty()) return std::string(via);
    }
    return FallbackHost(work);
}

}  // namespace

std::string SIPMessage::ExtractHeaderIpAddress(std::string_view line) {
    std::string_view work = Left(line, qv::sip::FirstEntryEnd(line));
    return HeaderHost(work, FindSipUri(work));
}

std::string qv::sip::UriUserAndHeaderHost(std::string_view line, std::string_view& user) {
    const std::string_view work = Left(line, FirstEntryEnd(line));
    const SipUri uri = FindSipUri(work);
    // A line of one entry has one first URI for both; otherwise the user
    // part is that of the whole line's first URI.
    const SipUri lineUri = work.size() == line.size() ? uri : FindSipUri(line);
    user = lineUri.hasUser ? lineUri.user : std::string_view();
    return HeaderHost(work, uri);
}

std::string SIPMessage::ExtractUriUserPart(std::string_view line) {
    SipUri uri = FindSipUri(line);
    return uri.hasUser ? std::string(uri.user) : std::string();
}

std::vector<std::string> SIPMessage::ArrayTrim(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string& l : lines) out.emplace_back(Trim(l));
    return out;
}

std::string SIPMessage::StripLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\r') ++i;
    }
    return out;
}

std::string SIPMessage::StripLfAndNormalise(std::string_view text) {
    std::string out;
    qv::sip::NormaliseInto(text, out, 0);
    return out;
}

void qv::sip::NormaliseInto(std::string_view text, std::string& out, size_t extra) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const size_t start = out.size();
    out.reserve(start + text.size() + extra);
    out.resize(start + text.size());
    char* const base = out.data();
    char* w = base + start;
    // The text never grows, so w stays at or behind p's place in `out`: a
    // whole block may be stored at w before its carriage return is known.
    for (;;) {
        const char* cr = nullptr;
#if defined(__SSE2__)
        const __m128i kCr = _mm_set1_epi8('\r');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
            if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kCr)))) {
                const auto j = size_t(__builtin_ctz(mask));
                cr = p + j;
                w += j;
                break;
            }
            p += 16;
            w += 16;
        }
#endif
        if (!cr) {
            // Copy up to the next carriage return in one go.
            cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
            const char* stop = cr ? cr : end;
            if (stop > p) {
                std::memcpy(w, p, size_t(stop - p));
                w += stop - p;
            }
            if (!cr) break;
        }
        p = cr + 1;
        if (p < end && *p == '\r') ++p;  // a pair of carriage returns counts once
        *w++ = '\n';
        if (p < end && *p == '\n') ++p;  // CR LF is one line end
    }
    out.resize(size_t(w - base));
}

namespace {

// Line ends of the 64 bytes at q, as bits: LFs into `lf`, CRs into `cr`.
inline void LineEndBits(const char* q, uint64_t& lf, uint64_t& cr) {
#if defined(__SSE2__)
    const __m128i kLf = _mm_set1_epi8('\n'), kCr = _mm_set1_epi8('\r');
    lf = cr = 0;
    for (int at = 0; at < 64; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + at));
        lf |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kLf)))) << at;
        cr |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kCr)))) << at;
    }
#else
    lf = cr = 0;
    for (int at = 0; at < 64; ++at) {
        lf |= uint64_t(q[at] == '\n') << at;
        cr |= uint64_t(q[at] == '\r') << at;
    }
#endif
}

// NormaliseLinesInto with `bits` (LineEndBits or a wider form of it).
template <class Bits>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void NormaliseLinesWith(std::string_view lines, std::string& out, size_t extra, Bits bits) {
    const char* const p = lines.data();
    const size_t n = lines.size();
    const size_t start = out.size();
    out.reserve(start + n + 1 + extra);
    out.resize(start + n + 1);
    char* const o = out.data() + start;
    auto isEnd = [](char c) { return c == '\n' || c == '\r'; };
    // Nearly every byte stays as it is, a lone LF too: the text is copied in
    // pieces between the places where it changes (a CR, an LF another line
    // end or the text's end follows), found sixty-four bytes at a time. A
    // dump holds one or two such places (the blank line before its body).
    size_t r = 0, w = 0;  // read place in `lines`, write place in `o`
    bool ended = false;   // the run of line ends reached the text's end
    auto change = [&](size_t s) {
        std::memcpy(o + w, p + r, s - r);
        w += s - r;
        size_t run = 0;
        for (r = s; r < n && isEnd(p[r]); ++r) ++run;
        if (r == n) {
            ++run;  // the end of the last line
            ended = true;
        }
        for (run = (run + 1) / 2; run > 0; --run) o[w++] = '\n';
    };
    // Takes the places `stops` where the 64 bytes at `at` change; false
    // once the text's end was reached.
    auto takeChanges = [&](size_t at, uint64_t stops) {
        if (r > at) stops &= r - at < 64 ? ~0ull << (r - at) : 0;  // within a run read already
        while (stops) {
            change(at + size_t(__builtin_ctzll(stops)));
            if (ended) return false;
            if (r >= at + 64) break;
            stops &= ~0ull << (r - at);
        }
        return true;
    };
    size_t i = 0;
    uint64_t lf, cr;
    for (; n - i > 64; i += 64) {
        bits(p + i, lf, cr);
        const uint64_t ends = lf | cr;
        const uint64_t stops = cr | (lf & ((ends >> 1) | uint64_t(isEnd(p[i + 64])) << 63));
        if (stops && !takeChanges(i, stops)) break;
    }
    if (!ended && i < n) {
        // The last bytes, and the end of the last line after them, in a
        // block of their own: nothing past the text is read.
        char tail[65] = {};
        std::memcpy(tail, p + i, n - i);
        tail[n - i] = '\n';
        bits(tail, lf, cr);
        const uint64_t valid = n - i < 64 ? (1ull << (n - i)) - 1 : ~0ull;
        takeChanges(i, (cr | (lf & (((lf | cr) >> 1) | 1ull << 63))) & valid);
    }
    if (!ended) {
        if (n > r) std::memcpy(o + w, p + r, n - r);
        w += n - r;
        o[w++] = '\n';
    }
    out.resize(start + w);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_SIP_LINES_AVX2 1
// Asked once: every dump of a trace takes the same form.
const bool kLinesAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

__attribute__((target("avx2"))) void NormaliseLinesAvx2(std::string_view lines, std::string& out, size_t extra) {
    NormaliseLinesWith(lines, out, extra, [](const char* q, uint64_t& lf, uint64_t& cr) __attribute__((target("avx2"))) {
        const __m256i kLf = _mm256_set1_epi8('\n'), kCr = _mm256_set1_epi8('\r');
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        lf = uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, kLf)))) |
             uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, kLf)))) << 32;
        cr = uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, kCr)))) |
             uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, kCr)))) << 32;
    });
}
#endif

}  // namespace

void qv::sip::NormaliseLinesInto(std::string_view lines, std::string& out, size_t extra) {
#if defined(QV_SIP_LINES_AVX2)
    if (kLinesAvx2) return NormaliseLinesAvx2(lines, out, extra);
#endif
    NormaliseLinesWith(lines, out, extra, LineEndBits);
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
    if (!rare_) return;
    static constexpr std::string_view kNullSessionId = "00000000000000000000000000000000";
    for (const qv::BoxedString* sid : {&rare_->SessionIdLocal, &rare_->SessionIdRemote})
        if (!sid->empty() && *sid != kNullSessionId) MessageValueSets::Add(sets.sessionId, *sid);
}
