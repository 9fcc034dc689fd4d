#include "Ber.h"

#include <algorithm>

namespace facdec {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kNoData = ": (no data)\n";

// Size of a definite-length element at p, or 0 when its declared size runs
// past n (used only while looking for an end-of-contents marker).
uint32_t definiteSize(const uint8_t* p, uint32_t n, bool* indefinite) {
    *indefinite = false;
    if (n < 2) return 0;
    const uint8_t l = p[1];
    uint64_t offset = 2;
    uint64_t len = 0;
    if (l < 0x80) {
        len = l;
    } else if (l == 0x80) {
        *indefinite = true;
        return 2;
    } else {
        const uint32_t k = l - 0x80u;
        if (offset + k > n) return 0;
        for (uint32_t i = 0; i < k; ++i) {
            len = (len << 8) | p[offset + i];
            if (len > n) return 0;  // cannot fit; also keeps the shift from overflowing
        }
        offset += k;
    }
    if (offset + len > n) return 0;
    return static_cast<uint32_t>(offset + len);
}

// Position of the first pair of zero octets in p[0..n), or n.
uint32_t rawEndOfContents(const uint8_t* p, uint32_t n, bool* found) {
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0) {
            *found = true;
            return i;
        }
    }
    *found = false;
    return n;
}

// Content length of an indefinite-length element whose content starts at p
// and may run to p + n: up to the end-of-contents octets that close it,
// skipping nested elements (which may themselves be indefinite). Linear in n.
uint32_t indefiniteContentLength(const uint8_t* p, uint32_t n, bool constructed, bool* found) {
    *found = false;
    if (!constructed) return rawEndOfContents(p, n, found);
    uint32_t pos = 0;
    uint32_t depth = 0;
    while (pos < n) {
        if (p[pos] == 0 && pos + 1 < n && p[pos + 1] == 0) {
            if (depth == 0) {
                *found = true;
                return pos;
            }
            --depth;
            pos += 2;
            continue;
        }
        bool indefinite = false;
        const uint32_t size = definiteSize(p + pos, n - pos, &indefinite);
        if (size == 0) return n;
        if (indefinite) {
            if (p[pos] & 0x20) {
                ++depth;
                pos += 2;
            } else {
                bool inner = false;
                const uint32_t len = rawEndOfContents(p + pos + 2, n - pos - 2, &inner);
                if (!inner) return n;
                pos += 2 + len + 2;
            }
            continue;
        }
        pos += size;
    }
    return n;
}

} // namespace

void Out::hex2(uint32_t v) {
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kHexDigits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    if (n < 2) buf[n++] = '0';
    while (n > 0) s_.push_back(buf[--n]);
}

void Out::dec(int32_t v) {
    s_.append(std::to_string(v));
}

void Out::indent(int level) {
    for (int i = 0; i < level; ++i) s_.append("    ");
}

void Out::tagLine(int level, std::string_view title, int tag, uint32_t len) {
    indent(level);
    s_.append(title);
    s_.append(": ");
    hex2(static_cast<uint32_t>(tag));
    s_.append(", Len: ");
    hex2(len);
    s_.push_back('\n');
}

void Out::nameLine(int level, std::string_view name) {
    indent(level);
    s_.append(name);
    s_.append(":\n");
}

ElementHeader readHeader(const uint8_t* element, uint32_t remaining) {
    ElementHeader h;
    if (remaining == 0) return h;
    h.tag = element[0];
    if (remaining < 2) {
        h.contentOffset = 1;
        h.headerCount = 1;
        h.consumed = 1;
        return h;
    }
    const uint8_t l = element[1];
    uint64_t declared = 0;
    uint64_t offset = 2;
    if (l < 0x80) {
        declared = l;
        h.headerCount = 1;
    } else if (l == 0x80) {
        h.indefinite = true;
        h.headerCount = 3;
    } else {
        const uint32_t k = l - 0x80u;
        h.headerCount = k + 1;
        // Only the length octets that are present count; a value that
        // cannot fit in what remains is as good as "everything".
        for (uint32_t i = 0; i < k && offset + i < remaining; ++i) {
            declared = (declared << 8) | element[offset + i];
            if (declared > remaining) declared = remaining;
        }
        offset = std::min<uint64_t>(offset + k, remaining);
    }
    h.contentOffset = static_cast<uint32_t>(offset);
    const uint32_t avail = remaining - h.contentOffset;
    if (!h.indefinite) {
        h.contentLength = static_cast<uint32_t>(std::min<uint64_t>(declared, avail));
        h.consumed = h.contentOffset + h.contentLength;
    } else {
        bool found = false;
        h.contentLength = indefiniteContentLength(element + h.contentOffset, avail,
                                                  (h.tag & 0x20) != 0, &found);
        h.consumed = h.contentOffset + h.contentLength + (found ? 2 : 0);
    }
    return h;
}

uint32_t getLen(const uint8_t** cursor, uint32_t remaining, uint32_t* headerCount) {
    const ElementHeader h = readHeader(*cursor, remaining);
    *cursor += h.contentOffset;
    if (headerCount) *headerCount = h.headerCount;
    return h.contentLength;
}

int32_t getINTEGER(const uint8_t* octets, uint32_t length) {
    // Kept in 32 unsigned bits, so longer values simply keep their low part.
    uint32_t v = 0;
    for (uint32_t i = 0; i < length; ++i) v = (v << 8) | octets[i];
    return static_cast<int32_t>(v);
}

uint32_t decodeINTEGER(int32_t* value, const uint8_t* element, uint32_t remaining) {
    const ElementHeader h = readHeader(element, remaining);
    *value = getINTEGER(element + h.contentOffset, h.contentLength);
    return h.consumed;
}

namespace {

// "<indent>name: " and the INTEGER shown by showValue, or "no data" when the
// enclosing data has ended.
template <typename ShowValue>
uint32_t printIntegerWith(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining,
                          ShowValue&& showValue) {
    out.indent(level);
    out.text(name);
    if (remaining == 0) {
        out.text(kNoData);
        return 0;
    }
    int32_t value = 0;
    const uint32_t used = decodeINTEGER(&value, element, remaining);
    out.text(": ");
    showValue(value);
    return used;
}

} // namespace

uint32_t printINTEGER(Out& out, std::string_view name, int level, const uint8_t* element, uint32_t remaining) {
    return printIntegerWith(out, name, level, element, remaining, [&](int32_t value) {
        out.dec(value);
        out.ch('\n');
    });
}

uint32_t printNamedINTEGER(Out& out, std::string_view name, int level, const uint8_t* element,
                           uint32_t remaining, const char* const* names, int count) {
    return printIntegerWith(out, name, level, element, remaining, [&](int32_t value) {
        out.text(value >= 0 && value < count ? names[value] : "Unknown");
        out.ch('(');
        out.dec(value);
        out.text(")\n");
    });
}

uint32_t printNamedENUM(Out& out, std::string_view name, int level, const uint8_t* element,
                        uint32_t remaining, const char* const* names, int count) {
    return printNamedINTEGER(out, name, level, element, remaining, names, count);
}

uint32_t printRawApdu(Out& out, std::string_view title, int level, const uint8_t* element, uint32_t remaining) {
    if (remaining == 0) {
        out.indent(level);
        out.text(title);
        out.text(kNoData);
        return 0;
    }
    const ElementHeader h = readHeader(element, remaining);
    out.tagLine(level, title, h.tag, h.contentLength);
    out.indent(level + 1);
    const uint8_t* content = element + h.contentOffset;
    for (uint32_t i = 0; i < h.contentLength; ++i) {
        out.hex2(content[i]);
        out.ch(' ');
        if (i % 16 == 15) {
            out.ch('\n');
            out.indent(level + 1);
        }
    }
    if (h.contentLength > 0 && h.contentLength % 16 == 0)
        out.ch('\n');
    else
        out.text("\n\n");
    return h.consumed;
}

uint32_t skipSTRUCTURE(const uint8_t* element, uint32_t remaining) {
    // The first content octet: right after the length octets, which for the
    // indefinite form is just the one 0x80 octet.
    return readHeader(element, remaining).contentOffset;
}

void indentLevel(Out& out, int level) {
    out.indent(level);
}

} // namespace facdec
