/*
 * Finds the H.245 address announced in an H.225 dump and turns its hex form into dotted decimal.
 * The search form locates the opening mark and passes its position to the second form, which walks
 * forward from mark to mark and converts the digits between the quotes.
 */
#include "decoders/h323/H245Address.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "text/Text.h"

namespace qv::h323 {

// Each pair of digits becomes one part, in the order written. Seven digits such as "A010116" are
// padded to "0A010116" and give 10.1.1.22.
std::string IntelToDecimalReverse(std::string_view hex) {
    // Seven digits lack their leading zero; only the first eight are read.
    char padded[8];
    std::string_view digits = hex.substr(0, 8);
    if (hex.size() == 7) {
        padded[0] = '0';
        std::memcpy(padded + 1, hex.data(), 7);
        digits = std::string_view(padded, 8);
    }
    // Room for four numbers of up to 20 digits and three dots; a pair gives at most 255, so
    // to_chars cannot run out of space.
    char out[4 * 20 + 3];
    char* w = out;
    // The usual form, eight hex digits, read a byte at a time.
    if (digits.size() == 8 && std::all_of(digits.begin(), digits.end(), qv::text::IsHexDigit)) {
        for (size_t i = 0; i < 4; ++i) {
            if (i) *w++ = '.';
            const unsigned v = unsigned(qv::text::HexValue(digits[2 * i]) * 16 + qv::text::HexValue(digits[2 * i + 1]));
            w = std::to_chars(w, out + sizeof out, v).ptr;
        }
        return std::string(out, size_t(w - out));
    }
    // text::ParseHex of at most two bytes, 0 where it reads nothing.
    auto pairValue = [](std::string_view pair) -> unsigned {
        pair = qv::text::Trim(pair);
        if (pair.size() == 2 && pair[0] == '0' && (pair[1] == 'x' || pair[1] == 'X')) return 0;
        unsigned v = 0;
        for (char c : pair) {
            const int h = qv::text::HexValue(c);
            if (h < 0) return 0;
            v = v * 16 + unsigned(h);
        }
        return v;
    };
    // Reached for a wrong length or a non-hex character. A bad pair costs only its own part:
    // "0A0G0116" gives 10.0.1.22.
    for (int i = 0; i < 4; ++i) {
        if (i) *w++ = '.';
        w = std::to_chars(w, out + sizeof out, pairValue(qv::text::Mid(digits, size_t(i) * 2, 2))).ptr;
    }
    return std::string(out, size_t(w - out));
}

H245TransportIpPort ExtractH245Address(std::string_view s) {
    const auto p1 = qv::text::Find(s, "h245Address ipAddress :");
    return ExtractH245AddressAt(s, p1 ? *p1 : std::string_view::npos);
}

H245TransportIpPort ExtractH245AddressAt(std::string_view s, size_t p1) {
    using qv::text::Find;
    // Filled only at the very end, so each early return hands back both strings empty. An npos
    // mark also stops at the size check below.
    H245TransportIpPort r;
    // Any missing mark gives no address at all, never a half-read one.
    if (p1 >= s.size()) return r;
    auto p2 = Find(s, "ip '", p1);
    if (!p2) return r;
    size_t h = *p2 + 4;
    auto p3 = Find(s, "'H", h);
    if (!p3) return r;
    auto p4 = Find(s, "port ", *p3);
    if (!p4) return r;
    size_t q = *p4 + 5;
    size_t e = s.size();
    // The port runs to the end of its line, or to the end of the text when no CR or LF follows.
    for (size_t i = q; i < s.size(); ++i)
        if (s[i] == '\r' || s[i] == '\n') {
            e = i;
            break;
        }
    std::string port(qv::text::Mid(s, q, e - q));
    std::string_view address = qv::text::Mid(s, h, *p3 - h);
    if (address.empty() || port.empty()) return r;
    r.ipAddr = IntelToDecimalReverse(address);
    r.port = std::move(port);
    return r;
}

}  // namespace qv::h323
