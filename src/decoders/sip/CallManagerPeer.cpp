#include "decoders/sip/CallManagerPeer.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/SimdLevel.h"
#include "text/Text.h"

using namespace qv::text;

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
    if (n >= 18 && text::ActiveSimdLevel() >= text::SimdLevel::kSse2) {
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
