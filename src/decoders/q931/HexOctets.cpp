/*
 * Converts hex text to octet values and numbers, and numbers back to upper-case hex. Bad digits
 * raise no error, but the two readers differ: CreateHexArray counts one as 0 and goes on, while
 * LeadingHexValue stops there.
 */
#include "decoders/q931/HexOctets.h"

#include "text/Text.h"

namespace qv {

void CreateHexArray(std::string_view hex, std::vector<int64_t>& octets) {
    const size_t n = hex.size() / 2;
    octets.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        const int hi = text::HexValue(hex[2 * i - 2]);
        const int lo = text::HexValue(hex[2 * i - 1]);
        octets[i] = int64_t((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
    }
}

std::string FormatHex(int64_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Unsigned, so the shifts below bring a negative value down to 0 too; -1 prints as sixteen F
    // digits.
    uint64_t v = static_cast<uint64_t>(value);
    char buf[17];
    size_t n = 0;
    do {
        buf[n++] = kDigits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    std::string out;
    out.reserve(n + 1);
    if (n == 1) out.push_back('0');
    while (n > 0) out.push_back(buf[--n]);
    return out;
}

std::string HexDigits(int64_t value) {
    std::string h = FormatHex(value);
    // FormatHex puts its extra zero only before 0 to 15: 10 arrives as "0A" and leaves as "A".
    return (value >= 0 && value < 16) ? h.substr(1) : h;
}

uint64_t LeadingHexValue(std::string_view s, size_t maxDigits) {
    if (maxDigits > 16) maxDigits = 16;
    uint64_t v = 0;
    for (size_t i = 0; i < s.size() && i < maxDigits; ++i) {
        const int d = text::HexValue(s[i]);
        if (d < 0) break;
        v = v * 16 + uint64_t(d);
    }
    return v;
}

size_t LeadingHexDigits(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && text::IsHexDigit(s[i])) ++i;
    return i;
}

}  // namespace qv
