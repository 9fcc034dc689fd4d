// MD5 digests, computed here rather than by a cryptography library: the
// program needs only this one digest (a SIP message's fingerprint for the
// call flows, and the check of a downloaded installer against its published
// sum), and a library loaded for it would be mapped into every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;

    Md5() = default;
    // Adds bytes to what is digested; any number of times, in any sizes.
    void Update(std::string_view bytes);
    // The digest of everything added; the object starts afresh afterwards.
    Digest Finish();

    // The digest of `bytes` at once.
    static Digest Of(std::string_view bytes);
    // The same as 16 raw bytes in a string.
    static std::string RawOf(std::string_view bytes);
    // A digest as 32 lower-case hex digits.
    static std::string Hex(const Digest& d);

private:
    void Block(const uint8_t* p);

    uint32_t state_[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    uint64_t length_ = 0;  // bytes added
    uint8_t pending_[64] = {};
    size_t pendingBytes_ = 0;
};

}  // namespace qv
