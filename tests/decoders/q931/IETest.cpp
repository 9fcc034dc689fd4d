/*
 * Checks how one information element is cut out of a frame's octets, worded as a display line and
 * kept in a list. Frame turns hex text into an octet array and builds an IE at octet 1, and the
 * table tests compare its identifier, sizes, cause and text with fixed values. The last test
 * leaves framing aside and drives IEList through its cursor, which must be reset before anything
 * can be read. The fixture installs a fake App before each test and takes it away afterwards, so
 * requests or answers cannot carry over from one test to the next.
 */
#include <gtest/gtest.h>

#include "FakeApp.h"
#include "decoders/q931/IE.h"

namespace {
namespace ie_test {

using qv::q931::IE;
using qv::q931::IEList;
using qv::q931::IEListNode;

namespace {

// The element framed at the start of a frame made of just these octets.
IE Frame(std::string_view spacedHex) {
    const auto o = Octets(spacedHex);
    // The array is 1-based, so its size is one more than the number of octets. "08 02 80 90" gives
    // five entries and a frame length of 4. The last argument is the 1-based position at which the
    // element starts.
    return IE(o, int64_t(o.size()) - 1, 1);
}

// The micro sign as its two UTF-8 bytes, spelled out so that the expected text does not depend on
// the encoding in which this source is saved.
const std::string kMu = "\xC2\xB5";

}  // namespace

using IETest = Q931Test;

// The identifier, length and value of an element are taken from what the frame holds, not from
// what the length octet claims. A claim larger than the rest of the frame is cut down to the
// octets present.
TEST_F(IETest, Framing) {
    struct Case {
        const char* hex;
        // dataSize counts the value octets only, while size also counts the identifier and length
        // octets. "70 05 31 32 33" claims five octets but holds three, so dataSize is 3 and size
        // is 2 + 3 = 5.
        int64_t id, dataSize, size, cause;
        bool single;
    };
    // With the top bit set, one octet is the whole element. A1 and A5 keep the full octet as
    // identifier, while 96 splits into identifier 0x90 and value 6, which counts as one data octet
    // although size stays 1. 7E has a two-octet length: "7E 01 00 01 02 03" claims 256 octets and
    // holds 3, so size is 3 + 3 = 6. With the length missing or incomplete, size is still 2. A
    // cause needs a second data octet, so "08 01 80" gives 0.
    const std::vector<Case> cases = {
        {"A1", 0xA1, 0, 1, 0, true},
        {"A5", 0xA5, 0, 1, 0, true},
        {"96", 0x90, 1, 1, 0, true},
        {"B3", 0xB0, 1, 1, 0, true},
        {"08 02 80 90", 8, 2, 4, 0x90, false},
        {"08 01 80", 8, 1, 3, 0, false},
        {"08 05 80 90", 8, 2, 4, 0x90, false},
        {"70 05 31 32 33", 0x70, 3, 5, 0, false},
        {"7E 00 03 01 02 03", 0x7E, 3, 6, 0, false},
        {"7E 01 00 01 02 03", 0x7E, 3, 6, 0, false},
        {"7E 05", 0x7E, 0, 2, 0, false},
        {"7E 00", 0x7E, 0, 2, 0, false},
        {"70", 0x70, 0, 2, 0, false},
        {"08 FF", 8, 0, 2, 0, false},
    };
    // The row's hex text goes into each failure message, because an EXPECT failure does not stop
    // the loop and the values alone would not tell which row went wrong.
    for (const auto& c : cases) {
        IE ie = Frame(c.hex);
        EXPECT_EQ(ie.getIdentifier(), c.id) << c.hex;
        EXPECT_EQ(ie.GetDataSize(), c.dataSize) << c.hex;
        EXPECT_EQ(ie.GetSize(), c.size) << c.hex;
        EXPECT_EQ(ie.getCause(), c.cause) << c.hex;
        EXPECT_EQ(ie.IsSingleByte(), c.single) << c.hex;
    }
}

TEST_F(IETest, FramingReadsOnlyInsideTheFrame) {
    // A position or size beyond the array never reads outside it.
    const auto o = Octets("08 02 80");
    // The frame length of 10 is more than the array holds. From position 2 the identifier is 02
    // and the length octet is 0x80, a claim of 128, but no octet follows it and the data size must
    // come out as 0.
    IE past(o, 10, 2);
    EXPECT_EQ(past.getIdentifier(), 2);
    EXPECT_EQ(past.GetDataSize(), 0);
    // Position 4 lies one past the last octet. The element must then be empty, and asking it for
    // an octet gives 0 instead of reading past the array.
    IE outside(o, 3, 4);
    EXPECT_EQ(outside.GetDataSize(), 0);
    EXPECT_EQ(outside.Octet(1), 0);
    // An element in the middle of a frame takes its octets from there.
    const auto f = Octets("08 02 00 01 05 04 03 80 90 A3 A1");
    // The element starts at octet 6 with 04 03, so it covers octets 6 to 10. Octet(n) counts from
    // 1 within the value: Octet(3) is A3, and Octet(4) is 0 although the frame goes on with A1.
    IE bc(f, 11, 6);
    EXPECT_EQ(bc.GetSize(), 5);
    EXPECT_EQ(bc.Octet(3), 0xA3);
    EXPECT_EQ(bc.Octet(4), 0);
}

// Holds the exact wording of the display lines, including trailing blanks and double spaces. A
// change of spacing in the decoder therefore fails here even when the meaning is the same.
TEST_F(IETest, DisplayLines) {
    struct Case {
        const char* hex;
        // A std::string and not a plain pointer, because the rows with the micro sign build their
        // text by joining strings at run time.
        std::string line;
    };
    // Many rows turn on single bits. In "18 03 A9 83 97" the channel is 0x97 without its top bit,
    // 0x17 = 23; A1 in place of A9 makes it preferred instead of exclusive. E9 announces interface
    // identifiers, which run up to the first octet with the top bit set: 01 82 reads as 1, 2. In a
    // calling number, 21 lets a presentation octet follow, while A1 has the digits start at once.
    // A progress indicator is worded only for exactly two octets held, so a claim of 4 with two
    // present is still worded.
    const std::vector<Case> cases = {
        // single-octet elements
        {"A0", "More Data"},
        {"A1", "Sending Complete"},
        {"A5", "Unknown 1-byte IE"},
        {"83", "Reserved 1-byte IE"},
        {"96", "Locking shift to codeset 6"},
        {"9E", "Non-locking shift to codeset 6"},
        {"D2", "Repeat Indicator = 0x02"},
        {"C5", "Unknown 1-byte IE"},
        {"B0", "Congestion Level = Receiver Ready"},
        {"BF", "Congestion Level = Receiver Not Ready"},
        {"B5", "Congestion Level = Reserved Value"},
        // cause
        {"08 02 80 90", "Cause i = 0x8090 - Normal call clearing "},
        {"08 02 82 9F", "Cause i = 0x829F - Normal, unspecified or Special intercept, call blocked group restriction"},
        {"08 03 80 E0 18", "Cause i = 0x80E018 - Mandatory IE missing  (IE = Channel ID)"},
        {"08 03 80 E3 1C", "Cause i = 0x80E31C - IE Not implemented (IE = Facility)"},
        {"08 03 80 E4 7F", "Cause i = 0x80E47F - Invalid IE contents  (IE = UNRECOGNIZED IE TYPE (0x7F))"},
        {"08 03 80 E1 05", "Cause i = 0x80E105 - Message type not implemented  (MSG = SETUP)"},
        {"08 03 80 E5 99", "Cause i = 0x80E599 - Message not compatible with call state or protocol error threshold "
                           "exceeded  (MSG = UNKNOWN)"},
        {"08 02 80 E0", "Cause i = 0x80E0 - Mandatory IE missing "},
        {"08 04 80 90 01 02", "Cause i = 0x80900102 - Normal call clearing "},
        {"08 03 00 80 90", "Cause i = 0x008090 - Unknown Cause value "},
        {"08 02 80 10", "Cause i = 0x8010 - Unknown Cause value "},
        {"08 01 80", "Cause i = Memory Allocation Error in decodeCause()"},
        {"08 00", "Cause i = Memory Allocation Error in decodeCause()"},
        {"08 05 80", "Cause i = Memory Allocation Error in decodeCause()"},
        // call state, progress, notification, change status
        {"14 01 0A", "Call State i = 0x0A - Active"},
        {"14 01 CA", "Call State i = 0xCA - Active"},
        {"14 01 05", "Call State i = 0x05 - Reserved"},
        {"14 01 19", "Call State i = 0x19 - Overlap receiving"},
        {"14 00", "Call State i =  - "},
        {"1E 02 82 88", "Progress Indicator i = 0x8288 - In-band info or appropriate now available "},
        {"1E 02 82 08", "Progress Indicator i = 0x8208 - Reserved value "},
        {"1E 01 82", "Progress Indicator i = 0x82"},
        {"1E 03 82 88 00", "Progress Indicator i = 0x828800"},
        {"1E 00", "Progress Indicator i = "},
        {"1E 04 82 88", "Progress Indicator i = 0x8288 - In-band info or appropriate now available "},
        {"27 01 80", "Notification Indicator i = 0x80 - User Suspended"},
        {"27 01 81", "Notification Indicator i = 0x81 - User Resumed"},
        {"27 02 82 00", "Notification Indicator i = 0x8200 - Bearer Service Change"},
        {"27 01 83", "Notification Indicator i = 0x83 - Reserved"},
        {"27 00", "Notification Indicator i =  - Unknown"},
        {"01 01 C0", "Change Status i = 0xC0 - In Service"},
        {"01 01 C2", "Change Status i = 0xC2 - Out of Service"},
        {"01 01 C1", "Change Status i = 0xC1 - Unsupported Change Status Message"},
        {"01 01 82", "Change Status i = 0x82 - Unsupported Change Status Message"},
        {"01 01 C8", "Change Status i = 0xC8 - In Service"},
        {"01 00", "Change Status i =  - Invalid Change Status Message"},
        // bearer capability
        {"04 03 80 90 A3", "Bearer Capability i = 0x8090A3, ITU-T standard, Speech, Circuit mode, 64k, A-law"},
        {"04 03 80 90 A2", "Bearer Capability i = 0x8090A2, ITU-T standard, Speech, Circuit mode, 64k, " + kMu + "-law"},
        {"04 03 80 90 62", "Bearer Capability i = 0x809062, ITU-T standard, Speech, Circuit mode, 64k, " + kMu + "-law"},
        {"04 02 88 90", "Bearer Capability i = 0x8890, ITU-T standard, UDI, Circuit mode, 64k"},
        {"04 01 90", "Bearer Capability i = 0x90, ITU-T standard, 3.1kHz audio"},
        {"04 04 88 90 21 8F", "Bearer Capability i = 0x8890218F, Unknown Bearer Capability"},
        {"04 00", "Bearer Capability i = 0x"},
        {"04 01 10", "Bearer Capability i = 0x10, , Reserved capability"},
        {"04 03 88 18 86", "Bearer Capability i = 0x881886, ITU-T standard, UDI, Reserved mode, Reserved rate, "
                           "Reserved protocol"},
        {"04 03 80 90 42", "Bearer Capability i = 0x809042, ITU-T standard, Speech, Circuit mode, 64k, Reserved protocol"},
        {"04 02 80 0A", "Bearer Capability i = 0x800A, ITU-T standard, Speech, Reserved mode, Reserved rate"},
        {"04 03 C0 C0 A1", "Bearer Capability i = 0xC0C0A1, National standard, Speech, Packet mode, Packet mode rate, V.110"},
        // party numbers
        {"6C 05 21 83 35 35 35", "Calling Party Number i = '555' - Plan: ISDN, Type: National, Presentation Allowed, "
                                 "Network provided"},
        {"6C 04 A1 35 35 35", "Calling Party Number i = '555' - Plan: ISDN, Type: National"},
        {"6C 02 21 A0", "Calling Party Number i = Plan: ISDN, Type: National, Presentation Restricted, "
                        "User-provided, not screened"},
        {"6C 01 21", "Calling Party Number i = Plan: ISDN, Type: National"},
        {"6C 05 21 03 31 30 30", "Calling Party Number i = '100' - Plan: ISDN, Type: National, Presentation Reserved, "
                                 "Network provided"},
        {"6C 00", "Calling Party Number i = "},
        {"4C 05 41 81 32 30 31", "Connected Number i = '201' - Plan: ISDN, Type: Subscriber, Presentation Allowed, "
                                 "User-provided, verified and passed"},
        {"4C 00", "Connected Number i = "},
        {"70 04 C1 31 30 30", "Called Party Number i = '100' - Plan: ISDN, Type: Subscriber"},
        {"70 01 A1", "Called Party Number i = Plan: ISDN, Type: National"},
        {"70 04 91 34 34 31", "Called Party Number i = '441' - Plan: ISDN, Type: International"},
        {"70 01 52", "Called Party Number i = Plan: Reserved, Type: Reserved"},
        {"70 03 81 31 0A", "Called Party Number i = '1', 0x0A - Plan: ISDN, Type: Unknown"},
        {"70 00", "Called Party Number i = "},
        {"70 05 35 35 35", "Called Party Number i = '55' - Plan: Reserved, Type: Network specific"},
        {"74 06 21 00 8F 35 35 35", "Redirecting Number i = 0x008F, '555' - Plan: ISDN, Type: National"},
        {"74 01 72", "Redirecting Number i = Plan: Reserved, Type: Reserved"},
        {"74 00", "Redirecting Number i = "},
        // channel identification
        {"18 03 A9 83 97", "Channel ID i = 0xA98397 - PRI interface, Exclusive channel 23"},
        {"18 03 A1 83 81", "Channel ID i = 0xA18381 - PRI interface, Preferred channel 1"},
        {"18 01 89", "Channel ID i = 0x89 - BRI interface, Exclusive channel 0"},
        {"18 04 E9 81 83 97", "Channel ID i = 0xE9818397 - PRI interface, Interface Identifier = 1, Exclusive channel 23"},
        {"18 05 E9 01 82 83 85", "Channel ID i = 0xE901828385 - PRI interface, Interface Identifier = 1, 2, "
                                 "Exclusive channel 5"},
        {"18 01 E9", "Channel ID i = 0xE9 - PRI interface, Exclusive channel 0"},
        {"18 02 A9 83", "Channel ID i = 0xA983 - PRI interface, Exclusive channel 0"},
        {"18 03 A9 93 01", "Channel ID i = 0xA99301 - UnsupportedDecode"},
        {"18 03 A9 86 01", "Channel ID i = 0xA98601 - UnsupportedDecode"},
        {"18 03 A9 A3 97", "Channel ID i = 0xA9A397 - PRI interface, Exclusive channel 23"},
        {"18 04 A9 83 01 82", "Channel ID i = 0xA9830182 - PRI interface, Exclusive channel 1"},
        {"18 03 E9 01 02", "Channel ID i = 0xE90102 - PRI interface, Interface Identifier = 1, 2, Exclusive channel 0"},
        {"18 00", "Channel ID i =  - ERROR: Channel IE Contains 0 bytes"},
        {"18 09 A9 83", "Channel ID i = 0xA983 - PRI interface, Exclusive channel 0"},
        // facility elements that never reach facdec
        {"1C 01 92", "Facility i = \n         Protocol Profile = ACSE, see X.217/X.227 (0x92)\n"},
        {"1C 02 93 00", "Facility i = \n         Protocol Profile = CMIP, see X.711/Q.941 (0x93)\n"},
        {"1C 01 11", "Facility i = \n         Protocol Profile = Unrecognized\n"},
        {"1C 00", "Facility i = No IE Data (Size is 0)\n"},
        // shown as data
        {"28 02 48 69", "Display i = 'Hi'"},
        {"28 04 01 41 42 02", "Display i = 0x01, 'AB', 0x02"},
        {"7E 00 03 05 01 02", "User-User, i = 0x050102"},
        {"7F 01 41", "UNRECOGNIZED IE TYPE (0x7F), data size = 1, i = 0x41"},
        {"0C 02 81 30", "Connected Number, data size = 2, i = 0x8130"},
        {"7D 00", "High Layer Compatibility, data size = 0, i = "},
        {"0C", "Connected Number, data size = 0, i = "},
    };
    // Each row gets an element of its own, so the wording of one row cannot depend on the decoding
    // of an earlier one.
    for (const auto& c : cases) {
        IE ie = Frame(c.hex);
        EXPECT_EQ(ie.decode(), c.line) << c.hex;
    }
}

TEST_F(IETest, ShowDataJoinsRunsAndClampsItsRange) {
    // Both bounds are 1-based and inclusive. With the last argument true, neighbouring printable
    // octets join into one quoted run and the others are shown as hex; with false, all octets form
    // a single hex number.
    IE ie = Frame("28 04 01 41 42 02");
    EXPECT_EQ(ie.showData(1, 4, true), "0x01, 'AB', 0x02");
    EXPECT_EQ(ie.showData(1, 4, false), "0x01414202");
    // A zero octet does not end the text, whether it stands last or first; it is shown as 0x00
    // like other unprintable octets.
    EXPECT_EQ(Frame("28 02 41 00").showData(1, 2, true), "'A', 0x00");
    EXPECT_EQ(Frame("28 02 00 41").showData(1, 2, true), "0x00, 'A'");
    // A range whose end lies before its start gives an empty text, not an error.
    EXPECT_EQ(ie.showData(3, 2, true), "");
    EXPECT_EQ(ie.showData(1, 0, true), "");
    IE three = Frame("28 03 31 32 33");
    // The range is cut to the octets held: 1 to 5 becomes 1 to 3, and -3 to 1 becomes just octet
    // 1.
    EXPECT_EQ(three.showData(1, 5, false), "0x313233");
    EXPECT_EQ(three.showData(-3, 1, false), "0x31");
}

TEST_F(IETest, NamesOfEveryIdentifier) {
    IE ie;
    // Counts identifiers, not distinct names: 0x0C and 0x4C share one name and count twice. The
    // loop stops below 0x80 because octets from there on are single-octet elements. Naming one
    // more identifier in the decoder means raising the 42.
    int named = 0;
    for (int64_t id = 0; id < 0x80; ++id)
        if (ie.ieType(id).rfind("UNRECOGNIZED IE TYPE (0x", 0) != 0) ++named;
    EXPECT_EQ(named, 42);
    EXPECT_EQ(ie.ieType(0x0C), "Connected Number");
    EXPECT_EQ(ie.ieType(0x4C), "Connected Number");
    EXPECT_EQ(ie.ieType(0x05), "UNRECOGNIZED IE TYPE (0x05)");
}

// The cursor is separate from adding. A read yields nothing until ResetSearchPosition is called,
// and once it has reached the end, an element added later is seen only after another reset.
TEST_F(IETest, ListKeepsOrderAndItsCursor) {
    IEList list;
    EXPECT_EQ(list.GetNext(), nullptr);
    auto a = std::make_shared<IE>(Frame("A1"));
    auto b = std::make_shared<IE>(Frame("96"));
    list.AddIE(a);
    // A null element is dropped without taking a place, so the count below is 2 and not 3.
    list.AddIE(nullptr);
    list.AddIE(b);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetNext(), nullptr);  // never reset
    list.ResetSearchPosition();
    EXPECT_EQ(list.GetNext(), a);
    EXPECT_EQ(list.GetNext(), b);
    EXPECT_EQ(list.GetNext(), nullptr);
    list.AddIE(a);
    EXPECT_EQ(list.GetNext(), nullptr);  // an ended read stays ended
    list.ResetSearchPosition();
    EXPECT_EQ(list.GetNext(), a);
    // Clearing must also drop the cursor, which at this point stands inside the list, or the next
    // read would follow an element that is gone.
    list.ClearList();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetNext(), nullptr);
    list.ResetSearchPosition();
    EXPECT_EQ(list.GetNext(), nullptr);

    IEListNode node(a, 1);
    // Setting null is ignored and the node keeps the element it had, so a node made with an
    // element does not become empty this way.
    node.SetIE(nullptr);
    EXPECT_EQ(node.GetIE(), a);

    // A long list is released without deep recursion.
    auto big = std::make_unique<IEList>();
    // The entries share one element, so the test measures the release of the chain itself. If each
    // node's destructor released the next one in turn, 100000 nested calls could exhaust the
    // stack.
    for (int i = 0; i < 100000; ++i) big->AddIE(a);
    big.reset();
}

}  // namespace ie_test
}  // namespace
