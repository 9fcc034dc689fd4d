#include "decoders/sip/SipUri.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoders/sip/SipHeaderText.h"
#include "text/SimdLevel.h"
#include "text/Text.h"

namespace qv::sip {

using namespace qv::text;

namespace {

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

// The first i >= from where s[i] is "s", "S" or (with `quotes`) a double
// quote; s.size() when there is none. Outside quotes nothing else can start
// a URI or change the state of the scan in FindSipUri.
size_t NextUriCandidate(std::string_view s, size_t from, bool quotes, bool sse2) {
    size_t i = from;
    const size_t n = s.size();
#if defined(__SSE2__)
    const __m128i lowerS = _mm_set1_epi8('s'), caseBit = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8(quotes ? '"' : 's');
    for (; sse2 && i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), lowerS), _mm_cmpeq_epi8(v, quote));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hit))) return i + size_t(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i)
        if ((s[i] | 0x20) == 's' || (quotes && s[i] == '"')) return i;
    return n;
}

// The first "sip:" or "sips:" URI of a header line (outside quoted display
// names), split into user and host.
SipUri FindSipUri(std::string_view s, bool skipQuotes) {
    const bool sse2 = ActiveSimdLevel() >= SimdLevel::kSse2;
    bool inQuote = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!(skipQuotes && inQuote)) {
            i = NextUriCandidate(s, i, skipQuotes, sse2);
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
        while (k < s.size() && IsTokenChar(s[k])) ++k;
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

std::string ExtractHeaderIpAddress(std::string_view line) {
    std::string_view work = Left(line, FirstEntryEnd(line));
    return HeaderHost(work, FindSipUri(work));
}

std::string UriUserAndHeaderHost(std::string_view line, std::string_view& user) {
    const std::string_view work = Left(line, FirstEntryEnd(line));
    const SipUri uri = FindSipUri(work);
    // A line of one entry has one first URI for both; otherwise the user
    // part is that of the whole line's first URI.
    const SipUri lineUri = work.size() == line.size() ? uri : FindSipUri(line);
    user = lineUri.hasUser ? lineUri.user : std::string_view();
    return HeaderHost(work, uri);
}

std::string ExtractUriUserPart(std::string_view line) {
    SipUri uri = FindSipUri(line);
    return uri.hasUser ? std::string(uri.user) : std::string();
}

}  // namespace qv::sip
