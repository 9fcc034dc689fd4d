#include "parsers/callmanager/SdlTraceReader.h"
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

namespace t = qv::text;

namespace qv::cm {

bool IsSdlNumberedLine(std::string_view l) {
    int64_t number;
    int32_t subNumber;
    return SdlTraceLine::ReadNumberPrefix(l, number, subNumber);
}

SdlHeaderInfo ReadSdlHeader(std::string_view first, std::string_view gmtHour, std::string_view gmtMinute) {
    SdlHeaderInfo h;
    if (!t::Contains(first, " |FileHead |Date: ") && !t::Contains(first, "FileHead |UTC")) return h;
    const std::vector<std::string_view> fields = t::Split(first, '|');
    if (fields.size() < 4) return h;
    const std::vector<std::string_view> entries = t::Split(fields[3], ',');
    if (entries.size() < 7) return h;
    h.usable = true;

    // Key and value around the entry's first ":"; an entry without one is
    // kept under the empty key.
    qv::OrderedMap<std::string> header;
    for (std::string_view e : entries) {
        auto colon = t::FindChar(e, ':');
        std::string key = colon ? std::string(t::Trim(t::Left(e, *colon))) : std::string();
        header.Set(key, std::string(t::Trim(colon ? t::Mid(e, *colon + 1) : e)));
    }

    if (const std::string* host = header.Find("HostIPAddress")) {
        h.hostAddress = t::StartsWith(*host, "::ffff:") ? std::string(t::Mid(*host, 7)) : *host;
        if (const std::string* name = header.Find("HostName")) h.hostName = *name;
    }

    if (const std::string* utc = header.Find("UTC")) {
        h.gmtOffset = qv::trace::FindUtcOffsetSeconds(*utc);
        h.useGlobal = false;
    } else {
        h.gmtOffset = qv::trace::FindUtcOffsetSeconds(std::string(gmtHour) + ":" + std::string(gmtMinute));
    }

    const std::string* date = header.Find("Date");
    const std::string_view d = date ? std::string_view(*date) : std::string_view();
    h.dateText = std::string(t::Mid(d, 5)) + "/" + std::string(t::Left(d, 4));

    if (const std::string* version = header.Find("AppVersion")) {
        if (auto at = t::Find(*version, "CUCM Install=")) {
            std::string_view v = t::Mid(*version, *at + 13);
            if (auto blank = t::FindChar(v, ' ')) v = t::Left(v, *blank);
            // Major version, the point and the next character: "10.5.2..." -> "10.5".
            auto dot = t::FindChar(v, '.');
            h.cdrVersion = std::string(t::Left(v, dot ? *dot + 2 : 1));
        }
    } else {
        h.cdrVersion = "9.0";
    }
    return h;
}

}  // namespace qv::cm

namespace {

constexpr std::string_view kAppInfoCut = "|AppInfo  |";

// t::Trim(field) == word, without trimming the long blank padding of fields
// that are some other word.
// Asked of every line: the word's length is known where it is called, so the
// compare is a few instructions.
template <size_t N>
inline bool TrimmedIs(std::string_view field, const char (&word)[N]) {
    constexpr size_t n = N - 1;
    size_t b = 0;
    while (b < field.size() && t::IsSpace(field[b])) ++b;
    if (field.size() - b < n || std::memcmp(field.data() + b, word, n) != 0) return false;
    for (size_t i = b + n; i < field.size(); ++i)
        if (!t::IsSpace(field[i])) return false;
    return true;
}

// Calls f(element) for each element of the line's trace lines, in order,
// without building the list of them.
template <class F>
void ForEachTraceLine(const SdlTraceLine& line, F&& f) {
    line.ForEachTraceSpan([&](std::string_view span) {
        for (;;) {
            const void* lf = std::memchr(span.data(), '\n', span.size());
            if (!lf) {
                f(span);
                return true;
            }
            const size_t n = size_t(static_cast<const char*>(lf) - span.data());
            f(span.substr(0, n));
            span.remove_prefix(n + 1);
        }
    });
}

// ForEachTraceLine that also tells of each element whether it holds an
// opening brace (bit 1) and a closing one (bit 2): a dump's walk counts the
// braces of every line it takes, and one pass over the bytes finds the line
// ends and both braces together.
template <class F>
void ForEachTraceLineBraces(const SdlTraceLine& line, F&& f) {
    line.ForEachTraceSpan([&](std::string_view span) {
        const char* const d = span.data();
        const size_t n = span.size();
        size_t start = 0;  // where the element being read begins
        // Braces of the element so far: opening ones in the low sixteen
        // bits, closing ones above (only whether any is there matters).
        uint32_t held = 0;
        auto give = [&](size_t end) {
            f(std::string_view(d + start, end - start), (held & 0xFFFFu ? 1u : 0u) | (held >> 16 ? 2u : 0u));
            start = end + 1;
            held = 0;
        };
        size_t i = 0;
#if defined(__SSE2__)
        // Reads block b: its line ends into `lf`, its braces into `braces`.
        auto masks = [&](size_t b, uint32_t& lf, uint32_t& braces) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + b));
            lf = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
            braces = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('{')))) |
                     uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('}')))) << 16;
        };
        // Takes the line ends and braces of block b, whose places below
        // `first` were taken before.
        auto take = [&](size_t b, uint32_t first, uint32_t lf, uint32_t braces) {
            uint32_t from = 0x10001u << first;  // the element's first place, in both halves
            lf &= ~0u << first;
            for (; lf; lf &= lf - 1) {
                const uint32_t k = uint32_t(__builtin_ctz(lf));
                held |= braces & ((0x10001u << k) - from);
                give(b + k);
                from = 0x10001u << (k + 1);
            }
            // What stands from `from` to the block's end.
            held |= braces & ((from & 0xFFFFu) ? (0x10000u - (from & 0xFFFFu)) * 0x10001u : 0u);
        };
        uint32_t lf, braces;
        for (; i + 16 <= n; i += 16) {
            masks(i, lf, braces);
            if (lf == 0) {
                held |= braces;
                continue;
            }
            take(i, 0, lf, braces);
        }
        if (i < n && n >= 16) {
            // The rest in one block that ends with the text.
            const size_t b = n - 16;
            masks(b, lf, braces);
            take(b, uint32_t(i - b), lf, braces);
            i = n;
        }
#endif
        for (; i < n; ++i) {
            if (d[i] == '\n') give(i);
            else if (d[i] == '{') held |= 1;
            else if (d[i] == '}') held |= 0x10000u;
        }
        give(n);
        return true;
    });
}

// The one span of an entry's text into `out`; false when there are more.
inline bool OnlySpan(const SdlTraceLine& line, std::string_view& out) {
    size_t spans = 0;
    line.ForEachTraceSpan([&](std::string_view span) {
        out = span;
        return ++spans < 2;
    });
    return spans == 1;
}

// Whether `s` holds no line end; its braces then into `braces` as
// ForEachTraceLineBraces tells those of one element.
inline bool OneLineBraces(std::string_view s, unsigned& braces) {
    const char* const d = s.data();
    const size_t n = s.size();
    unsigned lf = 0, open = 0, close = 0;
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        // Only whether each byte is there matters: the last block may read
        // again bytes read before.
        auto block = [&](size_t b) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + b));
            lf |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
            open |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('{'))));
            close |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('}'))));
        };
        for (; i + 16 <= n; i += 16) block(i);
        if (i < n) block(n - 16);
        i = n;
    }
#endif
    for (; i < n; ++i) {
        lf |= d[i] == '\n';
        open |= d[i] == '{';
        close |= d[i] == '}';
    }
    braces = (open ? 1u : 0u) | (close ? 2u : 0u);
    return lf == 0;
}

// Where the text after a line's first "|AppInfo  |" begins; npos without one.
// A numbered line has it right after its time field, so that place is tried
// first: a cut there is the first one when no bar stands before it but the
// one after the line number, which no cut can begin.
size_t AfterAppInfoCut(std::string_view e) {
    // "NNNNNNNN.SSS |hh:mm:ss.mmm " comes first: the cut's own bar is byte 27.
    constexpr size_t kAt = 27;
    const char* d = e.data();
    if (e.size() >= kAt + kAppInfoCut.size() && d[13] == '|' &&
        std::memcmp(d + kAt, kAppInfoCut.data(), kAppInfoCut.size()) == 0) {
#if defined(__SSE2__)
        // Bars among bytes 0 .. 26 in two overlapping blocks (0 .. 15 and
        // 11 .. 26): the one at 13 must be the only one.
        const __m128i bar = _mm_set1_epi8('|');
        const unsigned lo = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), bar)));
        const unsigned hi = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 11)), bar)));
        if ((lo | (hi << 11)) == (1u << 13)) return kAt + kAppInfoCut.size();
#else
        // Bars among bytes 0 .. 23, eight at a time (the one at 13 put
        // aside), then 24 .. 26.
        char head[24];
        std::memcpy(head, d, sizeof head);
        head[13] = ' ';
        bool bar = d[24] == '|' || d[25] == '|' || d[26] == '|';
        for (size_t i = 0; i < sizeof head && !bar; i += 8) {
            uint64_t x;
            std::memcpy(&x, head + i, 8);
            x ^= 0x7C7C7C7C7C7C7C7CULL;  // a bar becomes a zero byte
            bar = ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
        }
        if (!bar) return kAt + kAppInfoCut.size();
#endif
    }
    const size_t p = e.find(kAppInfoCut);
    return p == std::string_view::npos ? p : p + kAppInfoCut.size();
}

// What one reading of a file keeps.
struct SdlReading {
    LoadContext& ctx;
    const messagesToRead& read;
    qv::cm::CmSource source;
    std::string hostAddress;
    qv::InternedString hostNodeId;  // hostAddress, as every message takes it
    std::string dateText;
    int64_t gmtOffset = 0;
    bool useGlobal = true;
    std::string cdrVersion;
    SdlLineList list;
    std::string entry;  // entry text of the current "AppInfo" line (buffer reused)
    std::string scratch;
    // Texts gathered over several entries (dump bodies, an H.245 dump's time
    // prefix) and a frame's H.225 dumps: reused from message to message, so
    // the walk allocates only what the messages keep.
    std::string collected;
    std::string timePrefix;
    std::vector<std::shared_ptr<H225ASNMessage>> dumps;
    std::vector<H225DumpMarks> dumpMarks;  // of each of `dumps`
    // The dotted forms of the gateway addresses frames carried lately: a
    // trace talks to a few gateways, and every frame names one of them again
    // (the two ends of a call each their own, so frames take turns).
    struct GatewayMemo {
        std::string hex, dotted;
        bool used = false;
    };
    std::array<GatewayMemo, 4> gateways;
    size_t nextGateway = 0;  // the slot a new address takes

    const std::string& GatewayDotted(std::string_view hex) {
        for (const GatewayMemo& g : gateways)
            if (g.used && g.hex == hex) return g.dotted;
        GatewayMemo& g = gateways[nextGateway];
        nextGateway = (nextGateway + 1) % gateways.size();
        g.hex.assign(hex);
        g.dotted = qv::cm::intelToDecimal(hex);
        g.used = true;
        return g.dotted;
    }

    SdlReading(LoadContext& c, const FileRef& file)
        : ctx(c), read(c.protocols), source(qv::cm::CmSource::Of(file)) {}

    qv::cm::CmOrigin Origin(int64_t lineNumber, const std::optional<CorrelationData>& corr = std::nullopt) const {
        qv::cm::CmOrigin o;
        o.lineNumber = lineNumber;
        o.nodeId = hostNodeId;
        if (corr) o.correlationTag = corr->correlationTag;
        return o;
    }

    void ReadHeader(std::string_view first);
    // One line of the walk: an "AppInfo" entry or an "SdlSig" signal.
    void HandleLine(SdlTraceLine& line);
    void HandleAppInfo(SdlTraceLine& line);
    // The handler an entry's markers choose, if any.
    void DispatchAppInfo(SdlTraceLine& line, const struct EntryMarkers& k);

    void HandleSip(SdlTraceLine& line);
    void HandleCdr();
    void HandleQ931(SdlTraceLine& line);
    void HandleSccp(SdlTraceLine& line);
    void HandleMgcp(SdlTraceLine& line);
    void HandleMgcpBackhaul(SdlTraceLine& line);
    void HandleH245Transport();
    void HandleH245Dump(SdlTraceLine& line);
};

void SdlReading::ReadHeader(std::string_view first) {
    const qv::cm::SdlHeaderInfo h =
        qv::cm::ReadSdlHeader(first, ctx.preferences.gmtHourOffset, ctx.preferences.gmtMinuteOffset);
    if (!h.usable) return;
    hostAddress = h.hostAddress;
    hostNodeId = hostAddress;
    dateText = h.dateText;
    gmtOffset = h.gmtOffset;
    useGlobal = h.useGlobal;
    cdrVersion = h.cdrVersion;
    ctx.SetDeviceAlias(hostAddress, h.hostName);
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

// A marker's first two bytes, for ForEachPair: the first in the low half.
constexpr uint16_t Pair(char a, char b) { return uint16_t(uint8_t(a) | (uint8_t(b) << 8)); }

// Calls `at(i)` for every i where s[i] and s[i + 1] are one of the `Pairs`,
// in order, until it returns true (then true). The markers an entry is
// searched for begin with few distinct pairs of bytes, while their single
// first bytes (bars, capitals) stand several times in every line: the pairs
// are found sixteen places at a time, and only there are the markers compared.
#if defined(__x86_64__) && defined(__GNUC__)
#define QV_PAIR_SCAN_AVX2 1

// Read once at start-up: asked before every scan, the answer is then one load.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

inline bool HaveAvx2() { return kHaveAvx2; }

// Nibble tables of up to eight pairs, one bit per pair: a byte's low-nibble
// entry and high-nibble entry share bit k exactly when the byte is pair k's
// byte, so two table lookups per byte say which pairs it may begin or end.
// (Both halves of a 32-byte register look up in their own 16 entries.)
struct PairNibbles {
    alignas(32) uint8_t firstLo[32] = {}, firstHi[32] = {}, secondLo[32] = {}, secondHi[32] = {};
};

template <uint16_t... Pairs>
constexpr PairNibbles MakePairNibbles() {
    static_assert(sizeof...(Pairs) <= 8, "one bit per pair");
    PairNibbles t;
    const uint16_t pairs[] = {Pairs...};
    for (size_t k = 0; k < sizeof...(Pairs); ++k) {
        const auto bit = uint8_t(1u << k);
        const auto a = uint8_t(pairs[k] & 0xFF), b = uint8_t(pairs[k] >> 8);
        for (size_t half : {size_t(0), size_t(16)}) {
            t.firstLo[half + (a & 0xF)] |= bit;
            t.firstHi[half + (a >> 4)] |= bit;
            t.secondLo[half + (b & 0xF)] |= bit;
            t.secondHi[half + (b >> 4)] |= bit;
        }
    }
    return t;
}

template <uint16_t... Pairs>
constexpr PairNibbles kPairNibbles = MakePairNibbles<Pairs...>();

// ForEachPair for texts of 33 bytes or more, thirty-two places at a time;
// the last places in one block that ends with the text, those done already
// masked off.
template <uint16_t... Pairs, class At>
__attribute__((target("avx2"))) bool ForEachPairAvx2(std::string_view s, At& at) {
    const PairNibbles& t = kPairNibbles<Pairs...>;
    const __m256i firstLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.firstLo));
    const __m256i firstHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.firstHi));
    const __m256i secondLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.secondLo));
    const __m256i secondHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.secondHi));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    // Places b .. b + 31 where a pair begins, as bits; reads s[b .. b + 33).
    auto block = [&](size_t b) __attribute__((target("avx2"))) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + b));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + b + 1));
        const __m256i first =
            _mm256_and_si256(_mm256_shuffle_epi8(firstLo, _mm256_and_si256(x, nibble)),
                             _mm256_shuffle_epi8(firstHi, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
        const __m256i second =
            _mm256_and_si256(_mm256_shuffle_epi8(secondLo, _mm256_and_si256(y, nibble)),
                             _mm256_shuffle_epi8(secondHi, _mm256_and_si256(_mm256_srli_epi16(y, 4), nibble)));
        return ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(first, second), zero)));
    };
    const size_t n = s.size();
    const size_t to = n - 1;  // the last byte begins no pair
    size_t i = 0;
    for (; i + 32 <= to; i += 32)
        for (unsigned mask = block(i); mask; mask &= mask - 1)
            if (at(i + size_t(__builtin_ctz(mask)))) return true;
    if (i < to) {
        const size_t b = n - 33;  // i > b: the block overlaps the places done
        for (unsigned mask = block(b) & (~0u << (i - b)); mask; mask &= mask - 1)
            if (at(b + size_t(__builtin_ctz(mask)))) return true;
    }
    return false;
}
#endif

template <uint16_t... Pairs, class At>
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool ForEachPair(std::string_view s, At at) {
    const size_t n = s.size();
    if (n < 2) return false;
    const size_t to = n - 1;  // the last byte begins no pair
    size_t i = 0;
#if defined(QV_PAIR_SCAN_AVX2)
    if (n >= 33 && HaveAvx2()) return ForEachPairAvx2<Pairs...>(s, at);
#endif
#if defined(__SSE2__)
    // Positions b .. b + 15 where a pair begins; reads s[b .. b + 17).
    auto block = [&](size_t b) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + b));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + b + 1));
        const __m128i hit = (... | _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(Pairs & 0xFF))),
                                                 _mm_cmpeq_epi8(y, _mm_set1_epi8(char(Pairs >> 8)))));
        return unsigned(_mm_movemask_epi8(hit));
    };
    for (; i + 16 <= to; i += 16) {
        for (unsigned mask = block(i); mask; mask &= mask - 1)
            if (at(i + size_t(__builtin_ctz(mask)))) return true;
    }
    if (i < to && n >= 17) {
        // The rest in one block that ends with the text, the places done
        // already masked off.
        const size_t b = std::min(i, n - 17);
        unsigned mask = block(b) & (~0u << (i - b)) & ((1u << (to - b)) - 1);
        for (; mask; mask &= mask - 1)
            if (at(b + size_t(__builtin_ctz(mask)))) return true;
        return false;
    }
#endif
    for (; i < to; ++i)
        if (((s[i] == char(Pairs & 0xFF) && s[i + 1] == char(Pairs >> 8)) || ...) && at(i)) return true;
    return false;
}

inline bool At(std::string_view s, size_t i, std::string_view m) {
    return s.size() - i >= m.size() && std::memcmp(s.data() + i, m.data(), m.size()) == 0;
}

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
    std::shared_ptr<SIPMessage> msg;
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

}  // namespace

void ProcessSdlSignal(LoadContext& ctx, const SdlTraceLine& line, SdlLineList& list) {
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

void ParseSdlTraceFile(LoadContext& ctx, arrayIterator* lines, const FileRef& file) {
    using qv::DateTimeText;
    // A frame's direction and gateway must never leak in from the previous file.
    qv::cm::ResetQ931State(ctx);
    SdlReading r(ctx, file);

    ctx.Log(DateTimeText() + " Starting File");
    int64_t fileLine = 0;
    if (lines && !lines->eof()) {
        r.ReadHeader(lines->ReadLine());
        fileLine = 1;
    }
    ctx.Log(DateTimeText() + " Pre-Processing SDL Trace Lines");

    if (lines) {
        // At most one numbered line per line left: address space only, the
        // pages are touched as lines arrive.
        if (lines->Count() > lines->counter) r.list.Reserve(size_t(lines->Count() - lines->counter));
        SdlTraceLine* current = nullptr;
        while (!lines->eof()) {
            std::string_view l = lines->ReadLine();
            ++fileLine;
            ++ctx.linesProcessed;
            if (qv::cm::IsSdlNumberedLine(l)) {
                current = &r.list.EmplaceTraceLine(l, fileLine);
            } else if (current) {
                current->AppendTraceLine(l);
            }
        }
    }

    ctx.Log(DateTimeText() + " Resetting Search Position");
    r.list.ResetSearchPosition();
    SdlTraceLine* current = r.list.GetNextTraceLine();
    ctx.Log(DateTimeText() + " Starting Parsing");

    while (current) {
        r.HandleLine(*current);
        // Handlers may move the cursor; go on after wherever it stands. A
        // cursor left at none means a handler read past the last line.
        if (!r.list.GetCurrentTraceLine()) break;
        current = r.list.GetNextTraceLine();
    }
    r.list.ClearList();
}

bool ParseSdlTraceStream(LoadContext& ctx, const FileRef& file, size_t blockBytes) {
    using qv::DateTimeText;
    qv::cm::ResetQ931State(ctx);
    SdlReading r(ctx, file);
    SdlLineList& list = r.list;

    ctx.Log(DateTimeText() + " Starting File");
    qv::LineStream in(blockBytes);
    std::string error;
    if (!in.Open(file, error, ctx.listedBytes)) {
        ctx.Log(DateTimeText() + " Error opening file. " + qv::FileName(file) + " at path " + file.string());
        ctx.NoteFileProblem(file.string(), error);
        return true;
    }
    std::string_view l;
    int64_t fileLine = 0;
    if (in.Next(l)) {
        r.ReadHeader(l);
        fileLine = 1;
    }
    ctx.Log(DateTimeText() + " Pre-Processing SDL Trace Lines");
    ctx.Log(DateTimeText() + " Resetting Search Position");
    ctx.Log(DateTimeText() + " Starting Parsing");

    bool more = true;      // the file has lines not read yet
    bool goesBack = false;  // a number lower than the one before was met
    int64_t lastNumber = 0;
    SdlTraceLine* last = nullptr;  // the line continuation lines go to
    // Files one line: a numbered line is made in its place in the list,
    // continuation lines go to the line before it. False at a number that
    // goes back.
    auto take = [&](std::string_view line) -> bool {
        int64_t number;
        int32_t subNumber;
        if (line.size() >= 14 && line[13] == '|' && SdlTraceLine::ReadNumberPrefix(line, number, subNumber)) {
            if (list.numLines > 0 && number < lastNumber) {
                goesBack = true;
                return false;
            }
            lastNumber = number;
            last = &list.EmplaceTraceLine(line, fileLine, number, subNumber);
        } else if (last) {
            last->AppendTraceLine(line);
        }
        return true;
    };
    // Reads on by a batch of numbered lines (or to the end of the file), the
    // lines read ahead cut straight from the stream's window: the per-line
    // work is the line end and the number, nothing else.
    constexpr int64_t kBatch = 256;
    auto fill = [&]() -> bool {
        last = list.LastAddedLine();  // the list may have moved its lines since
        const int64_t target = list.numLines + kBatch;
        for (;;) {
            int64_t cut = 0;
            const size_t used = qv::LineStream::CutLines(in.Unread(), [&](std::string_view line) {
                ++cut;
                ++fileLine;
                return take(line) && list.numLines < target;
            });
            in.Skip(used, cut);
            ctx.linesProcessed += cut;
            if (goesBack) return false;
            if (list.numLines >= target) return true;
            // The window holds no whole line more: the stream reads on.
            std::string_view line;
            if (!in.Next(line)) {
                more = false;
                return true;
            }
            ++fileLine;
            ++ctx.linesProcessed;
            if (!take(line)) return false;
        }
    };
    // Before a line is handled, everything its handler may reach is read in:
    // the lines of its SDL number, the " ...contd ..." entries after it and
    // the line after those, each with all its continuation lines (complete
    // once a later numbered line arrived). Lines ahead of the line before
    // the last one of the list are so once that line has another number
    // and is no continued entry: below that number, every line is ready.
    int64_t readyBelow = INT64_MIN;
    auto settleReady = [&]() {
        readyBelow = INT64_MIN;
        if (const SdlTraceLine* before = list.LineBeforeLast()) {
            if (!before->FieldIs(3, " ...contd ...")) readyBelow = before->lineNum;
        }
    };
    auto readyToHandle = [&]() -> bool {
        for (;;) {
            if (!more) return true;
            if (list.LinesAfterCursor() >= 2 && list.GetCurrentTraceLine()->lineNum < readyBelow) return true;
            if (!fill()) return false;
            settleReady();
        }
    };
    auto haveNext = [&]() -> bool {
        while (list.LinesAfterCursor() == 0 && more) {
            if (!fill()) return false;
            settleReady();
        }
        return true;
    };

    list.ResetSearchPosition();
    if (!haveNext()) return false;
    SdlTraceLine* current = list.GetNextTraceLine();
    int64_t released = 0;  // the stream was last told to keep from this line on
    bool dropped = false;  // the list let go of the lines before `droppedAt`'s first line
    int64_t droppedAt = 0;
    size_t after = 0;  // lines after the cursor, as last looked at
    while (current) {
        // Ready without reading on, the usual case, is told from what the
        // last step left.
        const bool ready = !more || (after >= 2 && current->lineNum < readyBelow);
        if (!ready && !readyToHandle()) return false;
        current = list.CursorLine(after);
        r.HandleLine(*current);
        if (!list.CursorLine(after)) break;
        if (after == 0 && more) {
            if (!haveNext()) return false;
            list.CursorLine(after);
        }
        current = list.GetNextTraceLine();
        if (after > 0) --after;
        // The lines before a number's first line are let go once, when the
        // walk reaches the number.
        if (current && !(dropped && current->lineNum == droppedAt)) {
            dropped = true;
            droppedAt = current->lineNum;
            const int64_t keep = list.DropBeforeCursorSignal();
            if (keep && keep != released) {
                in.Release(keep);
                released = keep;
            }
            current = list.CursorLine(after);  // the lines kept may have moved
        }
    }
    // Lines after a handler's last read are still counted as read.
    while (more && !goesBack) fill();
    if (goesBack) return false;
    list.ClearList();
    if (in.Failed()) {
        ctx.Log(DateTimeText() + " Error reading " + qv::FileName(file) + " Error: " + in.Error());
        ctx.NoteFileProblem(file.string(), in.Error());
    }
    return true;
}
