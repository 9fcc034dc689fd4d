// Hex text to octets, and the gate in front of the decoder.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace facdec_test;

namespace {

// Pins down how facilityStringToBytes pairs up characters and which counts passesDecodeGate lets
// through to decoding. Most tests use convert, which fills the buffer with a marker first, so an
// octet that was not stored still shows the marker. The count is handed back apart from the buffer
// because it can exceed the buffer's size.
std::vector<uint8_t> convert(std::string_view text, int32_t* count, uint8_t fill = 0xAA) {
    std::vector<uint8_t> buf(facdec::kBufferSize, fill);
    *count = facdec::facilityStringToBytes(text, buf.data());
    return buf;
}

} // namespace

TEST(HexInput, SameOctetsWhateverTheSpacingAndCase) {
    const char* forms[] = {"1C059F", "1c059f", "1C 05 9F", "1C\t05\n9F", " 1 C 0 5 9 F ", "1C\v05\f9F\r"};
    for (const char* f : forms) {
        int32_t n = 0;
        const std::vector<uint8_t> b = convert(f, &n);
        ASSERT_EQ(n, 3) << f;
        EXPECT_EQ(b[0], 0x1C) << f;
        EXPECT_EQ(b[1], 0x05) << f;
        EXPECT_EQ(b[2], 0x9F) << f;
    }
}

// Pairing counts non-blank characters, not just hex digits: the G in 1C05G is the odd fifth one
// and is dropped.
TEST(HexInput, OddLastDigitIsAlwaysIgnored) {
    for (const char* f : {"1C059", "1C 05 9", "1C05 9 ", "1C05G"}) {
        int32_t n = 0;
        const std::vector<uint8_t> b = convert(f, &n);
        EXPECT_EQ(n, 2) << f;
        EXPECT_EQ(b[2], 0xAA) << f;  // nothing stored for the odd digit
    }
}

// A valid first digit survives a bad second one, so fz gives 0x0F, while a bad first character or
// a sign makes the whole pair 0.
TEST(HexInput, PairsThatDoNotParseGiveZero) {
    struct {
        const char* text;
        uint8_t value;
    } cases[] = {{"G1", 0x00}, {"-1", 0x00}, {"+1", 0x00}, {"xx", 0x00}, {"A-", 0x0A}, {"0x", 0x00}, {"fz", 0x0F}};
    for (const auto& c : cases) {
        int32_t n = 0;
        // A full buffer from an earlier line must not show through.
        const std::vector<uint8_t> b = convert(std::string(c.text) + "00", &n, 0xAA);
        ASSERT_GE(n, 1) << c.text;
        EXPECT_EQ(b[0], c.value) << c.text;
    }
}

TEST(HexInput, EmptyAndBlankTextHaveNoPairs) {
    for (const char* f : {"", " ", "\t\n", "7"}) {
        int32_t n = -1;
        convert(f, &n);
        EXPECT_EQ(n, 0) << f;
        EXPECT_FALSE(facdec::passesDecodeGate(n));
    }
}

TEST(HexInput, OverlongTextIsCountedButNeverWrittenPastTheBuffer) {
    std::string text(20000 * 2, 'F');
    // The 64 extra octets keep their 0x11 unless a write runs past kBufferSize.
    std::vector<uint8_t> buf(facdec::kBufferSize + 64, 0x11);
    const int32_t n = facdec::facilityStringToBytes(text, buf.data());
    EXPECT_EQ(n, 20000);
    EXPECT_EQ(buf[facdec::kBufferSize - 1], 0xFF);
    for (size_t i = facdec::kBufferSize; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x11) << i;
    EXPECT_FALSE(facdec::passesDecodeGate(n));
}

TEST(HexInput, DecodeGate) {
    EXPECT_FALSE(facdec::passesDecodeGate(0));
    EXPECT_TRUE(facdec::passesDecodeGate(1));
    EXPECT_TRUE(facdec::passesDecodeGate(4094));
    EXPECT_FALSE(facdec::passesDecodeGate(4095));
    EXPECT_FALSE(facdec::passesDecodeGate(-1));

    // 4094 pairs are decoded, 4095 are not.
    auto padded = [](int pairs) {
        // The start is 4 pairs; zeros fill up to the wanted count, so 4094 pairs make 8188 digits.
        std::string hex = "1C0091A5";
        while (static_cast<int>(hex.size()) < pairs * 2) hex += "00";
        return hex;
    };
    std::vector<uint8_t> buf(facdec::kBufferSize);
    std::string out;
    facdec::decodeHexText(padded(4094), buf.data(), out);
    EXPECT_EQ(out.rfind(I(1, "Facility Ie Data: "), 0), 0u);
    // Without this, text left from the first call would hide whether the refused one wrote
    // anything.
    out.clear();
    facdec::decodeHexText(padded(4095), buf.data(), out);
    EXPECT_EQ(out, "");
}
