/*
 * Computes MD5 digests in a streaming way. Update feeds whole 64-byte blocks straight from the
 * caller's bytes to Block, which folds them into state_, and keeps a shorter remainder in pending_
 * for the next call. Finish pads through Update itself, reads the digest out of state_ and resets
 * the object; Of and RawOf run that sequence on one input.
 */
#include "base/Md5.h"

#include <cstring>

namespace qv {
namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1 to 31, as a shift by 32 is undefined; the shifts in kShift run from 4 to
// 23.
constexpr uint32_t Rotate(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void Md5::Block(const uint8_t* p) {
    uint32_t w[16];
    // Words are built low byte first by shifts, so neither the host's byte order nor the alignment
    // of p matters.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned round = i / 16;
        uint32_t f;
        unsigned g;
        // g picks the message word; the multipliers 5, 3 and 7 are odd, so each round uses all 16
        // words once. Step 17 takes word (5 * 17 + 1) % 16 = 6.
        switch (round) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t next = b + Rotate(a + f + kSine[i] + w[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::Update(std::string_view bytes) {
    // An empty view may have no address, and memcpy wants one even for no bytes.
    if (bytes.empty()) return;
    auto p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    length_ += n;
    // Earlier leftovers go first, to keep byte order: with 60 pending and 10 new bytes, 4 complete
    // the block and 6 become pending.
    if (pendingBytes_ > 0) {
        const size_t take = std::min(n, sizeof pending_ - pendingBytes_);
        std::memcpy(pending_ + pendingBytes_, p, take);
        pendingBytes_ += take;
        p += take;
        n -= take;
        if (pendingBytes_ < sizeof pending_) return;
        Block(pending_);
        pendingBytes_ = 0;
    }
    for (; n >= 64; p += 64, n -= 64) Block(p);
    if (n > 0) std::memcpy(pending_, p, n);
    pendingBytes_ = n;
}

Md5::Digest Md5::Finish() {
    // Taken before padding, because Update adds the padding to length_ too.
    const uint64_t bits = length_ * 8;
    static constexpr uint8_t kPad[64] = {0x80};
    // One 0x80 byte, zeros up to 56 bytes into a block, then the length.
    const size_t padBytes = pendingBytes_ < 56 ? 56 - pendingBytes_ : 120 - pendingBytes_;
    // With 60 bytes pending, 60 of padding reach 120, and the 8 length bytes end the second block
    // exactly, leaving nothing pending. The longest padding, at 56 pending, is all 64 bytes of
    // kPad.
    Update(std::string_view(reinterpret_cast<const char*>(kPad), padBytes));
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = uint8_t(bits >> (8 * i));
    Update(std::string_view(reinterpret_cast<const char*>(tail), sizeof tail));
    Digest out;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) out[size_t(4 * i + k)] = uint8_t(state_[i] >> (8 * k));
    *this = Md5();
    return out;
}

Md5::Digest Md5::Of(std::string_view bytes) {
    Md5 m;
    m.Update(bytes);
    return m.Finish();
}

std::string Md5::RawOf(std::string_view bytes) {
    const Digest d = Of(bytes);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string Md5::Hex(const Digest& d) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (uint8_t b : d) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

}  // namespace qv
