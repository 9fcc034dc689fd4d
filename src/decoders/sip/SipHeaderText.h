// Reading SIP text without a message: the start line, header lines and their
// values, header parameters, Session-ID values, the digest and the analysis
// id of a GUID. The message, its header reader and its block parsers all
// build on these; nothing here knows the message class.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/SimdLevel.h"
#include "text/Text.h"

namespace qv::sip {

namespace detail {
constexpr bool IsTokenCharSlow(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    switch (c) {
        case '-': case '.': case '!': case '%': case '*': case '_': case '+': case '`': case '\'': case '~':
            return true;
        default:
            return false;
    }
}
// Asked for every byte of every header name and start line: one lookup.
inline constexpr text::ByteSet kTokenTable = text::ByteSet::Where(IsTokenCharSlow);
}  // namespace detail

// RFC 3261 token characters (method names, header names, parameter names).
inline bool IsTokenChar(char c) { return detail::kTokenTable(c); }

// A request line ("METHOD SP URI SP SIP/2.0") or status line ("SIP/2.0 SP
// three digits ...") found in a line, wherever it stands there.
struct StartLine {
    size_t offset = 0;       // where the request/status text begins in the line
    bool isRequest = false;
    std::string_view name;   // method, or status code and reason phrase
};
std::optional<StartLine> FindStartLine(std::string_view line);

// One header field of the header section, with folded continuation lines
// joined by one blank.
struct HeaderField {
    std::string_view name;   // as written, without surrounding blanks
    std::string_view value;  // trimmed
    std::string_view line;   // the whole (joined) line, name included
    size_t lastLine = 0;     // index of the field's last physical line
};

// Trim, for the header loop (every header line of every message: in line).
inline std::string_view TrimLine(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && text::kSpaceBytes(s[b])) ++b;
    while (e > b && text::kSpaceBytes(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// SplitHeaderLine of a line with nothing to trim at its end (a trimmed
// line, or trimmed lines joined by a blank): the value then needs trimming
// at its front only.
inline bool SplitTrimmedHeaderLine(std::string_view t, std::string_view& name, std::string_view& value) {
    size_t n = 0;
#if defined(__SSE2__)
    // Header names are letters, digits and dashes: sixteen bytes are told
    // at once, and the byte-wise scan below goes on only past such a run.
    if (t.size() >= 16 && text::ActiveSimdLevel() >= text::SimdLevel::kSse2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
        const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        // Unsigned ranges as signed compares: x - lo + 0x80 < 0x80 + width.
        const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(char(0x80 - 'a'))),
                                              _mm_set1_epi8(char(0x80 + 26)));
        const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - '0'))),
                                             _mm_set1_epi8(char(0x80 + 10)));
        const __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
        const unsigned ok = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), dash)));
        n = size_t(__builtin_ctz(~ok));  // at most 16: the mask has 16 bits
    }
#endif
    while (n < t.size() && IsTokenChar(t[n])) ++n;
    if (n == 0) return false;
    size_t j = n;
    while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
    if (j >= t.size() || t[j] != ':') return false;
    name = t.substr(0, n);
    ++j;
    while (j < t.size() && text::kSpaceBytes(t[j])) ++j;
    value = t.substr(j);
    return true;
}

// Splits "Name : value" into its name and trimmed value; false when the line
// does not begin with a header name and a colon.
inline bool SplitHeaderLine(std::string_view t, std::string_view& name, std::string_view& value) {
    if (!SplitTrimmedHeaderLine(t, name, value)) return false;
    value = text::TrimRight(value);
    return true;
}
// The value of a header line that SplitHeaderLine accepted when it was read.
std::string_view ValueOf(std::string_view line);

// Value of header parameter `name` (letter case ignored) of a header value
// with or without angle brackets: parameters after the URI, outside quotes and angle
// brackets, with optional blanks around "=". The value ends at ";", ">", ",",
// a blank or the end. Empty when the parameter is missing.
std::string_view HeaderParam(std::string_view value, std::string_view name);

// The position just past the first entry of a comma-separated header value:
// commas inside quoted strings and angle brackets do not count.
size_t FirstEntryEnd(std::string_view text);

// The content type of a remote-control request, whose body quotes a Call-ID.
inline constexpr std::string_view kRemoteCcType = "application/x-raviv-remotecc-request+xml";

// Parsed Session-ID value: local UUID and the UUID of its "remote" parameter,
// both 32 hexadecimal digits; nullopt unless both are there.
struct SessionIds {
    std::string_view local;
    std::string_view remote;
};
std::optional<SessionIds> ParseSessionId(std::string_view value);

// Text between "<callid>" and the last "</callid>" of a line; nullopt when
// the line holds no such element.
std::optional<std::string_view> RemoteCcCallIdIn(std::string_view line);

// 16 raw MD5 bytes.
std::string Md5Raw(std::string_view data);

// Analysis call id of a Raviv-Guid: its four "-"-separated decimal parts as
// upper-case hex, each padded to 8 digits; empty unless there are four parts.
std::string AnalysisCallIdFromGuid(std::string_view guid);

}  // namespace qv::sip
