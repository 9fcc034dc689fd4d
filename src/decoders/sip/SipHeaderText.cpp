#include "decoders/sip/SipHeaderText.h"

#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Md5.h"

namespace qv::sip {

using namespace qv::text;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsHex32(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!IsHexDigit(c)) return false;
    return true;
}

// Every header line is trimmed: a table lookup per byte.
inline bool IsSpaceByte(char c) { return qv::text::kSpaceBytes(c); }

bool UseSse2() { return ActiveSimdLevel() >= SimdLevel::kSse2; }

// The first p >= from where `line` holds "SIP/2.0" in any letter case; npos
// when there is none. The "/2" pair is rare in SIP text, so it is looked for
// sixteen places at a time and only its hits are read further.
size_t FindSipVersion(std::string_view line, size_t from) {
    const char* const s = line.data();
    const size_t n = line.size();
    if (n < 7 || from > n - 7) return std::string_view::npos;
    auto at = [&](size_t p) {
        return (s[p] | 0x20) == 's' && (s[p + 1] | 0x20) == 'i' && (s[p + 2] | 0x20) == 'p' && s[p + 3] == '/' &&
               s[p + 4] == '2' && s[p + 5] == '.' && s[p + 6] == '0';
    };
    size_t p = from;
#if defined(__SSE2__)
    // Block of places p..p+15: its "/" bytes are at p+3.., its "2" bytes at p+4..
    // (the last place read is p+15+4 <= n-1 while p+16 <= n-4).
    const __m128i slash = _mm_set1_epi8('/'), two = _mm_set1_epi8('2');
    for (const bool sse2 = UseSse2(); sse2 && p + 16 + 4 <= n; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + 3));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + 4));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, slash), _mm_cmpeq_epi8(b, two))));
        for (; mask; mask &= mask - 1) {
            const size_t q = p + size_t(__builtin_ctz(mask));
            if (q <= n - 7 && at(q)) return q;
        }
    }
#endif
    for (; p <= n - 7; ++p)
        if (s[p + 3] == '/' && at(p)) return p;
    return std::string_view::npos;
}

}  // namespace

std::optional<StartLine> FindStartLine(std::string_view line) {
    // The parts of a start line are separated by one blank in the grammar, but
    // real traces (and RFC 3665's own examples) show "SIP/2.0  486 Busy Here":
    // any run of blanks separates them here.
    size_t from = 0;
    for (size_t hit; (hit = FindSipVersion(line, from)) != std::string_view::npos;) {
        const size_t p = hit;
        const size_t after = p + 7;
        from = p + 1;
        // Status line: "SIP/2.0" blanks 3DIGIT, then a blank or the end.
        const bool leftFree = p == 0 || (!IsTokenChar(line[p - 1]) && line[p - 1] != '/');
        size_t code = after;
        while (code < line.size() && IsBlank(line[code])) ++code;
        if (leftFree && code > after && code + 3 <= line.size() && IsDigit(line[code]) && IsDigit(line[code + 1]) &&
            IsDigit(line[code + 2]) && (code + 3 == line.size() || IsSpace(line[code + 3]))) {
            return StartLine{p, false, TrimRight(Mid(line, code))};
        }
        // Request line: token blanks URI blanks "SIP/2.0", then a blank or the end.
        if (!(after == line.size() || IsSpace(line[after]))) continue;
        size_t uriEnd = p;
        while (uriEnd > 0 && IsBlank(line[uriEnd - 1])) --uriEnd;
        if (uriEnd == p || uriEnd == 0) continue;
        size_t u = uriEnd;
        while (u > 0 && !IsSpaceByte(line[u - 1])) --u;
        std::string_view uri = line.substr(u, uriEnd - u);
        if (uri.empty() || uri.find(':') == std::string_view::npos) continue;
        size_t methodEnd = u;
        while (methodEnd > 0 && IsBlank(line[methodEnd - 1])) --methodEnd;
        if (methodEnd == u || methodEnd == 0) continue;
        size_t m = methodEnd;
        while (m > 0 && IsTokenChar(line[m - 1])) --m;
        if (m == methodEnd) continue;
        return StartLine{m, true, line.substr(m, methodEnd - m)};
    }
    return std::nullopt;
}

// The value of a header line that SplitHeaderLine accepted when it was read.
std::string_view ValueOf(std::string_view line) {
    std::string_view name, value;
    return SplitHeaderLine(line, name, value) ? value : std::string_view();
}

namespace {

// The bytes that matter to the parameter scan in any of its states (in
// quotes, in angle brackets, at the top level); all others are passed over.
constexpr qv::text::ByteSet kParamSpecials("\"\\<>,;");

// Where a parameter value ends: ";", ">", "," or any blank.
constexpr qv::text::ByteSet kParamValueEnds(";>, \t\r\n\f\v");

// The first i >= from where `s` holds a byte that matters to the parameter
// scan; s.size() when there is none. A header value holds few of them.
inline size_t NextParamMark(std::string_view s, size_t i, bool sse2) {
#if defined(__SSE2__)
    for (; sse2 && i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
        const __m128i c = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), c))))
            return i + size_t(__builtin_ctz(mask));
    }
#endif
    while (i < s.size() && !kParamSpecials(s[i])) ++i;
    return i;
}

}  // namespace

std::string_view HeaderParam(std::string_view value, std::string_view name) {
    const bool sse2 = UseSse2();
    bool inQuote = false;
    int depth = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        i = NextParamMark(value, i, sse2);
        if (i == value.size()) break;
        char c = value[i];
        if (inQuote) {
            if (c == '\\') ++i;
            else if (c == '"') inQuote = false;
            continue;
        }
        if (c == '"') { inQuote = true; continue; }
        if (c == '<') { ++depth; continue; }
        if (c == '>') { if (depth > 0) --depth; continue; }
        if (depth > 0) continue;
        if (c == ',') break;  // next entry
        if (c != ';') continue;
        size_t j = i + 1;
        while (j < value.size() && IsSpace(value[j])) ++j;
        size_t n = j;
        while (n < value.size() && IsTokenChar(value[n])) ++n;
        if (n - j != name.size()) continue;
        bool same = true;
        for (size_t k = 0; same && k < name.size(); ++k) same = AsciiLower(value[j + k]) == AsciiLower(name[k]);
        if (!same) continue;
        size_t k = n;
        while (k < value.size() && IsSpace(value[k])) ++k;
        if (k >= value.size() || value[k] != '=') return {};
        ++k;
        while (k < value.size() && IsSpace(value[k])) ++k;
        size_t e = k;
        while (e < value.size() && !kParamValueEnds(value[e])) ++e;
        return value.substr(k, e - k);
    }
    return {};
}

size_t FirstEntryEnd(std::string_view text) {
    // Only a comma ends an entry early; most header lines hold none.
    if (text.empty() || !std::memchr(text.data(), ',', text.size())) return text.size();
    bool inQuote = false;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inQuote) {
            if (c == '\\') ++i;
            else if (c == '"') inQuote = false;
            continue;
        }
        if (c == '"') inQuote = true;
        else if (c == '<') ++depth;
        else if (c == '>') { if (depth > 0) --depth; }
        else if (c == ',' && depth == 0) return i;
    }
    // An unbalanced quote hides every comma after it: fall back to the first comma.
    if (inQuote) {
        auto c = FindChar(text, ',');
        if (c) return *c;
    }
    return text.size();
}

std::optional<SessionIds> ParseSessionId(std::string_view value) {
    std::vector<std::string_view> parts = Split(value, ';');
    if (parts.empty()) return std::nullopt;
    SessionIds ids;
    ids.local = Trim(parts[0]);
    if (!IsHex32(ids.local)) return std::nullopt;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        auto eq = FindChar(p, '=');
        if (!eq) continue;
        if (!IEquals(Trim(Left(p, *eq)), "remote")) continue;
        std::string_view r = Trim(Mid(p, *eq + 1));
        if (IsHex32(r)) {
            ids.remote = r;
            return ids;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string_view> RemoteCcCallIdIn(std::string_view line) {
    auto open = IFind(line, "<callid>");
    if (!open) return std::nullopt;
    const size_t b = *open + 8;
    std::optional<size_t> close;
    for (auto c = IFind(line, "</callid>", b); c; c = IFind(line, "</callid>", *c + 1)) close = c;
    if (!close) return std::nullopt;
    return line.substr(b, *close - b);
}

std::string Md5Raw(std::string_view data) { return qv::Md5::RawOf(data); }

namespace {

// Two hex digits per byte value.
struct HexPairs {
    char v[256][2] = {};
    constexpr HexPairs() {
        constexpr char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            v[i][0] = kHex[i >> 4];
            v[i][1] = kHex[i & 0xF];
        }
    }
};
constexpr HexPairs kHexPairs;

}  // namespace

std::string AnalysisCallIdFromGuid(std::string_view guid) {
    // Asked for every message with a GUID while a capture loads: the parts
    // are read and written in place, and the text is made once.
    const size_t at = guid.find('@');
    const std::string_view g = at == std::string_view::npos ? guid : guid.substr(0, at);
    unsigned long long values[4];
    size_t count = 0;
    const char* p = g.data();
    const char* const end = p + g.size();
    for (;;) {
        const char* const b = p;
        // Up to 18 plain digits cannot overflow and read the same as ToInt
        // reads them; anything else (blanks, a sign, more digits) is left to it.
        unsigned long long v = 0;
        bool plain = true;
        for (; p != end && *p != '-'; ++p) {
            const unsigned d = unsigned(static_cast<unsigned char>(*p)) - '0';
            plain = plain && d <= 9;
            v = v * 10 + d;
        }
        if (count == 4) return {};  // a fifth part
        const auto len = size_t(p - b);
        if (!plain || len == 0 || len > 18) v = static_cast<unsigned long long>(ToInt(std::string_view(b, len)));
        values[count++] = v;
        if (p == end) break;
        ++p;  // past the "-"
    }
    if (count != 4) return {};
    char out[4 * 16];
    size_t len = 0;
    for (unsigned long long v : values) {
        if (v <= 0xFFFFFFFFull) {
            for (size_t k = 4; k-- > 0; v >>= 8) std::memcpy(out + len + 2 * k, kHexPairs.v[v & 0xFF], 2);
            len += 8;
            continue;
        }
        const size_t digits = size_t(67 - __builtin_clzll(v)) / 4;
        for (size_t k = digits; k-- > 0; v >>= 4) out[len + k] = kHexPairs.v[v & 0xF][1];
        len += digits;
    }
    return std::string(out, len);
}

}  // namespace qv::sip
