// The block and capture constructors: recognise the log layout a raw SIP block
// was cut from, take its time, direction and addresses from the log's header,
// then read the SIP start line and headers and settle the addresses.
#include <algorithm>
#include <cstring>
#include <optional>

#include "base/DecoderLog.h"
#include "decoders/sip/CallManagerPeer.h"
#include "decoders/sip/IosTraceBufferElement.h"
#include "decoders/sip/PcapHeaderData.h"
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/SipHeaderReader.h"
#include "decoders/sip/SipHeaderText.h"
#include "text/LineEnds.h"
#include "text/Regex.h"
#include "text/Text.h"
#include "text/TraceFields.h"

namespace qv::sip {

using namespace qv::text;

namespace {

constexpr std::string_view kLineEnd = "\n";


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

// Reads one raw block into a message, step by step: the text made from the
// block, the log's header (time, direction, addresses), the start line and
// the digest's recipe, then the header values and the addresses they give.
struct SipBlockParser {
    SIPMessage& msg;
    std::string_view dateText;
    bool isSdl = false;
    int64_t gmtOffsetSecs = 0;
    const IosTraceBufferElement* traceElement = nullptr;
    bool useGlobalGmtOffset = true;
    const PcapHeaderData* captureHeader = nullptr;
    std::string_view peerIp;

    // The text is built in a scratch string reused from message to message
    // (a capture's behind its packet line), with room for the line end added
    // at the end: it is not moved while it is built, so views into it stay
    // valid. The message keeps a copy in the shared text blocks; its time
    // lines are made when the text is shown.
    static constexpr size_t kTail = 1;
    std::string& out;
    // Scratch lists reused from message to message (a constructor does not
    // re-enter itself).
    std::vector<std::string_view>& lines;
    std::vector<size_t>& indent;
    std::string_view norm = {};  // the block's text, line ends made LF
    bool capturePayload = false;
    size_t bodyBegin = 0;  // where the text the lines come from starts in the text
    size_t count = 0;
    BlockKind kind = BlockKind::CallManager;
    bool trimmedAtSplit = false;
    // Whether the lines the digest is made of are the body's lines trimmed
    // (else they are the body's lines as the text holds them).
    bool linesTrimmed = false;
    bool headerAddress = false;
    bool phoneHeader = false;

    void Run(std::string_view text, SipBlockLayout layout);

private:
    void Prepare(std::string_view text, SipBlockLayout layout);
    void TrimAll();
    void DetachLines();
    void ReadLogHeader();
    void ReadGatewayDebug();
    void ReadClientLog();
    void ReadMultiplatformPhone();
    void ReadExpressway();
    void ReadProxyEventLog();
    void ReadConferencing();
    void ReadProxyTrace();
    void ReadCallManager();
    std::optional<size_t> ReadStartLine();
    void SettleAddresses(std::optional<size_t> startIndex);
};

void SipBlockParser::Run(std::string_view text, SipBlockLayout layout) {
    msg.msgType = kMsgTypeSip;
    Prepare(text, layout);
    ReadLogHeader();
    SettleAddresses(ReadStartLine());
    msg.KeepText(out, capturePayload ? captureHeader : nullptr, bodyBegin);
}

void SipBlockParser::Prepare(std::string_view text, SipBlockLayout layout) {
    capturePayload = captureHeader && !traceElement;
    out.clear();
    if (capturePayload) {
        out.reserve(captureHeader->protocol.size() + captureHeader->srcIp.size() + captureHeader->dstIp.size() +
                    64 + text.size() + kTail);
        SIPMessage::AppendPacketLine(out, captureHeader->protocol, captureHeader->srcIp, captureHeader->srcPort,
                                     captureHeader->dstIp, captureHeader->dstPort);
        bodyBegin = out.size();
    }
    if (layout == SipBlockLayout::kCallManagerLines) NormaliseCrEndedLinesInto(text, out, kTail);
    else FoldCrPairsAndNormaliseInto(text, out, kTail);
    norm = std::string_view(out.data() + bodyBegin, out.size() - bodyBegin);
    msg.deviceTag.clear();

    // The layout decides whether the lines are read trimmed: all but two
    // layouts trim every line, so those have them trimmed as they are split.
    // (A block's markers are found in the text, not in its lines.)
    kind = traceElement                        ? BlockKind::GatewayEvent
           : captureHeader                     ? BlockKind::Capture
           : layout == SipBlockLayout::kDetect ? KindFromMarkers(norm)
                                               : KindOfLayout(layout);
    trimmedAtSplit = kind != BlockKind::Expressway && kind != BlockKind::ProxyEventLog;
    SplitIndentedLines(norm, lines, indent, trimmedAtSplit);
    count = lines.size();
}

void SipBlockParser::TrimAll() {
    linesTrimmed = true;
    if (!trimmedAtSplit)
        for (auto& l : lines) l = Trim(l);
}

void SipBlockParser::DetachLines() {
    // Layouts whose text is rebuilt from its lines: the lines move to a
    // scratch copy first, as the text is about to be overwritten.
    static thread_local std::string rebuildScratch;
    rebuildScratch.assign(norm);
    const char* oldBase = norm.data();
    for (auto& l : lines) l = std::string_view(rebuildScratch.data() + (l.data() - oldBase), l.size());
    norm = rebuildScratch;
}

void SipBlockParser::ReadLogHeader() {
    if (traceElement) {
        if (count > 0) {
            TrimAll();
            msg.direction_ = traceElement->is_sent != 0 ? SIPMessage::kDirOut : SIPMessage::kDirIn;
        }
        msg.SetIosEventTimestamp(traceElement->timestamp);
        return;
    }
    if (captureHeader) {
        msg.SetPcapTimestamp(captureHeader->timestamp, captureHeader->timestamp_usec);
        msg.nodeId = captureHeader->srcIp;
        msg.ipAddress = captureHeader->dstIp;
        msg.direction_ = SIPMessage::kDirOut;
        if (count > 0) TrimAll();
        return;
    }
    switch (kind) {
        case BlockKind::GatewayDebug: msg.SetIosTimestamp(norm); break;
        case BlockKind::SoftClient: msg.SetCsfTimestamp(norm); break;
        case BlockKind::Phone:
        case BlockKind::MultiplatformPhone: msg.SetSynergyLiteTimestamp(norm); break;
        case BlockKind::Expressway: msg.SetVcsTimestamp(norm); break;
        case BlockKind::ProxyEventLog: msg.SetCuspLogTimestamp(norm); break;
        case BlockKind::Conferencing: msg.SetWebExTimestamp(norm); break;
        case BlockKind::ProxyTrace: msg.SetCuspTimestamp(norm); break;
        default:
            if (isSdl) msg.SetSdlTimestamp(norm, dateText, gmtOffsetSecs, useGlobalGmtOffset);
            else msg.SetTimestamp(norm);
            break;
    }
    switch (kind) {
        case BlockKind::GatewayDebug: ReadGatewayDebug(); break;
        case BlockKind::SoftClient:
        case BlockKind::Phone: ReadClientLog(); break;
        case BlockKind::MultiplatformPhone: ReadMultiplatformPhone(); break;
        case BlockKind::Expressway: ReadExpressway(); break;
        case BlockKind::ProxyEventLog: ReadProxyEventLog(); break;
        case BlockKind::Conferencing: ReadConferencing(); break;
        case BlockKind::ProxyTrace: ReadProxyTrace(); break;
        default: ReadCallManager(); break;
    }
}

void SipBlockParser::ReadGatewayDebug() {
    if (count > 0) TrimAll();
    if (count < 2) return;
    size_t taken = 1;
    auto dirFrom = [&](std::string_view l) {
        if (Contains(l, "Received")) msg.direction_ = SIPMessage::kDirIn;
        else if (Contains(l, "Sent")) msg.direction_ = SIPMessage::kDirOut;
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
    if (!kAddr.Search(lines[taken], m)) return;
    if (m.Group(1) == "Received") {
        msg.ipAddress = BareHost(m.Group(3));
        msg.nodeId = BareHost(m.Group(4));
    } else {
        msg.ipAddress = BareHost(m.Group(4));
        msg.nodeId = BareHost(m.Group(3));
    }
    headerAddress = true;
    qv::DecoderLog::Write("Setting ipAddress to " + msg.ipAddress + " and remoteIpAddr to " + msg.nodeId);
}

void SipBlockParser::ReadClientLog() {
    if (count > 0) TrimAll();
    if (count < 2) return;
    DetachLines();
    std::string_view& first = lines[0];
    // The log's own prefix goes only when its marker is there.
    if (auto p = Find(first, "sipio-recv")) {
        msg.direction_ = SIPMessage::kDirIn;
        first = Mid(first, *p + 15);
    } else if (auto q = Find(first, "sipio-sent")) {
        msg.direction_ = SIPMessage::kDirOut;
        first = Mid(first, *q + 15);
    }
    indent[0] = LeadingBlanks(first);
    linesTrimmed = false;  // the text is rebuilt from the lines
    if (kind == BlockKind::SoftClient) {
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
        return;
    }
    first = StripCaretM(first);
    out.assign(first);
    out += kLineEnd;
    for (size_t i = 1; i < count; ++i) {
        lines[i] = StripCaretM(lines[i]);
        if (i + 1 == count && lines[i].empty()) break;  // the block's closing line end
        out += lines[i];
        out += kLineEnd;
    }
}

void SipBlockParser::ReadMultiplatformPhone() {
    if (count > 0) TrimAll();
    if (count < 2) return;
    DetachLines();
    std::string_view work = lines[0];
    if (auto p = Find(work, "voice- <===== Recv")) {
        msg.direction_ = SIPMessage::kDirIn;
        work = Mid(work, *p + 15);
    } else if (auto q = Find(work, "voice- =====> Send")) {
        msg.direction_ = SIPMessage::kDirOut;
        work = Mid(work, *q + 15);
    }
    work = StripCaretM(work);
    static const Regex kPhoneHeader(R"re(\(T..\) \[(.*)\]:\d* SIP MSG::  (.*))re");
    RegexMatch m;
    if (kPhoneHeader.Search(work, m)) {
        work = m.Group(2);
        msg.nodeId = std::string(peerIp);
        msg.ipAddress = m.GroupStr(1);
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
}

void SipBlockParser::ReadExpressway() {
    static const Regex kSrcDst(R"re((Src|Dst)-ip="([0-9A-Fa-f:\.\[\]]*)" +(Src|Dst)-port="(\d*)")re");
    RegexMatch m;
    if (!kSrcDst.Search(norm, m)) return;
    msg.direction_ = m.Group(1) == "Src" ? SIPMessage::kDirIn : SIPMessage::kDirOut;
    msg.ipAddress = BareHost(m.Group(2));
    msg.SetPortNumber(m.Group(4));
}

void SipBlockParser::ReadProxyEventLog() {
    // Run line by line, so one long near-miss line cannot use up the match
    // budget of the whole block.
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
    if (!matched) return;
    TrimAll();
    if (count == 0) return;
    if (Contains(lines[0], " received at")) {
        msg.direction_ = SIPMessage::kDirIn;
        msg.nodeId = BareHost(m.Group(11));
        msg.ipAddress = BareHost(m.Group(14));
    } else if (Contains(lines[0], " sent at")) {
        msg.direction_ = SIPMessage::kDirOut;
        msg.nodeId = BareHost(m.Group(14));
        msg.ipAddress = BareHost(m.Group(11));
    }
}

void SipBlockParser::ReadConferencing() {
    if (count > 0) TrimAll();
    if (count == 0) return;
    std::string_view first = lines[0];
    std::optional<std::string> peer;
    if (Contains(first, "Receive")) {
        msg.direction_ = SIPMessage::kDirIn;
        peer = ConferencingPeer(lines, " <== ");
    } else if (Contains(first, "Send")) {
        msg.direction_ = SIPMessage::kDirOut;
        peer = ConferencingPeer(lines, " ==> ");
    } else if (Contains(first, "Transmitting to")) {
        msg.direction_ = SIPMessage::kDirOut;
        peer = ConferencingVPeer(lines, " ==> ");
    } else if (Contains(first, "incoming from")) {
        msg.direction_ = SIPMessage::kDirIn;
        peer = ConferencingVPeer(lines, " <== ");
    }
    if (peer) msg.ipAddress = *peer;
}

void SipBlockParser::ReadProxyTrace() {
    if (count > 0) TrimAll();
    if (count == 0) return;
    if (Contains(lines[0], "RX")) msg.direction_ = SIPMessage::kDirIn;
    else if (Contains(lines[0], "TX")) msg.direction_ = SIPMessage::kDirOut;
}

void SipBlockParser::ReadCallManager() {
    if (count > 0) TrimAll();
    if (count == 0) return;
    const bool udp = qv::sip::HasUdpWord(lines[0]);
    const qv::sip::CallManagerPeer peer = qv::sip::FindCallManagerPeer(lines[0], udp);
    if (peer.outcome == qv::sip::CallManagerPeer::kMatch) {
        msg.direction_ = peer.incoming ? SIPMessage::kDirIn : SIPMessage::kDirOut;
        msg.ipAddress = BareHost(peer.address);
        msg.SetPortNumber(peer.port);
        return;
    }
    if (peer.outcome == qv::sip::CallManagerPeer::kNoMatch) return;
    static const Regex kUdp(R"re((Incoming|Outgoing) SIP.*message .*(to|from) (.*):[[](\d*)[]])re");
    static const Regex kOther(R"re((Incoming|Outgoing) SIP.*message (to|from) (.*) on port (\d*))re");
    RegexMatch m;
    if ((udp ? kUdp : kOther).Search(lines[0], m)) {
        msg.direction_ = m.Group(1) == "Incoming" ? SIPMessage::kDirIn : SIPMessage::kDirOut;
        msg.ipAddress = BareHost(m.Group(3));
        msg.SetPortNumber(m.Group(4));
    }
}

std::optional<size_t> SipBlockParser::ReadStartLine() {
    const size_t bodyEnd = out.size();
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
        else if (clientMarker || phoneHeader || captureHeader) preset = 0;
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
            msg.messageName = start.name;
            msg.isRequest = start.isRequest;
        }
    }

    // The digest is made when first asked for, from the body as the text keeps it.
    msg.digestFromText_ = true;
    msg.SetDigestRange(bodyBegin, bodyEnd);
    msg.SetDigestStart(startIndex ? *startIndex : preset, startIndex ? start.offset : 0);
    msg.digestTrims_ = linesTrimmed;
    return startIndex;
}

void SipBlockParser::SettleAddresses(std::optional<size_t> startIndex) {
    auto byDirection = [&](std::string_view inReq, std::string_view inResp, std::string_view outReq,
                           std::string_view outResp, auto& field) {
        if (msg.direction_ == SIPMessage::kDirIn) field = msg.isRequest ? inReq : inResp;
        else if (msg.direction_ == SIPMessage::kDirOut) field = msg.isRequest ? outReq : outResp;
    };
    const bool typicalKind = kind == BlockKind::GatewayEvent || kind == BlockKind::GatewayDebug ||
                             kind == BlockKind::SoftClient || kind == BlockKind::Phone ||
                             kind == BlockKind::MultiplatformPhone;
    const bool addressRule = (typicalKind && !headerAddress) || kind == BlockKind::ProxyTrace ||
                             (kind == BlockKind::Conferencing && msg.ipAddress.empty());
    // Only the layouts that take addresses from the headers read every
    // header value now.
    const bool valuesNow = addressRule || kind == BlockKind::Conferencing || kind == BlockKind::Expressway;
    std::string toHost;
    SipHeaderReader::Read(msg, lines, indent, startIndex ? *startIndex + 1 : 0, false,
                          std::string_view(out.data() + bodyBegin, out.size() - bodyBegin),
                          valuesNow ? &toHost : nullptr, linesTrimmed);
    const std::string_view via = valuesNow ? msg.Values().viaHeaderIp.str() : std::string_view();
    if (addressRule) {
        if (peerIp.empty()) {
            byDirection(via, toHost, toHost, via, msg.ipAddress);
            byDirection(toHost, via, via, toHost, msg.nodeId);
        } else if (msg.direction_ == SIPMessage::kDirIn || msg.direction_ == SIPMessage::kDirOut) {
            msg.ipAddress = std::string(peerIp);
            byDirection({}, via, via, {}, msg.nodeId);
        }
        out += kLineEnd;
    } else if (kind == BlockKind::Conferencing) {
        byDirection(toHost, via, via, toHost, msg.nodeId);
        out += kLineEnd;
    } else if (kind == BlockKind::Expressway) {
        static const Regex kLocal(R"re(Local-ip="([0-9A-Fa-f:\.\[\]]*)\")re");
        RegexMatch m;
        if (kLocal.Search(norm, m) && !m.Group(1).empty()) msg.nodeId = BareHost(m.Group(1));
        else byDirection(toHost, via, via, toHost, msg.nodeId);
        out += kLineEnd;
    }
}

SIPMessage::SIPMessage(std::string_view text, const PcapHeaderData& captureHeader)
    : SIPMessage(text, {}, false, 0, nullptr, true, &captureHeader, {}, SipBlockLayout::kDetect) {}

SIPMessage::SIPMessage(std::string_view text, std::string_view dateText, bool isSdl, int64_t gmtOffsetSecs,
                       const IosTraceBufferElement* traceElement, bool useGlobalGmtOffset,
                       const PcapHeaderData* captureHeader, std::string_view peerIp, SipBlockLayout layout) {
    static thread_local std::string out;
    static thread_local std::vector<std::string_view> lines;
    static thread_local std::vector<size_t> indent;
    SipBlockParser parser{.msg = *this,
                          .dateText = dateText,
                          .isSdl = isSdl,
                          .gmtOffsetSecs = gmtOffsetSecs,
                          .traceElement = traceElement,
                          .useGlobalGmtOffset = useGlobalGmtOffset,
                          .captureHeader = captureHeader,
                          .peerIp = peerIp,
                          .out = out,
                          .lines = lines,
                          .indent = indent};
    parser.Run(text, layout);
}

}  // namespace qv::sip
