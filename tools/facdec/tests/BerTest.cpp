// Length and integer reading, checked on hand-made and public BER vectors.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace facdec_test;

namespace {

// A heap copy of exactly the octets, so any read past the end is caught by
// the address sanitizer.
std::unique_ptr<uint8_t[]> exact(const std::vector<uint8_t>& v) {
    auto p = std::make_unique<uint8_t[]>(v.size() ? v.size() : 1);
    std::copy(v.begin(), v.end(), p.get());
    return p;
}

} // namespace

TEST(Ber, LengthForms) {
    struct {
        const char* hex;
        uint32_t content, headerCount, consumed;
    } cases[] = {
        {"04 03 41 42 43", 3, 1, 5},
        {"04 81 03 41 42 43", 3, 2, 6},
        {"04 82 00 03 41 42 43", 3, 3, 7},
        {"24 80 04 01 41 00 00", 3, 3, 7},        // indefinite: content up to the end-of-contents
        {"04 80 41 42 00 00 99", 2, 3, 6},        // primitive indefinite: first zero pair
        {"24 80 04 01 41", 3, 3, 5},              // no end-of-contents: runs to the end
        {"04 10 41 42", 2, 1, 4},                 // declared past the end: clamped
        {"04 84 FF FF FF FF 41", 1, 5, 7},        // huge long form: clamped
        {"04 FF 00", 0, 128, 3},                  // long form with its length octets missing
        {"04", 0, 1, 1},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> v = octets(c.hex);
        const auto p = exact(v);
        const uint8_t* cursor = p.get();
        uint32_t h = 0;
        EXPECT_EQ(facdec::getLen(&cursor, static_cast<uint32_t>(v.size()), &h), c.content) << c.hex;
        EXPECT_EQ(h, c.headerCount) << c.hex;
        EXPECT_EQ(facdec::readHeader(p.get(), static_cast<uint32_t>(v.size())).consumed, c.consumed) << c.hex;
        EXPECT_LE(static_cast<size_t>(cursor - p.get()), v.size()) << c.hex;
    }
    EXPECT_EQ(facdec::readHeader(nullptr, 0).consumed, 0u);
}

TEST(Ber, IntegersKeepTheirLow32Bits) {
    const uint8_t ff[] = {0xFF};
    const uint8_t x100[] = {0x01, 0x00};
    const uint8_t m1[] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t five[] = {0x7F, 0x00, 0x00, 0x00, 0x05};
    EXPECT_EQ(facdec::getINTEGER(ff, 1), 255);
    EXPECT_EQ(facdec::getINTEGER(x100, 2), 256);
    EXPECT_EQ(facdec::getINTEGER(m1, 4), -1);
    EXPECT_EQ(facdec::getINTEGER(five, 5), 5);
    EXPECT_EQ(facdec::getINTEGER(nullptr, 0), 0);
}

TEST(Ber, PublicVectorsReadWhole) {
    const std::string folder = std::string(QV_CORPUS_DIR) + "/ber";
    std::ifstream in(folder + "/asn1js_vectors.tsv");
    if (!in) GTEST_SKIP() << "corpus folder " << folder << " not found";
    std::string line;
    std::getline(in, line);  // column names
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hex, expected, comment;
        std::getline(fields, hex, '\t');
        std::getline(fields, expected, '\t');
        std::getline(fields, comment, '\t');
        const std::vector<uint8_t> v = octets(hex);
        const auto p = exact(v);
        const uint32_t n = static_cast<uint32_t>(v.size());
        const facdec::ElementHeader h = facdec::readHeader(p.get(), n);
        // Every vector is one complete element, definite or indefinite.
        EXPECT_EQ(h.consumed, n) << comment;
        if (v[0] == 0x02 && h.contentLength <= 4 && expected.find_first_not_of("-0123456789") == std::string::npos) {
            const int64_t want = std::stoll(expected);
            const uint64_t mask = (uint64_t{1} << (8 * h.contentLength)) - 1;
            EXPECT_EQ(static_cast<uint32_t>(facdec::getINTEGER(p.get() + h.contentOffset, h.contentLength)),
                      static_cast<uint32_t>(static_cast<uint64_t>(want) & mask))
                << comment;
        }
        // As a component of a Facility element it is dumped raw, in full.
        if (h.tag != 0xA1 && h.tag != 0xA2 && h.tag != 0xA3 && h.tag != 0xA4 && h.tag != 0x8B && h.tag != 0xAA) {
            std::ostringstream title;
            title << "Apdu: " << std::uppercase << std::hex << (h.tag < 16 ? "0" : "") << h.tag << ", Len: "
                  << (h.contentLength < 16 ? "0" : "") << h.contentLength << "\n";
            const std::string tree = decodeHex("1C 00 91 " + hex);
            EXPECT_EQ(tree.find(title.str()), I(1, "Facility Ie Data: \n").size() + 4) << comment << "\n" << tree;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 64);
}
