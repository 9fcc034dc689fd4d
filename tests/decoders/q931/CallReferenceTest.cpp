/*
 * Checks the hex helpers, the call reference value read from a frame, the table of call reference
 * flags and the message type names. A frame is handled as hex text: its octets are decoded, the
 * second one gives the length of the call reference, and the octets after it give the value. That
 * length then decides both the printed width and which bit is the flag. Most checks sit on the
 * edges, such as cut-off frames, lengths of 0 and 8, and indexes just outside the table.
 */
#include <gtest/gtest.h>

#include "FakeApp.h"
#include "decoders/q931/CallReference.h"
#include "decoders/q931/HexOctets.h"
#include "decoders/q931/Q931Message.h"

namespace {
namespace call_reference_test {

using qv::app::TheApp;
using qv::q931::CallRefArray;
using qv::q931::CallReference;
using qv::q931::Q931Message;

using HexOctetsTest = Q931Test;
using CallReferenceTest = Q931Test;
using MessageTypeNamesTest = Q931Test;

TEST_F(HexOctetsTest, FormatHexGivesTwoDigitsPerOctet) {
    EXPECT_EQ(qv::FormatHex(0), "00");
    EXPECT_EQ(qv::FormatHex(10), "0A");
    EXPECT_EQ(qv::FormatHex(16), "10");
    EXPECT_EQ(qv::FormatHex(255), "FF");
    // Two digits are a minimum, so a value above one octet is printed in full and not cut.
    EXPECT_EQ(qv::FormatHex(256), "100");
    EXPECT_EQ(qv::FormatHex(171), "AB");
}

TEST_F(HexOctetsTest, CreateHexArrayIsOneBasedAndReadsWholeOctets) {
    std::vector<int64_t> o;
    // Slot 0 is a filler, so octet n of the frame sits at index n. "a1F" holds one whole octet,
    // 0xA1 = 161, and the odd last digit is dropped.
    qv::CreateHexArray("a1F", o);
    ASSERT_EQ(o.size(), 2u);  // last index 1
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 161);
    qv::CreateHexArray("", o);
    // The vector still held two elements from the call before, so this also shows that old content
    // is replaced.
    EXPECT_EQ(o.size(), 1u);  // last index 0
    qv::CreateHexArray("0802zz", o);
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[2], 2);
    EXPECT_EQ(o[3], 0);  // non-hex reads as 0, never as a stray value
}

TEST_F(CallReferenceTest, TextHasTwoDigitsPerOctet) {
    struct Case {
        int64_t value, length;
        const char* text;
    };
    // The width is twice the length, padded with zeros: 0x123 with length 3 gives six digits. It
    // is only a minimum, so 0x123 with length 1 keeps its three digits, and length 0 still prints
    // one.
    const std::vector<Case> cases = {
        {0x05, 1, "0x05"},       {0x85, 1, "0x85"},       {1, 2, "0x0001"},
        {0, 2, "0x0000"},        {0x80A1, 2, "0x80A1"},   {0x123, 3, "0x000123"},
        {0, 0, "0x0"},            {5, 3, "0x000005"},      {0x123, 1, "0x123"},
        {5, 8, "0x0000000000000005"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallReference(c.value, c.length).CallRefString(), c.text) << c.text;
    }
}

TEST_F(CallReferenceTest, ValueWithoutFlagBit) {
    struct Case {
        int64_t value, length, noMsb;
    };
    // The flag is the top bit of the stated length, not of the value: 0x8001 with length 2 loses
    // 0x8000 and gives 1. Length 0 has no flag bit, and -1 comes back unchanged.
    const std::vector<Case> cases = {
        {0x85, 1, 5},          {0x7F, 1, 127},       {0x8001, 2, 1},
        {0x7FFF, 2, 32767},    {0, 0, 0},            {0x800005, 3, 5},
        {0x008000, 3, 0x8000},  // a three-octet value keeps bit 16: its flag is bit 24
        {-1, 2, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallReference(c.value, c.length).GetValueNoMSB(), c.noMsb) << c.value << "/" << c.length;
    // Eight octets with the flag set: the flag is the sign bit of the stored value.
    CallReference eight("0808FFFFFFFFFFFFFFFF05");
    EXPECT_EQ(eight.GetLength(), 8);
    EXPECT_EQ(eight.GetValueNoMSB(), INT64_MAX);
    // The text shows the stored bits as unsigned, so no minus sign appears although the value is
    // negative.
    EXPECT_EQ(eight.CallRefString(), "0xFFFFFFFFFFFFFFFF");
}

TEST_F(CallReferenceTest, ReadFromFrameHex) {
    struct Case {
        const char* frame;
        bool valid;
        int64_t length;
        const char* text;
    };
    // The low four bits of the second octet are the length, so 0x12 means 2. Missing octets are
    // not an error: with only 80 present the value is 0x80, padded to "0x0080". Lengths above 8 do
    // not fit the 64-bit value and make the reference invalid with length 0.
    const std::vector<Case> cases = {
        {"0802000105", true, 2, "0x0001"},
        {"080185", true, 1, "0x85"},
        {"080062", true, 0, "0x0"},
        {"08", true, 0, "0x0"},
        {"", true, 0, "0x0"},
        {"0802", true, 2, "0x0000"},       // value octets missing
        {"080280", true, 2, "0x0080"},     // one of two value octets present
        {"08120001", true, 2, "0x0001"},   // spare high bits of the length octet are ignored
        {"08028001XY", true, 2, "0x8001"},
        {"0809000000000000000000", false, 0, ""},  // nine octets: no call reference
        {"080F0001", false, 0, ""},
    };
    for (const auto& c : cases) {
        CallReference ref{std::string_view(c.frame)};
        EXPECT_EQ(ref.IsValid(), c.valid) << c.frame;
        EXPECT_EQ(ref.GetLength(), c.length) << c.frame;
        if (c.valid) {
            EXPECT_EQ(ref.CallRefString(), c.text) << c.frame;
        }
        // The factory reports an invalid reference as null, so its result must agree with IsValid
        // for the same frame.
        EXPECT_EQ(CallReference::FromFrameHex(c.frame) != nullptr, c.valid) << c.frame;
    }
    EXPECT_EQ(CallReference(std::string_view("080185")).GetValueNoMSB(), 5);
    EXPECT_EQ(CallReference(5, 2).GetLength(), 2);
    EXPECT_EQ(CallReference(5, 2).CallRefString(), "0x0005");
}

TEST_F(CallReferenceTest, FlagTableChecksBothBounds) {
    CallRefArray flags;
    EXPECT_FALSE(flags.GetCallRef(0));
    EXPECT_FALSE(flags.GetCallRef(32767));
    // Valid indexes run from 0 to 32767, the range of a two-octet reference without its flag bit.
    flags.SetCallRef(32767);
    flags.SetCallRef(0);
    EXPECT_TRUE(flags.GetCallRef(32767));
    EXPECT_TRUE(flags.GetCallRef(0));

    // Writes outside the range are ignored, and reads there give false.
    flags.SetCallRef(32768);
    EXPECT_FALSE(flags.GetCallRef(32768));
    flags.SetCallRef(-1);
    EXPECT_FALSE(flags.GetCallRef(-1));
    // Nothing is compared here; the call only has to return without touching the table.
    flags.ClearCallRef(INT64_MIN);

    flags.ClearCallRef(0);
    EXPECT_FALSE(flags.GetCallRef(0));
    flags.Clear();
    // Clearing index 0 left this flag set, so it is Clear that resets it.
    EXPECT_FALSE(flags.GetCallRef(32767));
}

TEST_F(MessageTypeNamesTest, NamesByDiscriminatorAndBack) {
    // The discriminator selects the name table: 0x0F is SERVICE under 0x43 but CONNECT_ACK under
    // 8.
    EXPECT_EQ(Q931Message::GetMessageTypeText(0x43, 0x0F), "SERVICE");
    EXPECT_EQ(Q931Message::GetMessageTypeText(3, 0x07), "SERVICE ACK");
    EXPECT_EQ(Q931Message::GetMessageTypeText(8, 0x0F), "CONNECT_ACK");
    EXPECT_EQ(Q931Message::GetMessageTypeText(3, 0x05), "UNKNOWN");
    EXPECT_EQ(Q931Message::GetMessageTypeText(9, 0x05), "UNKNOWN PD");
    EXPECT_EQ(Q931Message::GetMessageTypeText(8, 0x85), "UNKNOWN");
    EXPECT_EQ(Q931Message::DecodeMessageTextToType("CONNECT_ACK"), 15);
    EXPECT_EQ(Q931Message::DecodeMessageTextToType("1TR6 CLOSE_ACK"), 119);
    EXPECT_EQ(Q931Message::DecodeMessageTextToType("UNKNOWN"), 0);
    // Every name maps back to its own code.
    for (int64_t code = 0; code < 256; ++code) {
        const std::string name = Q931Message::DecodeMessageType(code);
        // Codes without a name share the text UNKNOWN, which maps back to 0, so they cannot make
        // the round trip.
        if (name != "UNKNOWN") {
            EXPECT_EQ(Q931Message::DecodeMessageTextToType(name), code) << name;
        }
    }
}

}  // namespace call_reference_test
}  // namespace
