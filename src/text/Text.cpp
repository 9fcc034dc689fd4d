/*
 * Searches, slices, splits, escapes and parses text byte by byte, without regard to locale. The
 * slicing and splitting functions return views into the caller's text, so that text must outlive
 * them, while the functions that change text build or fill a string. Letter case is folded for
 * ASCII alone. The two functions that make text presentable share one UTF-8 check, CharLength, and
 * copy unchanged stretches whole, stopping just at the bytes they must replace.
 */
#include "text/Text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::text {

Pos Find(std::string_view s, std::string_view needle, size_t from) {
    // `from` equal to the size is allowed: an empty needle is found there.
    if (from > s.size()) return std::nullopt;
    size_t p = s.find(needle, from);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

Pos FindChar(std::string_view s, char c, size_t from) {
    if (from >= s.size()) return std::nullopt;
    const void* hit = std::memchr(s.data() + from, c, s.size() - from);
    if (!hit) return std::nullopt;
    return size_t(static_cast<const char*>(hit) - s.data());
}

Pos RFind(std::string_view s, std::string_view needle) {
    size_t p = s.rfind(needle);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

Pos IFind(std::string_view s, std::string_view needle, size_t from) {
    if (from > s.size()) return std::nullopt;
    if (needle.empty()) return from;
    // Tested as a difference, which the check of `from` keeps from wrapping. It also keeps `last`,
    // the last place a match can start, from wrapping below.
    if (needle.size() > s.size() - from) return std::nullopt;
    const char first = AsciiLower(needle[0]);
    const char firstUp = AsciiUpper(needle[0]);
    const size_t last = s.size() - needle.size();
    size_t i = from;
    auto matchesAt = [&](size_t at) {
        // Starts at the second byte because the callers have already matched the first. `at` must
        // be no more than `last`, or s[at + k] would pass the end.
        size_t k = 1;
        while (k < needle.size() && AsciiLower(s[at + k]) == AsciiLower(needle[k])) ++k;
        return k == needle.size();
    };
#if defined(__SSE2__)
    // Sixteen places at a time: only where the first two bytes match in
    // either case is the rest compared. Lines searched this way run long.
    if (needle.size() >= 2) {
        const __m128i a1 = _mm_set1_epi8(first), a2 = _mm_set1_epi8(firstUp);
        const __m128i b1 = _mm_set1_epi8(AsciiLower(needle[1])), b2 = _mm_set1_epi8(AsciiUpper(needle[1]));
        // Every place of a block is at most `last`, and its second byte is in the text.
        for (; i + 16 <= last + 1; i += 16) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 1));
            const __m128i hit0 = _mm_or_si128(_mm_cmpeq_epi8(v0, a1), _mm_cmpeq_epi8(v0, a2));
            const __m128i hit1 = _mm_or_si128(_mm_cmpeq_epi8(v1, b1), _mm_cmpeq_epi8(v1, b2));
            // Bit n stands for place i + n. Taking the lowest bit first returns the leftmost
            // match, as the plain loop does.
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(hit0, hit1)));
            while (mask) {
                const size_t at = i + size_t(__builtin_ctz(mask));
                if (matchesAt(at)) return at;
                // Clears the lowest set bit, the place that just failed.
                mask &= mask - 1;
            }
        }
    }
#endif
    // Takes the fewer than 16 places the blocks leave over, or the whole text for a needle of one
    // byte or a build without SSE2.
    for (; i <= last; ++i) {
        char c = s[i];
        if (c != first && c != firstUp) continue;
        if (matchesAt(i)) return i;
    }
    return std::nullopt;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }
bool EndsWith(std::string_view s, std::string_view p) {
    // The size test comes first, since the subtraction would wrap for a suffix longer than the
    // text.
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}
bool IStartsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && IEquals(s.substr(0, p.size()), p); }
bool IEndsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && IEquals(s.substr(s.size() - p.size()), p);
}

std::string_view Mid(std::string_view s, size_t start, size_t len) {
    // substr throws for a start past the end, so such a start is answered here. The length is held
    // to what is left, so npos means the rest.
    if (start >= s.size()) return {};
    return s.substr(start, std::min(len, s.size() - start));
}
std::string_view Left(std::string_view s, size_t n) { return s.substr(0, std::min(n, s.size())); }
std::string_view Right(std::string_view s, size_t n) { return n >= s.size() ? s : s.substr(s.size() - n); }

std::string_view After(std::string_view s, std::string_view marker) {
    auto p = Find(s, marker);
    return p ? s.substr(*p + marker.size()) : std::string_view{};
}
std::string_view IAfter(std::string_view s, std::string_view marker) {
    auto p = IFind(s, marker);
    return p ? s.substr(*p + marker.size()) : std::string_view{};
}
std::string_view Before(std::string_view s, std::string_view marker) {
    auto p = Find(s, marker);
    return p ? s.substr(0, *p) : s;
}
std::string_view Between(std::string_view s, std::string_view open, std::string_view close) {
    auto a = Find(s, open);
    if (!a) return {};
    size_t start = *a + open.size();
    // The search for `close` starts behind `open`, so both may be the same marker: "a|b|c" between
    // "|" and "|" gives "b".
    auto b = Find(s, close, start);
    if (!b) return {};
    return s.substr(start, *b - start);
}
std::string_view BetweenOrEnd(std::string_view s, std::string_view open, std::string_view close) {
    auto a = Find(s, open);
    if (!a) return {};
    size_t start = *a + open.size();
    auto b = Find(s, close, start);
    return b ? s.substr(start, *b - start) : s.substr(start);
}


std::string ToLower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiLower(c);
    return r;
}
std::string ToUpper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiUpper(c);
    return r;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    SplitInto(s, sep, out);
    return out;
}

void SplitInto(std::string_view s, char sep, std::vector<std::string_view>& out) {
    // An empty text still gives one empty field, and separators side by side or at the end give
    // empty fields too: "a,,b," split at ',' gives "a", "", "b" and "".
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.push_back(s.substr(start));
            return;
        }
        out.push_back(s.substr(start, p - start));
        start = p + 1;
    }
}

std::vector<std::string_view> SplitWords(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        // Trailing blanks leave `i` at the end with nothing after `start`, so no empty word is
        // added.
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` would be found at the same place again and again, and the loop would not
    // end.
    if (from.empty()) return std::string(s);
    std::string r;
    r.reserve(s.size());
    size_t start = 0;
    for (;;) {
        size_t p = s.find(from, start);
        if (p == std::string_view::npos) break;
        r.append(s.substr(start, p - start));
        r.append(to);
        // The search goes on behind the replaced piece in `s`, so text put in by `to` is not
        // searched again: "aaa" with "aa" to "b" gives "ba".
        start = p + from.size();
    }
    r.append(s.substr(start));
    return r;
}

std::string_view CutForCell(std::string_view s) {
    if (s.size() <= kCellBytes) return s;
    auto continuation = [&](size_t at) { return (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; };
    // s[cut] is the first byte left out, and it exists because the text is longer than the limit.
    // If it continues a character, that character began before the cut. With a three-byte
    // character at 3999 to 4001, cut goes from 4000 to 3999 and the whole character is dropped.
    size_t cut = kCellBytes;
    // Back up over continuation bytes to the start of the cut character.
    for (int k = 0; k < 3 && cut > 0 && continuation(cut); ++k) --cut;
    // A character has at most three continuation bytes, so one still here after three steps back
    // belongs to none.
    if (continuation(cut)) cut = kCellBytes;  // not UTF-8 anyway
    return s.substr(0, cut);
}

namespace {

// The length of the well-formed UTF-8 character that starts at `i` (no
// overlong form, no surrogate, nothing past U+10FFFF); 0 where the bytes
// there start none.
size_t CharLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(s[at]); };
    const auto continues = [&](size_t at) { return at < s.size() && (byte(at) & 0xC0) == 0x80; };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, so two-byte characters begin at 0xC2.
    if (b >= 0xC2 && b <= 0xDF) return continues(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be overlong, and after 0xED one from 0xA0 up
        // would be a surrogate. A missing second byte passes here and fails in `continues`.
        const bool fits = !(b == 0xE0 && i + 1 < s.size() && byte(i + 1) < 0xA0) &&
                          !(b == 0xED && i + 1 < s.size() && byte(i + 1) >= 0xA0);
        return fits && continues(i + 1) && continues(i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one from 0x90 up
        // would pass U+10FFFF.
        const bool fits = !(b == 0xF0 && i + 1 < s.size() && byte(i + 1) < 0x90) &&
                          !(b == 0xF4 && i + 1 < s.size() && byte(i + 1) >= 0x90);
        return fits && continues(i + 1) && continues(i + 2) && continues(i + 3) ? 4 : 0;
    }
    return 0;
}

// The code point of the well-formed character of `length` bytes at `i`.
uint32_t CodePoint(std::string_view s, size_t i, size_t length) {
    const auto byte = [&](size_t at) { return uint32_t(static_cast<unsigned char>(s[at])); };
    if (length == 1) return byte(i);
    // The shift leaves the payload bits of the first byte: 0x1F, 0x0F or 0x07 for two, three or
    // four bytes. For E2 80 A8 the value goes from 2 to 0x80 to 0x2028.
    uint32_t c = byte(i) & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    return c;
}

// Characters that would change how the rest of a line reads: the C1
// controls, the line and paragraph separators (the window's text engine
// breaks lines there) and the marks that turn the direction of the text
// after them.
bool ChangesTheLine(uint32_t c) {
    // All of these lie below U+10000, which is why EscapeControls can write them with four hex
    // digits. A wider character added here would lose its top digits there.
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::string& out, uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Writes the highest digit first, with leading zeros; digits above the `digits` lowest are
    // dropped.
    for (int d = digits - 1; d >= 0; --d) out += kHex[(value >> (4 * d)) & 0xF];
}

}  // namespace

void AppendAsShown(std::string& out, std::string_view s) {
    size_t i = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    size_t clean = i;  // start of the bytes not appended yet, all well-formed
    while (i < s.size()) {
        if (const size_t length = CharLength(s, i); length > 0) {
            i += length;
            continue;
        }
        out.append(s.data() + clean, i - clean);
        out += "\xEF\xBF\xBD";
        // Steps over one byte only, so each bad byte gets its own U+FFFD: a text cut off after E2
        // 80 ends in two of them. The next stretch to copy begins behind it.
        clean = ++i;
    }
    out.append(s.data() + clean, s.size() - clean);
}

std::string EscapeControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    size_t clean = 0;  // start of the bytes not appended yet, none to escape
    while (i < s.size()) {
        const size_t length = CharLength(s, i);
        // A byte that starts no character gets 0 here, so the tests below look at `length` to tell
        // it from a real NUL.
        const uint32_t c = length > 0 ? CodePoint(s, i, length) : 0;
        const bool control = length == 1 && (c < 0x20 || c == 0x7F);
        if (length > 0 && !control && !ChangesTheLine(c)) {
            i += length;
            continue;
        }
        out.append(s.data() + clean, i - clean);
        // The named escapes come before the general case because these three are controls as well
        // and would be written as \x0a, \x09 and \x0d there.
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (length == 0 || control) {
            // A byte that starts no character is written as the byte it is.
            out += "\\x";
            // Takes the byte from the text, since `c` is 0 for a byte that starts no character.
            AppendHex(out, static_cast<unsigned char>(s[i]), 2);
        } else {
            out += "\\u";
            AppendHex(out, c, 4);
        }
        // A bad byte has length 0 and must still be stepped over, or the loop would stay on it.
        i += length > 0 ? length : 1;
        clean = i;
    }
    out.append(s.data() + clean, s.size() - clean);
    return out;
}

int64_t ToInt(std::string_view s, int64_t fallback) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || !IsDigit(s[i])) return fallback;
    uint64_t v = 0;
    // The negative range reaches one further, to 2^63, which fits in the unsigned `v`.
    const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        uint64_t d = uint64_t(s[i] - '0');
        // Asks whether v * 10 + d would pass the limit without computing it. With v at
        // 922337203685477580 and a positive sign, a 7 gives the largest int64_t, while for an 8
        // the quotient is one lower and the value saturates.
        if (v > (limit - d) / 10) {
            v = limit;
            while (i < s.size() && IsDigit(s[i])) ++i;
            break;
        }
        v = v * 10 + d;
    }
    // 2^63 is handled apart, because negating it as an int64_t would overflow.
    if (neg) return v == limit ? std::numeric_limits<int64_t>::min() : -int64_t(v);
    return int64_t(v);
}

std::optional<int64_t> ParseInt(std::string_view s) {
    s = Trim(s);
    if (s.empty()) return std::nullopt;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i >= s.size()) return std::nullopt;
    // ToInt stops quietly at the first byte that is no digit, so the whole text is checked here:
    // "12a" is refused, not read as 12.
    for (size_t k = i; k < s.size(); ++k)
        if (!IsDigit(s[k])) return std::nullopt;
    if (s.size() - i > 18) {
        // Let ToInt saturate, then reject values that saturated.
        int64_t v = ToInt(s);
        if (v == std::numeric_limits<int64_t>::max() || v == std::numeric_limits<int64_t>::min()) return std::nullopt;
        return v;
    }
    // At most 18 digits stay below 10^18, so ToInt cannot saturate here.
    return ToInt(s);
}

std::optional<uint64_t> ParseHex(std::string_view s) {
    s = Trim(s);
    if (IStartsWith(s, "0x")) s.remove_prefix(2);
    // Sixteen digits fill 64 bits, so the shifts below lose none. A bare "0x" is empty by now and
    // refused.
    if (s.empty() || s.size() > 16) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        int h = HexValue(c);
        if (h < 0) return std::nullopt;
        v = (v << 4) | uint64_t(h);
    }
    return v;
}

double ToDouble(std::string_view s, double fallback) {
    s = TrimLeft(s);
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    double v = 0;
    // Set once a digit is read on either side of the point, so ".5" and "5." are numbers while "."
    // and "-" give the fallback. Exponents are not read: "1e5" gives 1.
    bool any = false;
    for (; i < s.size() && IsDigit(s[i]); ++i, any = true) v = v * 10 + (s[i] - '0');
    if (i < s.size() && s[i] == '.') {
        double scale = 0.1;
        for (++i; i < s.size() && IsDigit(s[i]); ++i, any = true, scale /= 10) v += (s[i] - '0') * scale;
    }
    if (!any) return fallback;
    return neg ? -v : v;
}

std::string NormaliseLineEnds(std::string_view s) {
    std::string r;
    // Room for the whole text is enough, since line ends stay as long or shrink.
    r.reserve(s.size());
    NormaliseLineEndsInto(s, r);
    return r;
}

void NormaliseLineEndsInto(std::string_view s, std::string& out) {
    // The text is copied in one go and its line ends turned where they lie.
    // Entries joined by the trace readers end each line with a lone CR, which
    // only changes in place; from the first CR LF on the text shrinks, and
    // the rest moves down a stretch between carriage returns at a time.
    out.assign(s.data(), s.size());
    char* const begin = out.data();
    char* const end = begin + out.size();
    char* p = begin;
    for (;;) {
        char* cr = static_cast<char*>(std::memchr(p, '\r', size_t(end - p)));
        if (!cr) return;
        *cr = '\n';
        p = cr + 1;
        // As long as no CR LF has been met nothing has moved, and a lone CR is simply overwritten.
        // The test for `end` covers a CR as the last byte.
        if (p != end && *p == '\n') break;
    }
    // p is the LF of a CR LF, dropped; w is where the kept text goes on.
    char* w = p;
    // From here w stays behind r, so writing does not touch text still to be read; the stretches
    // may overlap, hence memmove. For "a\r\nb\rc", w starts at 2 and r at 3, "b" and "c" move down
    // one place, and the final size is 5.
    const char* r = p + 1;
    while (r != end) {
        const char* cr = static_cast<const char*>(std::memchr(r, '\r', size_t(end - r)));
        const char* stop = cr ? cr : end;
        std::memmove(w, r, size_t(stop - r));
        w += stop - r;
        if (!cr) break;
        *w++ = '\n';
        r = cr + 1;
        if (r != end && *r == '\n') ++r;
    }
    out.resize(size_t(w - begin));
}

std::string ZeroPad(int64_t v, int width) {
    bool neg = v < 0;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart.
    uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    std::string digits = std::to_string(u);
    std::string r;
    if (neg) r.push_back('-');
    // The sign does not count towards `width`: -5 with width 3 gives "-005". A number with more
    // digits than that is kept whole.
    for (int i = int(digits.size()); i < width; ++i) r.push_back('0');
    r += digits;
    return r;
}

}  // namespace qv::text
