// The block and capture constructors: recognise the log layout a raw SIP block
// was cut from, take its time, direction and addresses from the log's header,
// then read the SIP start line and headers and settle the addresses.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/DecoderLog.h"
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/SipParseDetail.h"
#include "decoders/sip/IosTraceBufferElement.h"
#include "decoders/sip/PcapHeaderData.h"
#include "text/Regex.h"
#include "text/Text.h"
#include "text/TraceFields.h"

using namespace qv::text;

namespace {

constexpr std::string_view kLineEnd = "\n";

// Every message is given one of these: interned once, not per message.
const qv::InternedString& DirIn() {
    static const qv::InternedString k("In");
    return k;
}
const qv::InternedString& DirOut() {
    static const qv::InternedString k("Out");
    return k;
}

enum class BlockKind {
    GatewayEvent,
    Capture,
    GatewayDebug,
    SoftClient,
    Phone,
    MultiplatformPhone,
    Expressway,
    ProxyEventLog,
    Conferencing,
    ProxyTrace,
    CallManager,
};

// Into `lines` and `indent` (cleared first; reused across messages, so a
// load does not allocate fresh lists per message): each line, trimmed when
// `trim`, and the blanks and tabs in front of it as written (they tell
// folded header lines apart).
// Lines run a few dozen bytes: line ends are found sixteen bytes at a time
// rather than by one search call per line.
void SplitLines(std::string_view text, std::vector<std::string_view>& lines, std::vector<size_t>& indent,
                bool trim) {
    lines.clear();
    indent.clear();
    if (text.empty()) return;
    const char* const b = text.data();
    const size_t n = text.size();
    auto add = [&](size_t begin, size_t end) {
        size_t k = begin;
        while (k < end && (b[k] == ' ' || b[k] == '\t')) ++k;
        indent.push_back(k - begin);
        if (trim) {
            while (k < end && qv::text::kSpaceBytes(b[k])) ++k;
            while (end > k && qv::text::kSpaceBytes(b[end - 1])) --end;
            begin = k;
        }
        lines.emplace_back(b + begin, end - begin);
    };
    size_t start = 0, i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))); mask; mask &= mask - 1) {
            const size_t nl = i + size_t(__builtin_ctz(mask));
            add(start, nl);
            start = nl + 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (b[i] != '\n') continue;
        add(start, i);
        start = i + 1;
    }
    add(start, n);
}

size_t LeadingBlanks(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
    return n;
}

std::string_view StripCaretM(std::string_view s) {
    if (EndsWith(s, "^M")) s.remove_suffix(2);
    return s;
}

// An address as the message keeps it: a bracketed IPv6 reference loses its brackets.
std::string BareHost(std::string_view s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

BlockKind KindFromMarkers(std::string_view t) {
    if (Contains(t, "ccsipDisplayMsg")) return BlockKind::GatewayDebug;
    if (Contains(t, "[platform_print_sip_msg]")) return BlockKind::SoftClient;
    if (Contains(t, "JAVA-sipio-")) return BlockKind::Phone;
    if (IContains(t, "voice- =====> Send") || IContains(t, "voice- <===== Recv")) return BlockKind::MultiplatformPhone;
    if (Contains(t, "Module=\"network.sip\" ")) return BlockKind::Expressway;
    if (Contains(t, "Request received at") || Contains(t, "Response sent at") || Contains(t, "Response received at") ||
        Contains(t, "Request sent at"))
        return BlockKind::ProxyEventLog;
    if (Contains(t, "Send message ==>") || Contains(t, "Receive message <==") ||
        Contains(t, "| Transmitting to ==> V") || Contains(t, "| incoming from <== V"))
        return BlockKind::Conferencing;
    if (Contains(t, "\tTX") || Contains(t, "\tRX") || Contains(t, "  RX  ") || Contains(t, "  TX  "))
        return BlockKind::ProxyTrace;
    return BlockKind::CallManager;
}

BlockKind KindOfLayout(SipBlockLayout layout) {
    switch (layout) {
        case SipBlockLayout::kGatewayDebug: return BlockKind::GatewayDebug;
        case SipBlockLayout::kSoftClient: return BlockKind::SoftClient;
        case SipBlockLayout::kPhone: return BlockKind::Phone;
        case SipBlockLayout::kMultiplatformPhone: return BlockKind::MultiplatformPhone;
        case SipBlockLayout::kExpressway: return BlockKind::Expressway;
        case SipBlockLayout::kProxyEventLog: return BlockKind::ProxyEventLog;
        case SipBlockLayout::kConferencing: return BlockKind::Conferencing;
        case SipBlockLayout::kProxyTrace: return BlockKind::ProxyTrace;
        default: return BlockKind::CallManager;
    }
}

// Conferencing header "... <== host:port" (or "==>"): the host of the first
// line that carries the arrow with a colon after it, from the last such arrow
// of that line.
std::optional<std::string> ConferencingPeer(const std::vector<std::string_view>& lines, std::string_view arrow) {
    for (std::string_view line : lines) {
        auto colon = line.rfind(':');
        if (colon == std::string_view::npos) continue;
        std::optional<size_t> best;
        for (auto a = Find(line, arrow); a && *a + arrow.size() <= colon; a = Find(line, arrow, *a + 1)) best = a;
        if (!best) continue;
        const size_t b = *best + arrow.size();
        return BareHost(line.substr(b, colon - b));
    }
    return std::nullopt;
}

// Conferencing header "... ==> V4 host:port" / "... <== V6 [addr]:port".
std::optional<std::string> ConferencingVPeer(const std::vector<std::string_view>& lines, std::string_view arrow) {
    auto isAddrChar = [](char c) { return IsHexDigit(c) || c == ':' || c == '.' || c == '[' || c == ']'; };
    for (std::string_view line : lines) {
        std::optional<std::string> found;
        for (auto a = Find(line, arrow); a; a = Find(line, arrow, *a + 1)) {
            size_t k = *a + arrow.size();
            if (k + 2 >= line.size() || line[k] != 'V' || (line[k + 1] != '4' && line[k + 1] != '6') ||
                line[k + 2] != ' ')
                continue;
            k += 3;
            size_t e = k;
            while (e < line.size() && isAddrChar(line[e])) ++e;
            std::string_view run = line.substr(k, e - k);
            if (!run.empty() && run[0] == '[') {
                auto close = FindChar(run, ']');
                if (close && *close + 1 < run.size() && run[*close + 1] == ':') found = std::string(run.substr(1, *close - 1));
                continue;
            }
            auto colon = run.rfind(':');
            if (colon != std::string_view::npos) found = std::string(run.substr(0, colon));
        }
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace

namespace qv::sip {

namespace {

// The last k <= from where s holds `needle`; npos when there is none. (The
// library's rfind compares the whole needle at every place.)
size_t LastAt(std::string_view s, std::string_view needle, size_t from) {
    if (s.size() < needle.size()) return std::string_view::npos;
    size_t k = std::min(from, s.size() - needle.size()) + 1;
    while (k-- > 0)
        if (s[k] == needle[0] && std::memcmp(s.data() + k, needle.data(), needle.size()) == 0) return k;
    return std::string_view::npos;
}

bool HasAt(std::string_view s, size_t k, std::string_view needle) {
    return s.size() - k >= needle.size() && std::memcmp(s.data() + k, needle.data(), needle.size()) == 0;
}

// Calls at(k) for the places k (in order) where s[k .. k + 3) are the bytes
// a, b, c, after `fold` is ORed into each, until it returns true (then true).
// The groups looked for are rare in a dump's first line: sixteen places are
// told at a time, the last ones in one block that ends with the text.
template <class At>
inline bool ForEachTriple(std::string_view s, char fold, char a, char b, char c, At at) {
    const char* const d = s.data();
    const size_t n = s.size();
    if (n < 3) return false;
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 18) {
        const __m128i f = _mm_set1_epi8(fold);
        // Places p .. p + 15; reads d[p .. p + 18).
        auto block = [&](size_t p) {
            auto is = [&](size_t at, char x) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
                return _mm_cmpeq_epi8(_mm_or_si128(v, f), _mm_set1_epi8(x));
            };
            return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(is(p, a), is(p + 1, b)), is(p + 2, c))));
        };
        for (; i + 18 <= n; i += 16)
            for (unsigned m = block(i); m; m &= m - 1)
                if (at(i + size_t(__builtin_ctz(m)))) return true;
        if (i + 2 < n) {
            const size_t p = n - 18;  // i > p: the places below i were told
            for (unsigned m = block(p) & (~0u << (i - p)); m; m &= m - 1)
                if (at(p + size_t(__builtin_ctz(m)))) return true;
        }
        return false;
    }
#endif
    for (; i + 3 <= n; ++i)
        if (char(d[i] | fold) == a && char(d[i + 1] | fold) == b && char(d[i + 2] | fold) == c && at(i)) return true;
    return false;
}

}  // namespace

bool HasUdpWord(std::string_view line) {
    // ORing in the case bit makes a byte "u", "d" or "p" exactly when it is
    // that letter in either case.
    return ForEachTriple(line, 0x20, 'u', 'd', 'p', [](size_t) { return true; });
}

CallManagerPeer FindCallManagerPeer(std::string_view s, bool udp) {
    constexpr std::string_view kMessage = "message ";
    constexpr size_t kStartLen = 12;  // "Incoming SIP" / "Outgoing SIP"
    CallManagerPeer r;
    // Past this the patterns' own search may give up on a line the scan
    // below would still read: leave such lines to them.
    if (s.size() > 512) {
        r.outcome = CallManagerPeer::kUndecided;
        return r;
    }
    // The first "Incoming SIP" or "Outgoing SIP": both hold "g S" seven
    // bytes in, which little else of the line does.
    size_t start = std::string_view::npos;
    bool incoming = false;
    ForEachTriple(s, 0, 'g', ' ', 'S', [&](size_t k) {
        if (k < 7) return false;
        if (HasAt(s, k - 7, "Incoming SIP")) incoming = true;
        else if (!HasAt(s, k - 7, "Outgoing SIP")) return false;
        start = k - 7;
        return true;
    });
    if (start == std::string_view::npos) return r;

    // The gaps are as long as they can be: the last address end that fits
    // decides the last "to"/"from" before it, which decides the last
    // "message " before that.
    size_t m = std::string_view::npos, g3 = 0, g3End = 0, portBegin = 0, portEnd = 0;
    if (udp) {
        size_t c = std::string_view::npos;
        for (size_t k = s.size() >= 3 ? s.size() - 3 + 1 : 0; k-- > 0;) {
            if (s[k] != ':' || s[k + 1] != '[') continue;
            size_t d = k + 2;
            while (d < s.size() && IsDigit(s[d])) ++d;
            if (d < s.size() && s[d] == ']') {
                c = k;
                portBegin = k + 2;
                portEnd = d;
                break;
            }
        }
        if (c == std::string_view::npos) return r;
        size_t t = std::string_view::npos, wordLen = 0;
        for (size_t k = c >= 3 ? c - 3 + 1 : 0; k-- > 0;) {
            if (s[k] == 't' && s[k + 1] == 'o' && s[k + 2] == ' ') {
                t = k;
                wordLen = 2;
                break;
            }
            if (s[k] == 'f' && k + 5 <= c && HasAt(s, k, "from ")) {
                t = k;
                wordLen = 4;
                break;
            }
        }
        if (t == std::string_view::npos || t < kMessage.size()) return r;
        m = LastAt(s, kMessage, t - kMessage.size());
        if (m == std::string_view::npos) return r;
        // Each later "message " is one more round of the patterns' search.
        if (s.find(kMessage, m + 1) != std::string_view::npos) {
            r.outcome = CallManagerPeer::kUndecided;
            return r;
        }
        g3 = t + wordLen + 1;
        g3End = c;
    } else {
        constexpr std::string_view kOnPort = " on port ";
        const size_t p = LastAt(s, kOnPort, s.size());
        if (p == std::string_view::npos) return r;
        size_t wordLen = 0;
        for (size_t k = LastAt(s, kMessage, p); k != std::string_view::npos;
             k = k == 0 ? std::string_view::npos : LastAt(s, kMessage, k - 1)) {
            const size_t w = k + kMessage.size();
            wordLen = HasAt(s, w, "to ") ? 2 : HasAt(s, w, "from ") ? 4 : 0;
            if (wordLen && k + kMessage.size() + wordLen + 1 <= p) {
                m = k;
                break;
            }
        }
        if (m == std::string_view::npos) return r;
        if (s.find(kMessage, m + 1) != std::string_view::npos) {
            r.outcome = CallManagerPeer::kUndecided;
            return r;
        }
        g3 = m + kMessage.size() + wordLen + 1;
        g3End = p;
        portBegin = portEnd = p + kOnPort.size();
        while (portEnd < s.size() && IsDigit(s[portEnd])) ++portEnd;
    }
    if (start + kStartLen > m) return r;
    r.outcome = CallManagerPeer::kMatch;
    r.incoming = incoming;
    r.address = s.substr(g3, g3End - g3);
    r.port = s.substr(portBegin, portEnd - portBegin);
    return r;
}

}  // namespace qv::sip

SIPMessage::SIPMessage(std::string_view text, const PcapHeaderData& captureHeader) {
    ParseBlock(text, {}, false, 0, nullptr, true, &captureHeader, {}, SipBlockLayout::kDetect);
}

SIPMessage::SIPMessage(std::string_view text, std::string_view dateText, bool isSdl, int64_t gmtOffsetSecs,
                       const IosTraceBufferElement* traceElement, bool useGlobalGmtOffset,
                       const PcapHeaderData* captureHeader, std::string_view peerIp, SipBlockLayout layout) {
    ParseBlock(text, dateText, isSdl, gmtOffsetSecs, traceElement, useGlobalGmtOffset, captureHeader, peerIp,
               layout);
}

void SIPMessage::ParseBlock(std::string_view text, std::string_view dateText, bool isSdl, int64_t gmtOffsetSecs,
                            const IosTraceBufferElement* traceElement, bool useGlobalGmtOffset,
                            const PcapHeaderData* captureHeader, std::string_view peerIp, SipBlockLayout layout) {
    msgType = kMsgTypeSip;
    // The text is built in a scratch string reused from message to message (a
    // capture's behind its packet line), with room for the line end added at
    // the end: it is not moved while it is built, so views into it stay valid.
    // The message keeps a copy in the shared text blocks; its time lines are
    // made when the text is shown.
    constexpr size_t kTail = 1;
    static thread_local std::string out;
    const bool capturePayload = captureHeader && !traceElement;
    size_t bodyBegin = 0;  // where the text the lines come from starts in the text
    out.clear();
    if (capturePayload) {
        out.reserve(captureHeader->protocol.size() + captureHeader->srcIp.size() + captureHeader->dstIp.size() +
                    64 + text.size() + kTail);
        AppendPacketLine(out, captureHeader->protocol, captureHeader->srcIp, captureHeader->srcPort,
                         captureHeader->dstIp, captureHeader->dstPort);
        bodyBegin = out.size();
    }
    if (layout == SipBlockLayout::kCallManagerLines) qv::sip::NormaliseLinesInto(text, out, kTail);
    else qv::sip::NormaliseInto(text, out, kTail);
    std::string_view norm(out.data() + bodyBegin, out.size() - bodyBegin);
    deviceTag.clear();

    // The layout decides whether the lines are read trimmed: all but two
    // layouts trim every line, so those have them trimmed as they are split.
    // (A block's markers are found in the text, not in its lines.)
    BlockKind kind = traceElement   ? BlockKind::GatewayEvent
                     : captureHeader ? BlockKind::Capture
                     : layout == SipBlockLayout::kDetect ? KindFromMarkers(norm)
                                                          : KindOfLayout(layout);
    const bool trimmedAtSplit = kind != BlockKind::Expressway && kind != BlockKind::ProxyEventLog;

    // Scratch lists reused from message to message (the constructor does not
    // re-enter itself).
    static thread_local std::vector<std::string_view> lines;
    static thread_local std::vector<size_t> indent;
    SplitLines(norm, lines, indent, trimmedAtSplit);
    const size_t count = lines.size();
    // Whether the lines the digest is made of are the body's lines trimmed
    // (else they are the body's lines as the text holds them).
    bool linesTrimmed = false;
    auto trimAll = [&] {
        linesTrimmed = true;
        if (!trimmedAtSplit)
            for (auto& l : lines) l = Trim(l);
    };
    // Layouts whose text is rebuilt from its lines: the lines move to a
    // scratch copy first, as the text is about to be overwritten.
    static thread_local std::string rebuildScratch;
    auto detachLines = [&] {
        rebuildScratch.assign(norm);
        const char* oldBase = norm.data();
        for (auto& l : lines) l = std::string_view(rebuildScratch.data() + (l.data() - oldBase), l.size());
        norm = rebuildScratch;
    };

    bool headerAddress = false;
    bool phoneHeader = false;

    if (traceElement) {
        if (count > 0) {
            trimAll();
            direction = traceElement->is_sent != 0 ? DirOut() : DirIn();
        }
        SetIosEventTimestamp(traceElement->timestamp);
    } else if (captureHeader) {
        SetPcapTimestamp(captureHeader->timestamp, captureHeader->timestamp_usec);
        nodeId = captureHeader->srcIp;
        ipAddress = captureHeader->dstIp;
        direction = DirOut();
        if (count > 0) trimAll();
    } else {
        switch (kind) {
            case BlockKind::GatewayDebug: SetIosTimestamp(norm); break;
            case BlockKind::SoftClient: SetCsfTimestamp(norm); break;
            case BlockKind::Phone:
            case BlockKind::MultiplatformPhone: SetSynergyLiteTimestamp(norm); break;
            case BlockKind::Expressway: SetVcsTimestamp(norm); break;
            case BlockKind::ProxyEventLog: SetCuspLogTimestamp(norm); break;
            case BlockKind::Conferencing: SetWebExTimestamp(norm); break;
            case BlockKind::ProxyTrace: SetCuspTimestamp(norm); break;
            default:
                if (isSdl) SetSdlTimestamp(norm, dateText, gmtOffsetSecs, useGlobalGmtOffset);
                else SetTimestamp(norm);
                break;
        }

        switch (kind) {
            case BlockKind::GatewayDebug: {
                if (count > 0) trimAll();
                if (count < 2) break;
                size_t taken = 1;
                auto dirFrom = [&](std::string_view l) {
                    if (Contains(l, "Received")) direction = DirIn();
                    else if (Contains(l, "Sent")) direction = DirOut();
                    else return false;
                    return true;
                };
                if (!dirFrom(lines[1]) && count > 2) {
                    taken = 2;
                    dirFrom(lines[2]);
                }
                static const Regex kAddr(
                    R"re((Sent|Received): SIP (TCP|UDP|TLS) message from ([\d\.]*|\[[0-9A-Fa-f:\.]*\]):\d* to ([\d\.]*|\[[0-9A-Fa-f:\.]*\]):\d*)re");
                RegexMatch m;
                if (kAddr.Search(lines[taken], m)) {
                    if (m.Group(1) == "Received") {
                        ipAddress = BareHost(m.Group(3));
                        nodeId = BareHost(m.Group(4));
                    } else {
                        ipAddress = BareHost(m.Group(4));
                        nodeId = BareHost(m.Group(3));
                    }
                    headerAddress = true;
                    qv::DecoderLog::Write("Setting ipAddress to " + ipAddress + " and remoteIpAddr to " + nodeId);
                }
                break;
            }
            case BlockKind::SoftClient:
            case BlockKind::Phone: {
                if (count > 0) trimAll();
                if (count < 2) break;
                detachLines();
                std::string_view& first = lines[0];
                // The log's own prefix goes only when its marker is there.
                if (auto p = Find(first, "sipio-recv")) {
                    direction = DirIn();
                    first = Mid(first, *p + 15);
                } else if (auto q = Find(first, "sipio-sent")) {
                    direction = DirOut();
                    first = Mid(first, *q + 15);
                }
                indent[0] = LeadingBlanks(first);
                if (kind == BlockKind::SoftClient) {
                    linesTrimmed = false;  // the text is rebuilt from the lines
                    out.assign(first);
                    out += kLineEnd;
                    for (size_t i = 1; i < count; ++i) {
                        if (auto q = Find(lines[i], "csf.sip-call-control: ")) {
                            lines[i] = Mid(lines[i], *q + 22);
                            indent[i] = LeadingBlanks(lines[i]);
                        }
                        out += lines[i];
                        out += kLineEnd;
                    }
                } else {
                    first = StripCaretM(first);
                    linesTrimmed = false;  // the text is rebuilt from the lines
                    out.assign(first);
                    out += kLineEnd;
                    for (size_t i = 1; i < count; ++i) {
                        lines[i] = StripCaretM(lines[i]);
                        if (i + 1 == count && lines[i].empty()) break;  // the block's closing line end
                        out += lines[i];
                        out += kLineEnd;
                    }
                }
                break;
            }
            case BlockKind::MultiplatformPhone: {
                if (count > 0) trimAll();
                if (count < 2) break;
                detachLines();
                std::string_view work = lines[0];
                if (auto p = Find(work, "voice- <===== Recv")) {
                    direction = DirIn();
                    work = Mid(work, *p + 15);
                } else if (auto q = Find(work, "voice- =====> Send")) {
                    direction = DirOut();
                    work = Mid(work, *q + 15);
                }
                work = StripCaretM(work);
                static const Regex kPhoneHeader(R"re(\(T..\) \[(.*)\]:\d* SIP MSG::  (.*))re");
                RegexMatch m;
                if (kPhoneHeader.Search(work, m)) {
                    work = m.Group(2);
                    nodeId = std::string(peerIp);
                    ipAddress = m.GroupStr(1);
                    headerAddress = true;
                    phoneHeader = true;
                }
                lines[0] = work;
                indent[0] = 0;
                linesTrimmed = false;  // the text is rebuilt from the lines
                out.assign(work);
                out += kLineEnd;
                for (size_t i = 1; i < count; ++i) {
                    lines[i] = StripCaretM(lines[i]);
                    out += lines[i];
                    out += kLineEnd;
                }
                break;
            }
            case BlockKind::Expressway: {
                static const Regex kSrcDst(R"re((Src|Dst)-ip="([0-9A-Fa-f:\.\[\]]*)" +(Src|Dst)-port="(\d*)")re");
                RegexMatch m;
                if (kSrcDst.Search(norm, m)) {
                    direction = m.Group(1) == "Src" ? DirIn() : DirOut();
                    ipAddress = BareHost(m.Group(2));
                    portNumber = m.Group(4);
                }
                break;
            }
            case BlockKind::ProxyEventLog: {
                // Run line by line, so one long near-miss line cannot use up the
                // match budget of the whole block.
                const Regex& kEvent = qv::trace::ProxyReportHeader();
                RegexMatch m;
                bool matched = false;
                for (std::string_view l : lines) {
                    if (!Contains(l, " at ")) continue;
                    if (kEvent.Search(l, m)) {
                        matched = true;
                        break;
                    }
                }
                if (!matched) break;
                trimAll();
                if (count == 0) break;
                if (Contains(lines[0], " received at")) {
                    direction = DirIn();
                    nodeId = BareHost(m.Group(11));
                    ipAddress = BareHost(m.Group(14));
                } else if (Contains(lines[0], " sent at")) {
                    direction = DirOut();
                    nodeId = BareHost(m.Group(14));
                    ipAddress = BareHost(m.Group(11));
                }
                break;
            }
            case BlockKind::Conferencing: {
                if (count > 0) trimAll();
                if (count == 0) break;
                std::string_view first = lines[0];
                std::optional<std::string> peer;
                if (Contains(first, "Receive")) {
                    direction = DirIn();
                    peer = ConferencingPeer(lines, " <== ");
                } else if (Contains(first, "Send")) {
                    direction = DirOut();
                    peer = ConferencingPeer(lines, " ==> ");
                } else if (Contains(first, "Transmitting to")) {
                    direction = DirOut();
                    peer = ConferencingVPeer(lines, " ==> ");
                } else if (Contains(first, "incoming from")) {
                    direction = DirIn();
                    peer = ConferencingVPeer(lines, " <== ");
                }
                if (peer) ipAddress = *peer;
                break;
            }
            case BlockKind::ProxyTrace: {
                if (count > 0) trimAll();
                if (count == 0) break;
                if (Contains(lines[0], "RX")) direction = DirIn();
                else if (Contains(lines[0], "TX")) direction = DirOut();
                break;
            }
            default: {  // call manager
                if (count > 0) trimAll();
                if (count == 0) break;
                const bool udp = qv::sip::HasUdpWord(lines[0]);
                const qv::sip::CallManagerPeer peer = qv::sip::FindCallManagerPeer(lines[0], udp);
                if (peer.outcome == qv::sip::CallManagerPeer::kMatch) {
                    direction = peer.incoming ? DirIn() : DirOut();
                    ipAddress = BareHost(peer.address);
                    portNumber = peer.port;
                    break;
                }
                if (peer.outcome == qv::sip::CallManagerPeer::kNoMatch) break;
                static const Regex kUdp(R"re((Incoming|Outgoing) SIP.*message .*(to|from) (.*):[[](\d*)[]])re");
                static const Regex kOther(R"re((Incoming|Outgoing) SIP.*message (to|from) (.*) on port (\d*))re");
                RegexMatch m;
                if ((udp ? kUdp : kOther).Search(lines[0], m)) {
                    direction = m.Group(1) == "Incoming" ? DirIn() : DirOut();
                    ipAddress = BareHost(m.Group(3));
                    portNumber = m.Group(4);
                }
                break;
            }
        }
    }

    const size_t bodyEnd = out.size();

    // ---- start line, hash, headers ----
    size_t preset = 0;
    std::optional<size_t> startIndex;
    qv::sip::StartLine start;
    if (count > 2) {
        // The layout markers tell the first line to look at. A layout found
        // from its markers (or named by the reader) says which of them the
        // block holds; a gateway event or a capture is searched.
        bool gatewayMarker = kind == BlockKind::GatewayDebug;
        bool clientMarker = kind == BlockKind::SoftClient || kind == BlockKind::Phone;
        const bool bracketLine = !lines[1].empty() && lines[1][0] == '[';
        // Each search reads the whole block: only those whose answer can
        // still change the preset below are made.
        if ((kind == BlockKind::GatewayEvent || kind == BlockKind::Capture) && !bracketLine) {
            gatewayMarker = Contains(norm, "ccsipDisplayMsg");
            clientMarker = !gatewayMarker && !captureHeader &&
                           (Contains(norm, "[platform_print_sip_msg]") || Contains(norm, "JAVA-sipio-"));
        }
        if (kind == BlockKind::Expressway) preset = 2;
        else if (bracketLine || gatewayMarker) preset = 2;
        else if (clientMarker || phoneHeader || captureHeader)
            preset = 0;
        else preset = 1;
        // From the preset on first; a log layout that puts the start line
        // earlier than usual still has one.
        for (size_t n = 0; n < count && !startIndex; ++n) {
            const size_t i = (preset + n) % count;
            if (auto sl = qv::sip::FindStartLine(lines[i])) {
                startIndex = i;
                start = *sl;
            }
        }
        if (startIndex) {
            messageName = start.name;
            isRequest = start.isRequest;
        }
    }

    // The digest is made when first asked for, from the body as the text keeps it.
    digestPending_ = true;
    digest_.begin = uint32_t(bodyBegin);
    digest_.end = uint32_t(bodyEnd);
    SetDigestStart(startIndex ? *startIndex : preset, startIndex ? start.offset : 0);
    digestTrims_ = linesTrimmed;

    // ---- addresses ----
    auto byDirection = [&](const std::string& inReq, const std::string& inResp, const std::string& outReq,
                           const std::string& outResp, qv::InternedString& field) {
        if (direction.Id() == DirIn().Id()) field = isRequest ? inReq : inResp;
        else if (direction.Id() == DirOut().Id()) field = isRequest ? outReq : outResp;
    };
    const bool typicalKind = kind == BlockKind::GatewayEvent || kind == BlockKind::GatewayDebug ||
                             kind == BlockKind::SoftClient || kind == BlockKind::Phone ||
                             kind == BlockKind::MultiplatformPhone;
    const bool addressRule = (typicalKind && !headerAddress) || kind == BlockKind::ProxyTrace ||
                             (kind == BlockKind::Conferencing && ipAddress.empty());
    // Only the layouts that take addresses from the headers read every
    // header value now.
    const bool valuesNow = addressRule || kind == BlockKind::Conferencing || kind == BlockKind::Expressway;
    std::string toHost;
    SipHeaderReader::Read(*this, lines, indent, startIndex ? *startIndex + 1 : 0, false,
                          std::string_view(out.data() + bodyBegin, out.size() - bodyBegin),
                          valuesNow ? &toHost : nullptr, linesTrimmed);
    const std::string& via = valuesNow ? Values().viaHeaderIp.str() : None();
    if (addressRule) {
        if (peerIp.empty()) {
            byDirection(via, toHost, toHost, via, ipAddress);
            byDirection(toHost, via, via, toHost, nodeId);
        } else if (direction.Id() == DirIn().Id() || direction.Id() == DirOut().Id()) {
            ipAddress = std::string(peerIp);
            const std::string none;
            byDirection(none, via, via, none, nodeId);
        }
        out += kLineEnd;
    } else if (kind == BlockKind::Conferencing) {
        byDirection(toHost, via, via, toHost, nodeId);
        out += kLineEnd;
    } else if (kind == BlockKind::Expressway) {
        static const Regex kLocal(R"re(Local-ip="([0-9A-Fa-f:\.\[\]]*)\")re");
        RegexMatch m;
        if (kLocal.Search(norm, m) && !m.Group(1).empty()) nodeId = BareHost(m.Group(1));
        else byDirection(toHost, via, via, toHost, nodeId);
        out += kLineEnd;
    }

    KeepText(out, capturePayload ? captureHeader : nullptr, bodyBegin);
}
