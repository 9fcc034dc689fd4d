#include "parsers/callmanager/SdlTraceReader.h"
#include "parsers/callmanager/SdlReading.h"
#include "parsers/callmanager/SdlScan.h"
#include "base/Clock.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/TraceFields.h"
#include "base/OrderedMap.h"
#include "cdr/CallList.h"
#include "correlation/AddressMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H245Address.h"
#include "decoders/h323/H245Message.h"
#include "correlation/H323Maps.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/callmanager/CallManagerRegistration.h"
#include "parsers/LineStream.h"
#include "parsers/callmanager/SdlLineList.h"
#include "text/Text.h"

using qv::LoadContext;
using qv::text::ForEachPair;
using qv::cm::CorrelationData;
using qv::cm::SdlLineList;
using qv::cm::SdlTraceLine;

namespace t = qv::text;

using qv::h323::H225ASNMessage;
using qv::h323::H225DumpMarks;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::sip::SipBlockLayout;

namespace qv::cm::sdl {

void SdlReading::ReadHeader(std::string_view first, bool setAlias) {
    const qv::cm::SdlHeaderInfo h =
        qv::cm::ReadSdlHeader(first, ctx.preferences.gmtHourOffset, ctx.preferences.gmtMinuteOffset);
    if (!h.usable) return;
    hostAddress = h.hostAddress;
    hostNodeId = hostAddress;
    dateText = h.dateText;
    gmtOffset = h.gmtOffset;
    useGlobal = h.useGlobal;
    cdrVersion = h.cdrVersion;
    if (setAlias) ctx.SetDeviceAlias(hostAddress, h.hostName);
}

void SdlReading::HandleLine(SdlTraceLine& line) {
    std::string_view kind;
    if (!line.TryField(2, kind)) return;
    // A trace pads the kind to nine places: that form is told by one compare.
    if (kind.size() == 9) {
        if (std::memcmp(kind.data(), "AppInfo  ", 9) == 0) return HandleAppInfo(line);
        if (std::memcmp(kind.data(), "SdlSig   ", 9) == 0) return ProcessSdlSignal(ctx, line, list);
    }
    if (TrimmedIs(kind, "AppInfo"))
        HandleAppInfo(line);
    else if (TrimmedIs(kind, "SdlSig"))
        ProcessSdlSignal(ctx, line, list);
}

// ---- dispatch -----------------------------------------------------------------

// The dispatch markers an entry holds, found in one pass over its bytes
// instead of one substring search per marker. Every marker begins with one of
// a few pairs of bytes (one that begins with a pair every entry holds, with
// its second and third); only at those pairs are the markers compared. Markers
// that only qualify another ("EBUG", "INFO", "waitTransportAddress" away
// from its usual place) are searched for later, and only when the marker they
// qualify is there.
struct EntryMarkers {
    // Whether any marker is there: most entries hold none. Every flag is
    // asked at once, in two words: a qualifying word is only noted together
    // with the marker it qualifies, so it changes no answer.
    bool Any() const {
        static_assert(sizeof(EntryMarkers) >= 8 && sizeof(EntryMarkers) <= 16, "two words hold every flag");
        uint64_t lo, hi;
        std::memcpy(&lo, this, 8);
        std::memcpy(&hi, reinterpret_cast<const char*>(this) + sizeof(EntryMarkers) - 8, 8);
        return (lo | hi) != 0;
    }
    bool sip = false;          // "ing SIP UDP message" or "ing SIP TCP message"
    bool cdr = false;          // "EnvProcessCdr::outputCdrData"
    bool isdn = false;         // "|IsdnMsgData"
    bool keepAlive = false;    // "InboundStim - KeepAliveMessage"
    bool stationD = false;     // "StationD: "
    bool stationInit = false;  // "StationInit:"
    // "SIPStationD: " and "SIPStationInit:", which make the two above a SIP
    // station's entry: they begin with the SIP marker's pair, so the same
    // pass notes them, where a search of their own read the entry again.
    bool sipStationD = false;
    bool sipStationInit = false;
    bool mgcp = false;         // "MGCPHandler received msg" or "MGCPHandler send msg"
    bool mgcpBh = false;       // "MGCPBhHandler - "
    bool h245Client = false;   // "(H245Client session) "
    bool h245If = false;       // "H245Interface-"
    // "waitTransportAddress", which makes an "H245Interface-" entry a
    // transport's: noted where it mostly stands, right after the interface's
    // "(<digits>)::". Unset, the entry may still hold it elsewhere.
    bool h245IfWait = false;
    bool h245Asn = false;      // "H245ASN - TtPid"
};


// Compares the markers that begin at s[i] (a pair's first byte); true when the
// scan may stop because the SIP marker was found and `stopAtSip` is set.
// (TooShortForMarkers counts on every marker being ten bytes or longer.)
inline bool MarkersAt(std::string_view s, size_t i, bool stopAtSip, EntryMarkers& k) {
    switch (s[i]) {
        case 'S':
            if (At(s, i, "SIP UDP message") || At(s, i, "SIP TCP message")) {
                if (i >= 4 && std::memcmp(s.data() + i - 4, "ing ", 4) == 0) {
                    k.sip = true;
                    if (stopAtSip) return true;
                }
            } else if (At(s, i, "StationD: ")) {
                k.stationD = true;
            } else if (At(s, i, "StationInit:")) {
                k.stationInit = true;
            } else if (At(s, i, "SIPStationD: ")) {
                k.sipStationD = true;
            } else if (At(s, i, "SIPStationInit:")) {
                k.sipStationInit = true;
            }
            break;
        case 'E':
            if (At(s, i, "EnvProcessCdr::outputCdrData")) k.cdr = true;
            break;
        case '|':
            if (At(s, i, "|IsdnMsgData")) k.isdn = true;
            break;
        case 'n':  // "In" begins "AppInfo" in every entry: this marker is found by its "nb"
            if (i >= 1 && At(s, i - 1, "InboundStim - KeepAliveMessage")) k.keepAlive = true;
            break;
        case 'M':
            if (At(s, i, "MGCPHandler ")) {
                if (At(s, i + 12, "received msg") || At(s, i + 12, "send msg")) k.mgcp = true;
            } else if (At(s, i, "MGCPBhHandler - ")) {
                k.mgcpBh = true;
            }
            break;
        case '(':
            if (At(s, i, "(H245Client session) ")) k.h245Client = true;
            break;
        case 'H':
            if (At(s, i, "H245Interface-")) {
                k.h245If = true;
                size_t p = i + 14;
                if (p < s.size() && s[p] == '(') {
                    for (++p; p < s.size() && t::IsDigit(s[p]);) ++p;
                    if (At(s, p, ")::waitTransportAddress")) k.h245IfWait = true;
                }
            } else if (At(s, i, "H245ASN - TtPid")) k.h245Asn = true;
            break;
        default:
            break;
    }
    return false;
}

// Scans one span; true when it may stop because the SIP marker was found and
// `stopAtSip` says nothing else matters then.
bool ScanMarkers(std::string_view s, bool stopAtSip, EntryMarkers& k) {
    return ForEachPair<Pair('S', 'I'), Pair('S', 't'), Pair('E', 'n'), Pair('|', 'I'), Pair('n', 'b'),
                       Pair('M', 'G'), Pair('(', 'H'), Pair('H', '2')>(
        s, [&](size_t i) { return MarkersAt(s, i, stopAtSip, k); });
}

// Whether `s` is a text that begins "NNNNNNNN.SSS |hh:mm:ss.mmm |AppInfo  |"
// and is too short to hold a marker after that, so holds none at all. No
// marker begins with a digit, a point, a blank or a colon, none holds a bar
// but "|IsdnMsgData" at its start (and no bar of the head is followed by an
// "I"), and "AppInfo  " is shorter than any: none begins in the head. One
// begins after it only with ten bytes more (twelve at the head's last bar).
// Short entries (a dump's braces, a line of a value) are many: this costs
// less than the scan.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool TooShortForMarkers(std::string_view s) {
    constexpr size_t kHead = 38;
    if (s.size() < kHead || s.size() >= kHead + 10) return false;
#if defined(__SSE2__)
    // Each byte of the head lies between its lowest and highest allowed value.
    static constexpr char kLo[] = "00000000.000 |00:00:00.000 |AppInfo  |";
    static constexpr char kHi[] = "99999999.999 |99:99:99.999 |AppInfo  |";
    static_assert(sizeof kLo == kHead + 1 && sizeof kHi == kHead + 1);
    auto fits = [&](size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLo + at));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHi + at));
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(x, lo), x), _mm_cmpeq_epi8(_mm_min_epu8(x, hi), x));
    };
    return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(fits(0), fits(16)), fits(kHead - 16))) == 0xFFFF;
#else
    return false;
#endif
}

void SdlReading::HandleAppInfo(SdlTraceLine& line) {
    if (line.NumTraceLines() == 0) return;  // taken over whole by an earlier SIP dump
    EntryMarkers k;
    line.ForEachTraceSpan([&](std::string_view span) {
        return TooShortForMarkers(span) || !ScanMarkers(span, read.SIP, k);
    });
    if (k.Any()) DispatchAppInfo(line, k);
}

// Whether the entry holds "EBUG" or "INFO" (a station's debug line, no
// message of its own): both words in one pass over the entry.
bool HasLogLevelWord(const SdlTraceLine& line) {
    bool found = false;
    line.ForEachTraceSpan([&](std::string_view s) {
        found = ForEachPair<Pair('E', 'B'), Pair('I', 'N')>(
            s, [&](size_t i) { return At(s, i, s[i] == 'E' ? std::string_view("EBUG") : std::string_view("INFO")); });
        return !found;
    });
    return found;
}

#if defined(__GNUC__)
[[gnu::noinline]]
#endif
void SdlReading::DispatchAppInfo(SdlTraceLine& line, const EntryMarkers& k) {
    auto has = [&](std::string_view m) { return line.EntryContains(m); };
    entry.clear();

    // The tests in their order; the first that holds takes the entry.
    if (read.SIP && k.sip) {
        HandleSip(line);
    } else if (k.cdr) {
        line.AppendEntryText(entry);
        HandleCdr();
    } else if (read.q931 && k.isdn) {
        line.AppendEntryText(entry);
        HandleQ931(line);
    } else if (read.sccp && (k.keepAlive || (k.stationD && !k.sipStationD && !HasLogLevelWord(line)) ||
                             (k.stationInit && !k.sipStationInit))) {
        line.AppendEntryText(entry);
        HandleSccp(line);
    } else if (read.MGCP && k.mgcp) {
        line.AppendEntryText(entry);
        HandleMgcp(line);
    } else if (read.MGCPBH && k.mgcpBh) {
        line.AppendEntryText(entry);
        HandleMgcpBackhaul(line);
    } else if (k.h245Client || (k.h245If && (k.h245IfWait || has("waitTransportAddress")))) {
        line.AppendEntryText(entry);
        HandleH245Transport();
    } else if (read.H245 && k.h245Asn) {
        line.AppendEntryText(entry);
        HandleH245Dump(line);
    }
}

// ---- SIP ------------------------------------------------------------------------

void SdlReading::HandleSip(SdlTraceLine& line) {
    // A message the call manager split goes on in the entries that follow,
    // each marked " ...contd ..." in field 3; all of them belong to this dump.
    SdlTraceLine* next = list.PeekTraceLineAfter(line);
    std::string_view lines;
    qv::MessageRef<SIPMessage> msg;
    if (!(next && next->FieldIs(3, " ...contd ...")) && line.JoinedElements(lines)) {
        // The usual dump, one entry whose lines lie together in the trace:
        // the message reads them there, with no entry text made first.
        msg = qv::MakeMessage<SIPMessage>(lines, dateText, true, gmtOffset, nullptr, useGlobal, nullptr,
                                          std::string_view(), SipBlockLayout::kCallManagerLines);
    } else {
        line.AppendEntryText(entry);
        for (; next && next->FieldIs(3, " ...contd ..."); next = list.PeekTraceLineAfter(*next)) {
            while (!entry.empty() && t::IsSpace(entry.back())) entry.pop_back();
            entry += '\r';
            next->RemoveFirstTraceLine();
            next->AppendEntryText(entry);
        }
        msg = qv::MakeMessage<SIPMessage>(entry, dateText, true, gmtOffset, nullptr, useGlobal, nullptr,
                                          std::string_view(), SipBlockLayout::kCallManager);
    }
    qv::cm::AddSipMessage(ctx, msg, source, Origin(line.fileLineNum, list.GetCorrelationData(line.lineNum)));
}

// ---- CDR ------------------------------------------------------------------------

void SdlReading::HandleCdr() { qv::cm::AddCdrLine(ctx, entry, dateText, true, cdrVersion); }

// ---- SCCP -----------------------------------------------------------------------

void SdlReading::HandleSccp(SdlTraceLine& line) {
    // Without correlation data the message names its own address and device
    // (from its text), never those of an earlier entry.
    const std::optional<CorrelationData> corr = list.GetCorrelationData(line.lineNum);
    std::string_view ip = corr ? corr->correlationIpAddr : std::string_view();
    std::string_view device = corr ? corr->correlationDevice : std::string_view();
    auto msg = qv::MakeMessage<SkinnyMessage>(entry, dateText, true, ip, device, gmtOffset, useGlobal);
    qv::cm::AddSkinnyMessage(ctx, msg, source, Origin(line.fileLineNum, corr));
}

// ---- MGCP and backhaul ------------------------------------------------------------

void SdlReading::HandleMgcp(SdlTraceLine& line) {
    auto msg = qv::MakeMessage<MGCPMessage>(entry, dateText, true, gmtOffset, useGlobal);
    qv::cm::AddMgcpMessage(ctx, msg, source, Origin(line.fileLineNum));
}

namespace {

bool IsLowerHexDigit(char c) { return t::IsDigit(c) || (c >= 'a' && c <= 'f'); }

// The first "IpAddr=([a-f0-9]+) IpPort=2427" of a line: its digits, empty
// without one. The digits run as far as they go, so each place of the key
// has one reading.
std::string_view BackhaulHexAddress(std::string_view s) {
    static constexpr std::string_view kKey = "IpAddr=", kPort = " IpPort=2427";
    for (size_t p = s.find(kKey); p != std::string_view::npos; p = s.find(kKey, p + 1)) {
        const size_t b = p + kKey.size();
        size_t e = b;
        while (e < s.size() && IsLowerHexDigit(s[e])) ++e;
        if (e > b && s.substr(e).starts_with(kPort)) return s.substr(b, e - b);
    }
    return {};
}

// The first "MGCPBhHandler (\d*\.\d*\.\d*\.\d*) - TCP msg available from Device"
// of a line: its address (never empty: it holds its points), empty without
// one. No digit run can give back a point, so each place of the key has one
// reading.
// The end of four digit runs of at least `minDigits` digits each, joined by
// points, from `at`; npos when the text there is not such an address.
size_t DottedQuadEnd(std::string_view s, size_t at, size_t minDigits) {
    size_t e = at;
    for (int part = 0; part < 4; ++part) {
        const size_t from = e;
        while (e < s.size() && t::IsDigit(s[e])) ++e;
        if (e - from < minDigits) return std::string_view::npos;
        if (part < 3) {
            if (e >= s.size() || s[e] != '.') return std::string_view::npos;
            ++e;
        }
    }
    return e;
}

std::string_view BackhaulDottedAddress(std::string_view s) {
    static constexpr std::string_view kKey = "MGCPBhHandler ", kTail = " - TCP msg available from Device";
    for (size_t p = s.find(kKey); p != std::string_view::npos; p = s.find(kKey, p + 1)) {
        const size_t b = p + kKey.size();
        const size_t e = DottedQuadEnd(s, b, 0);
        if (e != std::string_view::npos && s.substr(e).starts_with(kTail)) return s.substr(b, e - b);
    }
    return {};
}

}  // namespace

void SdlReading::HandleMgcpBackhaul(SdlTraceLine& line) {
    // Views into the trace text, which outlives this handler.
    std::string_view dotted, hex;
    const int64_t n = line.lineNum;
    list.SavePosition();
    list.SetPositionToSdlLineNum(n);
    for (SdlTraceLine* w = list.GetCurrentTraceLine(); w && w->lineNum == n; w = list.GetNextTraceLine()) {
        // Neither address crosses a line end: each entry's first one is the
        // first one of its lines, and a later entry's replaces it.
        bool hexHere = false, dottedHere = false;
        ForEachTraceLine(*w, [&](std::string_view e) {
            if (!hexHere) {
                if (const std::string_view a = BackhaulHexAddress(e); !a.empty()) {
                    hex = a;
                    hexHere = true;
                }
            }
            if (!dottedHere) {
                if (const std::string_view a = BackhaulDottedAddress(e); !a.empty()) {
                    dotted = a;
                    dottedHere = true;
                }
            }
        });
    }
    list.ReturnToSavedPosition();
    const std::string address =
        !dotted.empty() ? std::string(dotted) : (!hex.empty() ? qv::cm::intelToDecimal(hex) : std::string());
    auto msg = qv::MakeMessage<MGCPBackhaulMessage>(entry, address, dateText, true, gmtOffset, useGlobal);
    qv::cm::AddMgcpBackhaulMessage(ctx, msg, source, Origin(line.fileLineNum));
}

// ---- H.245 --------------------------------------------------------------------------

namespace {

size_t DigitRun(std::string_view s, size_t at) {
    size_t e = at;
    while (e < s.size() && t::IsDigit(s[e])) ++e;
    return e - at;
}

// The number of the first "H245Interface-(<digits>)::" of an entry, empty
// without one. A digit run is followed by a non-digit in the key, so each
// place of the key has at most one reading.
std::string_view H245InterfacePid(std::string_view s) {
    static constexpr std::string_view kKey = "H245Interface-(";
    for (size_t p = s.find(kKey); p != std::string_view::npos; p = s.find(kKey, p + 1)) {
        const size_t b = p + kKey.size();
        const size_t n = DigitRun(s, b);
        if (n > 0 && s.substr(b + n).starts_with(")::")) return s.substr(b, n);
    }
    return {};
}

// The first "ip = (<d>.<d>.<d>.<d>), port = <d>, " of an entry (each <d> one
// or more digits): its address and port; false without one.
bool H245InterfaceAddress(std::string_view s, std::string_view& ip, std::string_view& port) {
    static constexpr std::string_view kKey = "ip = (", kPort = "), port = ";
    for (size_t p = s.find(kKey); p != std::string_view::npos; p = s.find(kKey, p + 1)) {
        const size_t b = p + kKey.size();
        const size_t e = DottedQuadEnd(s, b, 1);
        if (e == std::string_view::npos || !s.substr(e).starts_with(kPort)) continue;
        const size_t pb = e + kPort.size();
        const size_t pn = DigitRun(s, pb);
        if (pn == 0 || !s.substr(pb + pn).starts_with(", ")) continue;
        ip = s.substr(b, e - b);
        port = s.substr(pb, pn);
        return true;
    }
    return false;
}

}  // namespace

void SdlReading::HandleH245Transport() {
    const std::string_view pid = H245InterfacePid(entry);
    if (pid.empty()) return;
    std::string_view ip, port;
    if (!H245InterfaceAddress(entry, ip, port)) return;
    qv::cm::RecordH245Transport(ctx, pid, ip, port);
}

void SdlReading::HandleH245Dump(SdlTraceLine& line) {
    const int64_t n = line.lineNum;
    const int64_t lineNumber = line.fileLineNum;
    collected.clear();
    timePrefix.clear();
    int64_t depth = 0;
    bool braceSeen = false;
    // The cursor stands on `line`: the dump runs over it and the entries of the
    // same number after it until its braces close.
    SdlTraceLine* w = &line;
    SdlTraceLine* lastTaken = nullptr;
    while (w && w->lineNum == n && (!braceSeen || depth > 0)) {
        ForEachTraceLineBraces(*w, [&](std::string_view, unsigned braces) {
            if (braces & 1) {
                ++depth;
                braceSeen = true;
            }
            if (braces & 2) --depth;
        });
        scratch.clear();
        w->AppendEntryText(scratch);
        std::string_view text = scratch;
        if (const size_t after = AfterAppInfoCut(text); after != std::string_view::npos) {
            if (collected.empty()) timePrefix.assign(t::Left(text, after - kAppInfoCut.size() + 1));
            text = t::Mid(text, after);
        }
        collected += text;
        lastTaken = w;
        w = list.GetNextTraceLine();
    }
    // Leave the cursor on the last entry taken, so the frame goes on with the
    // first entry not taken; past the end it stays at none and the walk ends.
    if (w && lastTaken) list.GetPreviousTraceLine();
    auto msg = qv::MakeMessage<H245Message>(collected, timePrefix, dateText, true, gmtOffset, useGlobal);
    qv::cm::AddH245Message(ctx, msg, source, Origin(lineNumber));
}

// ---- Q.931 with its H.225 dumps ---------------------------------------------------------

// What an entry of a Q.931 record may hold, found in one pass over its bytes
// (as EntryMarkers) instead of one substring search per marker.
struct RecordMarkers {
    bool in = false;       // "In  Message -- "
    bool out = false;      // "Out Message -- "
    bool gateway = false;  // "MMan_Id"
    bool value = false;    // "value H323"
    bool assign = false;   // "::=", which makes a "value H323" entry a dump's head
    // "H225" in any case: asked only of a direction entry, but found in the
    // same pass, where a search of its own read the entry again.
    bool h225 = false;
};

inline void RecordMarkerAt(std::string_view s, size_t i, RecordMarkers& k) {
    switch (s[i]) {
        case 'n':  // "In" begins "AppInfo" in every entry: this marker is found by its "n "
            if (i >= 1 && At(s, i - 1, "In  Message -- ")) k.in = true;
            break;
        case 'O':
            if (At(s, i, "Out Message -- ")) k.out = true;
            break;
        case 'M':
            if (At(s, i, "MMan_Id")) k.gateway = true;
            break;
        case 'v':
            if (At(s, i, "value H323")) k.value = true;
            break;
        case ':':  // the pair's second ":" stands at i + 1
            if (s.size() - i >= 3 && s[i + 2] == '=') k.assign = true;
            break;
        case 'H':
        case 'h':  // the pair's "2" stands at i + 1
            if (s.size() - i >= 4 && s[i + 2] == '2' && s[i + 3] == '5') k.h225 = true;
            break;
        default:
            break;
    }
}

// Asked of every entry of a record: kept in line there.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void ScanRecordMarkers(std::string_view s, RecordMarkers& k) {
    ForEachPair<Pair('n', ' '), Pair('O', 'u'), Pair('M', 'M'), Pair('v', 'a'), Pair('H', '2'), Pair('h', '2'),
                Pair(':', ':')>(
        s, [&](size_t i) {
            RecordMarkerAt(s, i, k);
            return false;
        });
}

// The marks of an H.225 dump, in one pass over its bytes: each begins with
// one of a few pairs ("h3" of the body name and "no" of the non-standard
// identifier in any case, "co" and "h2" exactly), and only there are they
// compared.
// t::IStartsWith(s.substr(i), word) for a word written in lower case: a
// letter of the word is met by a byte that is it with its case bit set, any
// other byte only by itself.
template <size_t N>
inline bool IWordAt(std::string_view s, size_t i, const char (&word)[N]) {
    constexpr size_t n = N - 1;
    if (s.size() - i < n) return false;
    const char* d = s.data() + i;
    for (size_t k = 0; k < n; ++k) {
        const char w = word[k];
        const char c = (w >= 'a' && w <= 'z') ? char(d[k] | 0x20) : d[k];
        if (c != w) return false;
    }
    return true;
}

H225DumpMarks ScanDumpMarks(std::string_view s) {
    static constexpr std::string_view kConference = "conferenceID '", kH245 = "h245Address ipAddress :";
    H225DumpMarks k;
    ForEachPair<Pair('h', '3'), Pair('H', '3'), Pair('n', 'o'), Pair('N', 'o'), Pair('n', 'O'), Pair('N', 'O'),
                Pair('c', 'o'), Pair('h', '2')>(s, [&](size_t i) {
        switch (s[i + 1]) {
            case '3':
                if (k.body == H225DumpMarks::kNone && IWordAt(s, i, "h323-message-body")) k.body = i;
                break;
            case 'o':
                if (s[i] == 'c') {
                    if (k.conferenceId == H225DumpMarks::kNone && At(s, i, kConference)) k.conferenceId = i;
                    break;
                }
                [[fallthrough]];
            case 'O':
                if (!k.nonStandard && IWordAt(s, i, "nonstandardidentifier h221nonstandard")) k.nonStandard = true;
                break;
            case '2':
                if (k.h245Address == H225DumpMarks::kNone && At(s, i, kH245)) k.h245Address = i;
                break;
            default:
                break;
        }
        return false;
    });
    return k;
}

void SdlReading::HandleQ931(SdlTraceLine& line) {
    // The entry text is not read again before the next entry clears it.
    ctx.q931.isdnData.swap(entry);
    const int64_t record = line.lineNum;
    // The message starts at its record's direction line; a record without one
    // points at its own frame line, never at a line of another record.
    int64_t messageLine = line.fileLineNum;
    dumps.clear();
    dumpMarks.clear();

    list.SavePosition();
    list.SetPositionToSdlLineNum(record);
    SdlTraceLine* w = list.GetCurrentTraceLine();
    // The markers hold no line end, so they are looked for in the entry's own
    // lines; its joined text is only made for an entry that has one.
    auto text = [&]() -> std::string_view {
        scratch.clear();
        w->AppendEntryText(scratch);
        return scratch;
    };
    while (w && w->lineNum == record) {
        RecordMarkers k;
        w->ForEachTraceSpan([&](std::string_view span) {
            // A line number's digits, point, blank and bar begin no marker.
            int64_t number;
            int32_t subNumber;
            if (SdlTraceLine::ReadNumberPrefix(span, number, subNumber)) span.remove_prefix(14);
            ScanRecordMarkers(span, k);
            return true;
        });
        if (k.in || k.out) {
            qv::cm::ApplyIsdnDirection(ctx, k.in, k.h225);
            reach.ownDirection = true;
            messageLine = w->fileLineNum;
        } else if (k.gateway) {
            // The address runs from the key to the next blank or line end:
            // the next trace line is no part of it. No line holding the key
            // gives no address.
            std::string_view address;
            bool found = false;
            ForEachTraceLine(*w, [&](std::string_view e) {
                if (found) return;
                // Its "Ip" pairs, not every capital I of the line, are where the key may begin.
                size_t p = std::string_view::npos;
                ForEachPair<Pair('I', 'p')>(e, [&](size_t i) {
                    if (!At(e, i, "IpAddr=")) return false;
                    p = i;
                    return true;
                });
                if (p != std::string_view::npos) {
                    size_t end = p + 7;
                    while (end < e.size() && e[end] != ' ' && e[end] != '\r') ++end;
                    address = t::Trim(e.substr(p + 7, end - p - 7));
                    found = true;
                }
            });
            ctx.q931.gatewayAddress.assign(address);
            reach.ownGateway = true;
        } else if (k.value && k.assign) {
            const std::string_view lt = text();
            // A view into `scratch`, which the dump's walk leaves alone.
            const std::string_view typeName = qv::cm::H225TypeNameView(lt);
            std::string& dump = collected;
            dump.clear();
            int64_t depth = 0;
            bool braceSeen = false;
            w = list.GetNextTraceLine();
            while (w && w->lineNum == record && (!braceSeen || depth > 0)) {
                // Each line goes straight into the dump; what stood before
                // the entry's first cut is taken back once the cut is seen.
                const size_t entryStart = dump.size();
                bool cut = false;
                auto take = [&](std::string_view e, unsigned braces) {
                    if (braces & 1) {
                        ++depth;
                        braceSeen = true;
                    }
                    if (braces & 2) --depth;
                    if (!cut) {
                        if (const size_t after = AfterAppInfoCut(e); after != std::string_view::npos) {
                            dump.resize(entryStart);
                            e.remove_prefix(after);
                            cut = true;
                        }
                    }
                    dump += e;
                    dump += '\r';
                };
                // A dump is mostly entries of one line each: such an entry
                // is taken whole, without the walk that cuts it into lines.
                std::string_view one;
                unsigned braces = 0;
                if (w->NumTraceLines() == 1 && OnlySpan(*w, one) && OneLineBraces(one, braces)) take(one, braces);
                else ForEachTraceLineBraces(*w, take);
                w = list.GetNextTraceLine();
            }
            if (!braceSeen) break;  // the record ended before the value began
            w = list.GetPreviousTraceLine();
            const H225DumpMarks marks = ScanDumpMarks(dump);
            auto h225 = qv::MakeMessage<H225ASNMessage>(dump, std::string_view(), typeName, dateText, true, gmtOffset,
                                                         useGlobal, marks);
            if (qv::cm::AddH225AsnMessage(ctx, h225, source, Origin(messageLine))) {
                dumps.push_back(h225);
                dumpMarks.push_back(marks);
            }
        }
        w = list.GetNextTraceLine();
    }

    reach.tookDirection = reach.tookDirection || !reach.ownDirection;
    reach.tookGateway = reach.tookGateway || !reach.ownGateway;
    reach.ownFrame = true;
    auto msg = qv::MakeMessage<Q931Message>(ctx.q931.isdnData, ctx.q931.inbound, ctx.q931.protocol,
                                            GatewayDotted(ctx.q931.gatewayAddress), dateText, true, gmtOffset,
                                            useGlobal);
    if (dumps.size() == 1) {
        // The usual record: the data is the one dump, whose marks were noted.
        msg->AddUuieData(dumps[0]->msgText, dumpMarks[0].conferenceId);
        H245TransportIpPort a = qv::h323::ExtractH245AddressAt(msg->GetUuieData(), dumpMarks[0].h245Address);
        if (!a.ipAddr.empty() && !a.port.empty()) ctx.h245Transports->AssignH225MessageToIpPort(a.ipAddr, a.port, msg);
    } else if (!dumps.empty()) {
        // Inbound dumps are attached in record order, outbound ones in reverse.
        if (ctx.q931.inbound) {
            for (auto& d : dumps) msg->AddUuieData(d->msgText);
        } else {
            for (auto it = dumps.rbegin(); it != dumps.rend(); ++it) msg->AddUuieData((*it)->msgText);
        }
        // Data without the address mark gives no address.
        H245TransportIpPort a = qv::h323::ExtractH245Address(msg->GetUuieData());
        if (!a.ipAddr.empty() && !a.port.empty()) ctx.h245Transports->AssignH225MessageToIpPort(a.ipAddr, a.port, msg);
    }
    if (!msg->GetH225ConferenceId().empty())
        ctx.h225ConferenceIds->AssignCallRefToConfId(msg->H225ConferenceIdBox(), msg->GetCallRefValueNoMSB());
    qv::cm::AddQ931Message(ctx, msg, source, Origin(messageLine, list.GetCorrelationData(line.lineNum)));

    list.ReturnToSavedPosition();
    dumps.clear();  // the messages live on in the context; the frame's hold is let go
    dumpMarks.clear();
}

}  // namespace qv::cm::sdl

using qv::cm::sdl::TrimmedIs;

void qv::cm::ProcessSdlSignal(LoadContext& ctx, const SdlTraceLine& line, SdlLineList& list) {
    // Nearly every signal is some other one, told by its name's first
    // letters: the end of the long, padded name field is only looked for
    // when they match.
    constexpr std::string_view kName = "SIPSPISignal";
    std::string_view tail;
    if (!line.TryFieldTail(3, tail)) return;
    size_t b = 0;
    while (b < tail.size() && t::IsSpace(tail[b])) ++b;
    if (tail.size() - b < kName.size() || std::memcmp(tail.data() + b, kName.data(), kName.size()) != 0) return;
    std::string_view name;
    if (!line.TryField(3, name) || !TrimmedIs(name, "SIPSPISignal")) return;
    const std::optional<CorrelationData> corr = list.GetCorrelationData(line.lineNum);
    if (corr) ctx.SetDeviceAlias(corr->correlationIpAddr, corr->correlationDevice);
}
