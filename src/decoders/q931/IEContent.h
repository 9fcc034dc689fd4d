// The content of one Q.931 information element as its decoders read it: a
// view the element lends for one decode, plus the two readings every decoder
// shares (the octets shown as hex and text, the name of an identifier).
// Nothing here knows the element class, so the decoders sit below it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::q931 {

struct IEContent {
    const std::vector<int64_t>* octets = nullptr;  // content octet k at index k, 1 .. size
    int64_t size = 0;
    int64_t identifier = 0;
    // Content octet k (1-based); 0 when k is outside the element, so a short
    // element can never lead to a read past its end.
    int64_t Octet(int64_t k) const { return (octets && k >= 1 && k <= size) ? (*octets)[size_t(k)] : 0; }
};

// Content octets first .. last (1-based, clamped to the element): runs of
// hex ("0x0A1B"), and with `asText` runs of printable bytes in quotes.
std::string ShowOctets(const IEContent& ie, int64_t first, int64_t last, bool asText);
// Name of a variable-length element identifier.
std::string IETypeName(int64_t identifier);

}  // namespace qv::q931
