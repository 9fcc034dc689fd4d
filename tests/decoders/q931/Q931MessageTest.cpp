/*
 * Checks a Q.931 message from raw input to final text, for hex frames in trace lines and for
 * gateway debug text. Frames enter through Sdi and FromFrame; the tests then read the header
 * fields, call reference, elements and cause, and compare what Decode writes. Decode keeps its
 * text once it is final, so the facility tests count the requests that reach the fake facdec to
 * tell a kept text from a new decoding. There the answer and the availability flag must be set
 * before the Decode they are meant for. The gateway test also sets a fixed year in the shared
 * clock and clears it at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "FakeApp.h"
#include "base/Clock.h"
#include "decoders/q931/Q931Message.h"
#include "model/ValueSets.h"

namespace {
namespace q931_message_test {

using qv::q931::CallReference;
using qv::q931::Q931Message;
using qv::MessageValueSets;
using qv::kMsgTypeQ931;

namespace {

// An SDI trace line: the time stamp before the first "|", the frame after "=".
std::string Sdi(const std::string& frame) { return "12/01/2020 10:11:12.345 |AppInfo |Q931 IN = " + frame; }

// Builds an inbound message from 10.1.1.1. The empty date leaves the trace line as the source of
// the date, and the offset of 0 seconds makes local and GMT time equal.
Q931Message FromFrame(const std::string& frame, const char* protocol = "Q931") {
    return Q931Message(Sdi(frame), true, protocol, "10.1.1.1", "", false, 0, true);
}

}  // namespace

using Q931MessageTest = Q931Test;

TEST_F(Q931MessageTest, FramesDecodeToCallReferenceTypeCauseAndElements) {
    struct Case {
        // What follows the "=" that Sdi writes. The row "|<CLID::Cluster>=08" brings a second "=",
        // which must not start the frame anew.
        const char* line;  // text after "= "
        int64_t pd;
        const char* callRef;
        // The call reference without its top bit, which is the flag that differs between the two
        // sides of a call. The bit's place depends on the length: 0x85 in one octet gives 5,
        // 0x8001 in two gives 1, and eight octets of FF give INT64_MAX.
        int64_t noMsb, type;
        const char* typeText;
        // The size counts whole octets of the frame even where they cannot be decoded: the row
        // with discriminator 9 has size 10 and no elements.
        int64_t size, elements;
        // Kept apart from the value, because a cause element too short to carry one still counts
        // as present: "08 01 80" gives true with cause 0. With two cause elements the later one
        // decides, so 90 followed by 9F gives 0x9F.
        bool hasCause;
        int64_t cause;
    };
    // Only the low four bits of the second octet give the call reference length, so 12 reads as 2.
    // A length of 0 gives "0x0" and the type follows at once, while 9 or 15 is more than the eight
    // octets that fit, and neither reference nor type is read. The type octet is matched whole: 85
    // is UNKNOWN, not SETUP. A lone digit at the end adds no octet.
    const std::vector<Case> cases = {
        {"08 02 00 01 05 04 03 80 90 A2", 8, "0x0001", 1, 5, "SETUP", 10, 1, false, 0},
        {"08 02 00 01 05 04 03 80 90 A2 A1", 8, "0x0001", 1, 5, "SETUP", 11, 2, false, 0},
        {"08 02 00 01 05 04 03 80 90 A2 |<CLID::Cluster>=08", 8, "0x0001", 1, 5, "SETUP", 10, 1, false, 0},
        {"08 01 85 45 08 02 80 90", 8, "0x85", 5, 0x45, "DISCONNECT", 8, 1, true, 144},
        {"08 01 05 5A 08 02 80 90 08 02 80 9F", 8, "0x05", 5, 0x5A, "RELEASE_COMP", 12, 2, true, 0x9F},
        {"08 02 80 01 4D 08 01 80", 8, "0x8001", 1, 0x4D, "RELEASE", 8, 1, true, 0},
        {"03 02 00 01 0F 01 01 C0", 3, "0x0001", 1, 0x0F, "SERVICE", 8, 1, false, 0},
        {"43 02 80 01 07", 67, "0x8001", 1, 0x07, "SERVICE ACK", 5, 0, false, 0},
        {"09 02 00 01 05 04 03 80 90 A2", 9, "NONE", 0, 0, "UNKNOWN PD", 10, 0, false, 0},
        {"08 02 00 01 85", 8, "0x0001", 1, 0x85, "UNKNOWN", 5, 0, false, 0},
        // call references of each length and flag
        {"08 00 62 1C 01 92", 8, "0x0", 0, 0x62, "FACILITY", 6, 1, false, 0},
        {"08 03 80 00 05 05", 8, "0x800005", 5, 5, "SETUP", 6, 0, false, 0},
        {"08 08 FF FF FF FF FF FF FF FF 07", 8, "0xFFFFFFFFFFFFFFFF", INT64_MAX, 7, "CONNECT", 11, 0, false, 0},
        {"08 12 00 01 05", 8, "0x0001", 1, 5, "SETUP", 5, 0, false, 0},
        {"08 09 00 00 00 00 00 00 00 00 00 05", 8, "NONE", 0, 0, "UNKNOWN", 12, 0, false, 0},
        {"08 0F 00 01 05 A1", 8, "NONE", 0, 0, "UNKNOWN", 6, 0, false, 0},
        // frames shorter than they claim
        {"08 02 00", 8, "0x0000", 0, 0, "UNKNOWN", 3, 0, false, 0},
        {"08", 8, "0x0", 0, 0, "UNKNOWN", 1, 0, false, 0},
        {"", 0, "NONE", 0, 0, "UNKNOWN PD", 0, 0, false, 0},
        {"08 02 00 01 5A 08 07 80 90", 8, "0x0001", 1, 0x5A, "RELEASE_COMP", 9, 1, true, 0x90},
        {"08 02 00 01 5A 08", 8, "0x0001", 1, 0x5A, "RELEASE_COMP", 6, 1, true, 0},
        // octets at the top of their range read back whole and unsigned
        {"FF 02 00 01 05", 255, "NONE", 0, 0, "UNKNOWN PD", 5, 0, false, 0},
        {"08 02 00 01 FF", 8, "0x0001", 1, 0xFF, "UNKNOWN", 5, 0, false, 0},
        {"08 01 05 5A 08 02 80 FF", 8, "0x05", 5, 0x5A, "RELEASE_COMP", 8, 1, true, 0xFF},
        // H.225 user-user element with a two-octet length
        {"08 02 00 01 05 7E 00 03 05 01 02", 8, "0x0001", 1, 5, "SETUP", 11, 1, false, 0},
        {"08 02 00 01 05 7E 00 09 05 01 02", 8, "0x0001", 1, 5, "SETUP", 11, 1, false, 0},
        // white space of any kind inside the frame, and text after it
        {"08 02 00\r\n\t01 05 04 03\n 80 90 A2", 8, "0x0001", 1, 5, "SETUP", 10, 1, false, 0},
        {"0802000105040380 90A2", 8, "0x0001", 1, 5, "SETUP", 10, 1, false, 0},
        {"08 02 00 01 05 04 03 80 90 A2 | 11 22", 8, "0x0001", 1, 5, "SETUP", 10, 1, false, 0},
        {"08 02 00 01 05 04 03 80 90 A2 xyz 11", 8, "0x0001", 1, 5, "SETUP", 10, 1, false, 0},
        {"08 02 00 01 05 0", 8, "0x0001", 1, 5, "SETUP", 5, 0, false, 0},
    };
    // The value sets take each name once, as GetMsgName gives it: kinds of
    // the same code under another discriminator, and codes 64 apart, stay apart.
    auto sets = MessageValueSets::MakeEmpty();
    // Names in the order of first appearance. The set must list them in this order too, so a plain
    // vector with a search is used instead of a sorted container.
    std::vector<std::string> names;
    for (const auto& c : cases) {
        Q931Message m = FromFrame(c.line);
        SCOPED_TRACE(c.line);
        m.HandOverValues(*sets);
        if (std::find(names.begin(), names.end(), c.typeText) == names.end()) names.push_back(c.typeText);
        EXPECT_EQ(m.getMsgType(), kMsgTypeQ931);
        EXPECT_EQ(m.GetPD(), c.pd);
        EXPECT_EQ(m.GetCallRefText(), c.callRef);
        EXPECT_EQ(m.GetCallRefValueNoMSB(), c.noMsb);
        EXPECT_EQ(m.GetMessageType(), c.type);
        EXPECT_EQ(m.GetMsgName(), c.typeText);
        EXPECT_EQ(m.GetMessageSize(), c.size);
        // An ASSERT, because the next line goes through the pointer. A message made from a frame
        // has a list even when it holds no elements, as the row with the empty frame shows.
        ASSERT_NE(m.GetIEList(), nullptr);
        EXPECT_EQ(m.GetIEList()->GetCount(), c.elements);
        EXPECT_EQ(m.GetHasCause(), c.hasCause);
        EXPECT_EQ(m.GetCause(), c.cause);
        // The division drops an odd last digit: "08 02 00 01 05 0" keeps 11 digits and counts 5
        // octets.
        EXPECT_EQ(m.GetFrameString().size() / 2, size_t(c.size));
        // The call reference handed out reads as the message does, and as
        // the frame's own reading gives it.
        const auto ref = m.GetCallRef();
        // The pointer is null exactly where the text reads NONE, so callers must test it before
        // use. A call reference of length 0 is not null; it reads "0x0".
        EXPECT_EQ(ref == nullptr, std::string(c.callRef) == "NONE");
        if (ref) {
            EXPECT_EQ(ref->CallRefString(), c.callRef);
            EXPECT_EQ(ref->GetValueNoMSB(), c.noMsb);
            EXPECT_EQ(ref->GetLength(), CallReference(m.GetFrameString()).GetLength());
        }
    }
    // Checked only after all rows, so that it also shows that names handed over repeatedly, such
    // as SETUP, were stored once.
    EXPECT_EQ(sets->messageName->GetList(), names);
}

// The frame's digits run from the first "=" to the first byte that is
// neither hex nor blank; line ends inside the dump count as blanks.
TEST(Q931FrameString, DigitsOfATraceLine) {
    // Blanks are dropped without regard to pairs, so "080 2 00 1" joins to 0802001. The letter
    // case of the digits is kept. The scan ends at the first foreign byte even in the middle of a
    // pair: "08 0Z 03" leaves 080.
    const std::pair<std::string, std::string> cases[] = {
        {"IsdnMsgData= 08 02 00 01 05|<CLID::c><NID::n>", "0802000105"},
        {"x=08 02|<CLID::c>08 02", "0802"},
        {"x= 08 02\r00 01\n05 zz 06", "0802000105"},
        {"beef 08", "beef08"},  // no "=": the line is read from its start
        {"x=", ""},
        {"x=|<CLID::c>", ""},
        // pairs mixed with odd runs and other blanks
        {"x= 080 2 00 1", "0802001"},
        {"x=08 02  0A\t0b|", "08020A0b"},
        {"x=08 02 ", "0802"},
        {"x=08 0Z 03", "080"},
        {"x=08 02 0", "08020"},
    };
    for (const auto& [line, digits] : cases) {
        EXPECT_EQ(Q931Message::CreateFrameString(line), digits) << line;
        // The buffer starts with old text to show that FrameStringInto replaces the content
        // instead of adding to it, also where the result is empty.
        std::string reused = "stale text";
        Q931Message::FrameStringInto(line, reused);
        EXPECT_EQ(reused, digits) << line;
    }
}

TEST_F(Q931MessageTest, FrameFieldsOfAnOddFrame) {
    Q931Message m = FromFrame("08 02 00 01 05 0");
    // The odd digit stays in the frame text, although the message size leaves it out.
    EXPECT_EQ(m.GetFrameString(), "08020001050");
    EXPECT_EQ(m.GetHexString(), "08020001050");  // the digits only, not the line they came in
    EXPECT_EQ(m.GetIPAddress(), "10.1.1.1");
    EXPECT_EQ(m.GetDirectionText(), "In");
    EXPECT_EQ(m.GetProtocol(), "Q931");
    EXPECT_TRUE(m.GetMsgText().empty());

    // Only the exact spellings are accepted. Another protocol, or the right one in lower case,
    // becomes "Unknown".
    EXPECT_EQ(FromFrame("08", "H225").GetProtocol(), "H225");
    EXPECT_EQ(FromFrame("08", "SIP").GetProtocol(), "Unknown");
    EXPECT_EQ(FromFrame("08", "q931").GetProtocol(), "Unknown");

    Q931Message out("08 02 00 01 05", false, "Q931", "", "", false, 0, true);  // no "=": the whole line
    EXPECT_EQ(out.GetMessageType(), 5);
    EXPECT_EQ(out.GetDirectionText(), "Out");

    // A message made without input has no element list at all, unlike one made from an empty
    // frame, so callers must be ready for null here.
    Q931Message empty;
    EXPECT_EQ(empty.getMsgType(), kMsgTypeQ931);
    EXPECT_EQ(empty.GetCallRefText(), "NONE");
    EXPECT_EQ(empty.GetIEList(), nullptr);
}

// The frame's digits are kept without the rest of their line and boxed when
// first asked for; readers on several threads (windows, exports, filters) must
// all get the one text.
TEST_F(Q931MessageTest, FrameDigitsReadOnDemandAreOneTextForEveryThread) {
    // The object is const and shared by the threads, so the digits, which are made on first use,
    // must be set up safely inside const getters. The frame holds two elements, the bearer
    // capability and the channel identification.
    const Q931Message m = FromFrame("08 02 00 01 05 04 03 80 90 A2 18 03 A9 83 81 |<CLID::x>");
    std::vector<const char*> seen(4, nullptr);
    std::vector<int64_t> counts(4, -1);
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                // Each thread writes only to its own slot, and the vectors were sized beforehand,
                // so the test itself needs no lock. The address is stored and not the text, to
                // prove that a single buffer is handed out.
                seen[i] = m.GetFrameString().data();
                counts[i] = m.GetIEList()->GetCount();
            });
        // The join must come before the results are read; it makes the writes of the threads
        // visible here.
        for (auto& t : threads) t.join();
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        // Compares addresses, since both sides are plain character pointers. The characters are
        // checked once, by the string comparison after the loop.
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(counts[i], 2);
    }
    EXPECT_STREQ(seen[0], "080200010504038090A21803A98381");
    EXPECT_EQ(m.GetHexString(), seen[0]);
    // A copy shares what was read; a message made without a frame line has none.
    EXPECT_EQ(Q931Message(m).GetFrameString(), seen[0]);
    EXPECT_EQ(Q931Message().GetFrameString(), "");
}

TEST_F(Q931MessageTest, TimeComesFromTheTraceLine) {
    Q931Message sdi = FromFrame("08 02 00 01 05");
    EXPECT_EQ(sdi.GetTimestamp(), "12/01/2020 10:11:12.345");
    // Equal because the message was made with an offset of 0.
    EXPECT_EQ(sdi.GetEpochTimestamp(), sdi.GetEpochTimestampGMT());

    // Here the first field is no date and the time stands in the second, so the date comes from
    // the argument. The offset is in seconds and the epoch in milliseconds: 3600 becomes 3600 *
    // 1000, which is taken off to reach GMT.
    Q931Message sdl("00012345.001 | 10:11:12.345 |AppInfo |Q931 = 08 02 00 01 05", false, "Q931", "10.1.1.2",
                    "12/01/2020", true, 3600, false);
    EXPECT_EQ(sdl.GetTimestamp(), "12/01/2020 10:11:12.345");
    EXPECT_EQ(sdl.GetEpochTimestamp(), sdi.GetEpochTimestamp());
    EXPECT_EQ(sdl.GetEpochTimestampGMT(), sdl.GetEpochTimestamp() - 3600 * 1000);
    EXPECT_FALSE(sdl.usingGlobalGmtOffset);
    EXPECT_EQ(sdl.GetMessageType(), 5);
}

TEST_F(Q931MessageTest, GatewayDebugText) {
    // The debug lines name month and day but no year, so the year comes from the clock. Without a
    // fixed one, the expected 01/05/2021 would hold only while the tests ran in 2021.
    qv::Clock::SetFixedYear(2021);
    const std::string disc =
        "Jan  5 10:11:12.345: ISDN Se0/0/0:23 Q931: RX <- DISCONNECT pd = 8  callref = 0x8001 \n"
        "        Cause i = 0x8090 - Normal call clearing \n";
    Q931Message m(disc, "unknown");
    EXPECT_EQ(m.getMsgType(), kMsgTypeQ931);
    // The address field takes the interface name from the header line, since this text names no IP
    // address.
    EXPECT_EQ(m.GetIPAddress(), "Se0/0/0:23");
    EXPECT_EQ(m.GetDirectionText(), "In");
    EXPECT_EQ(m.GetProtocol(), "Q931");
    EXPECT_EQ(m.GetMessageType(), 0x45);
    EXPECT_EQ(m.GetMsgName(), "DISCONNECT");
    EXPECT_EQ(m.GetPD(), 8);
    ASSERT_NE(m.GetCallRef(), nullptr);
    // The length comes from the number of hex digits: 8001 has four, which makes two octets.
    EXPECT_EQ(m.GetCallRef()->GetLength(), 2);
    EXPECT_EQ(m.GetCallRefText(), "0x8001");
    EXPECT_EQ(m.GetCallRefValueNoMSB(), 1);
    EXPECT_TRUE(m.GetHasCause());
    // The cause is read from the text "0x8090": its second octet, 0x90, is 144.
    EXPECT_EQ(m.GetCause(), 144);
    EXPECT_EQ(m.GetIEList(), nullptr);
    EXPECT_EQ(m.GetMessageSize(), 0);
    EXPECT_EQ(m.GetTimestamp(), "01/05/2021 10:11:12.345");
    // Text input is shown as it came with a line end added, not rebuilt from the fields read out
    // of it. The file name is put behind it only on request.
    EXPECT_EQ(m.Decode(false), disc + "\n");
    m.SetFileName("gw.log");
    EXPECT_EQ(m.Decode(true), disc + "\n\nSource Filename: gw.log");

    // A one-octet call reference keeps its length, so both sides of the call meet.
    Q931Message tx("Jan  5 10:11:12.345: ISDN Se0/0/0:23 Q931: TX -> SETUP pd = 8  callref = 0x05\n"
                   "        Bearer Capability i = 0x8090A2\n",
                   "unknown");
    Q931Message rx("Jan  5 10:11:12.500: ISDN Se0/0/0:23 Q931: RX <- CALL_PROC pd = 8  callref = 0x85\n", "unknown");
    EXPECT_EQ(tx.GetDirectionText(), "Out");
    EXPECT_EQ(tx.GetMessageType(), 5);
    EXPECT_FALSE(tx.GetHasCause());
    EXPECT_EQ(tx.GetCallRef()->GetLength(), 1);
    EXPECT_EQ(tx.GetCallRefText(), "0x05");
    EXPECT_EQ(rx.GetCallRefText(), "0x85");
    EXPECT_EQ(tx.GetCallRefValueNoMSB(), 5);
    // With one octet, 0x85 loses its top bit and gives 5, the same as the sent 0x05. Taken as two
    // octets, 0x0085 would keep its value of 133 and the two sides would not match.
    EXPECT_EQ(rx.GetCallRefValueNoMSB(), 5);
    // The same reference read from a hex frame must give the same number, so that calls can be
    // matched across both kinds of input.
    EXPECT_EQ(FromFrame("08 01 85 02").GetCallRefValueNoMSB(), rx.GetCallRefValueNoMSB());

    // Without the header line only the time and the text remain.
    const std::string bare = "Jan  5 10:11:12.345: Bearer Capability i = 0x8090A2\n";
    Q931Message none(bare, "unknown");
    EXPECT_EQ(none.GetProtocol(), "");
    EXPECT_EQ(none.GetDirectionText(), "Out");
    EXPECT_EQ(none.GetCallRefText(), "NONE");
    EXPECT_EQ(none.GetIEList(), nullptr);
    EXPECT_FALSE(none.GetHasCause());
    EXPECT_EQ(none.GetTimestamp(), "01/05/2021 10:11:12.345");
    EXPECT_EQ(none.Decode(false), bare + "\n");

    // A call reference without hex digits is no call reference.
    Q931Message junk("Jan  5 10:11:12.345: ISDN Se0/0/0:23 Q931: TX -> SETUP pd = 8  callref = 0xzz\n", "unknown");
    // Only the call reference is given up; the rest of the header line is still read, as the
    // protocol shows.
    EXPECT_EQ(junk.GetCallRefText(), "NONE");
    EXPECT_EQ(junk.GetProtocol(), "Q931");
    // The fixed year is static state of the clock, so it is cleared here to keep it from reaching
    // tests that run later in the same process.
    qv::Clock::SetFixedYear(std::nullopt);
}

TEST_F(Q931MessageTest, DecodedText) {
    // The size of 24 is made of 5 header octets, 5 for the bearer capability, 5 for the channel, 8
    // for the calling number and 1 for Sending Complete. The dump therefore has one line of 16
    // octets and one of 8.
    const std::string frame = "08 02 00 01 05 04 03 80 90 A3 18 03 A9 83 97 6C 06 21 83 35 35 35 35 A1";
    Q931Message m = FromFrame(frame);
    const std::string expected =
        "Inbound Q931 SETUP message from 10.1.1.1 at timestamp 12/01/2020 10:11:12.345\n\n"
        "SETUP, pd = 8, callref = 0x0001, Message Size = 24 bytes\n\n"
        "Bearer Capability i = 0x8090A3, ITU-T standard, Speech, Circuit mode, 64k, A-law\n"
        "Channel ID i = 0xA98397 - PRI interface, Exclusive channel 23\n"
        "Calling Party Number i = '5555' - Plan: ISDN, Type: National, Presentation Allowed, Network provided\n"
        "Sending Complete\n"
        "\n"
        "Entire Message: \n"
        "010:  08 02 00 01 05 04 03 80 90 A3 18 03 A9 83 97 6C \n"
        "020:  06 21 83 35 35 35 35 A1 \n";
    // This first call fixes the text. The address set further down must not show up in it.
    EXPECT_EQ(m.Decode(false), expected);
    m.SetFileName("sdi.txt");
    m.SetIpAddress("10.9.9.9");  // later changes do not reach the kept text
    // The file name is not part of the kept text but is added for each call. It appears once even
    // on the second call, and the last call without it gives the plain text again.
    EXPECT_EQ(m.Decode(true), expected + "\nSource Filename: sdi.txt");
    EXPECT_EQ(m.Decode(true), expected + "\nSource Filename: sdi.txt");
    EXPECT_EQ(m.Decode(false), expected);

    Q931Message out("12/01/2020 10:11:12.345 |x = 08 01 85 5A", false, "H225", "10.2.2.2", "", false, 0, true);
    // Without elements, the dump follows the header directly, with no empty element block between
    // them.
    EXPECT_EQ(out.Decode(false),
              "Outbound H225 RELEASE_COMP message to 10.2.2.2 at timestamp 12/01/2020 10:11:12.345\n\n"
              "RELEASE_COMP, pd = 8, callref = 0x85, Message Size = 4 bytes\n\n"
              "Entire Message: \n010:  08 01 85 5A \n");

    Q931Message other = FromFrame("09 02 00 01 05");
    EXPECT_EQ(other.Decode(false),
              "Inbound Q931 UNKNOWN PD message from 10.1.1.1 at timestamp 12/01/2020 10:11:12.345\n\n"
              "UNKNOWN PD, pd = 9, callref = NONE, Message Size = 5 bytes\n\n"
              "Entire Message: \n010:  09 02 00 01 05 \n");
}

TEST_F(Q931MessageTest, UserUserInformation) {
    Q931Message m = FromFrame("08 02 00 01 05 7E 00 03 05 01 02", "H225");
    // Pieces are joined with an empty line between them, and the conference id is taken from the
    // first marker in the joined text, so the second piece does not change it.
    m.AddUuieData("value H323-UserInformation ::= { conferenceID '0A1B'H }");
    m.AddUuieData("value H323-UserInformation ::= { conferenceID 'FFFF'H }");
    EXPECT_EQ(m.GetH225ConferenceId(), "0A1B");
    EXPECT_EQ(m.GetUuieData(),
              "value H323-UserInformation ::= { conferenceID '0A1B'H }\n\n"
              "value H323-UserInformation ::= { conferenceID 'FFFF'H }");
    const std::string text = m.Decode(false);
    // The decoded user-user text stands between the element lines and the dump.
    EXPECT_NE(text.find("User-User, i = 0x050102\n\nUUIE ASN.1 Decode:\n\n" + std::string(m.GetUuieData()) +
                        "\n\nEntire Message: \n010:  08 02 00 01 05 7E 00 03 05 01 02 \n"),
              std::string::npos)
        << text;

    Q931Message e = FromFrame("08 02 00 01 05");
    e.AddUuieData("conferenceID ''H");
    EXPECT_EQ(e.GetH225ConferenceId(), "");
    e.AddUuieData("conferenceID 'AB'H");
    // An empty id at the first marker counts as found; the search does not go on to the filled one
    // in the next piece.
    EXPECT_EQ(e.GetH225ConferenceId(), "");  // the first marker still decides
    Q931Message n = FromFrame("08 02 00 01 05");
    n.AddUuieData("conferenceID 'AB");
    EXPECT_EQ(n.GetH225ConferenceId(), "");
    n.AddUuieData("x 'H");
    // The first piece opened the quote and the second closes it. The id is therefore cut from the
    // joined text and includes the empty line between the pieces.
    EXPECT_EQ(n.GetH225ConferenceId(), "AB\n\nx ");
}

// A message has a few hundred octets; a trace line of megabytes of hex made
// tens of megabytes of decoded text. The first octets are read (elements,
// cause, dump); the rest is counted, and the text says it was not decoded.
TEST_F(Q931MessageTest, AFrameIsReadUpToASaneLength) {
    std::string frame = "08 02 00 01 05";
    const int64_t elements = 100'000;
    for (int64_t i = 0; i < elements; ++i) frame += " 04 01 80";
    // These four octets count towards the size but lie beyond the part that is read, so the
    // message must report no cause.
    frame += " 08 02 80 91";  // a cause past the octets read
    Q931Message m = FromFrame(frame);
    // 5 header octets, 100000 elements of 3 octets and 4 octets for the cause make 300009.
    const int64_t size = 5 + 3 * elements + 4;
    const int64_t read = Q931Message::kReadOctets;
    EXPECT_EQ(m.GetMessageSize(), size);
    EXPECT_EQ(m.GetReadSize(), read);
    // The digits are kept in full, two for each octet; only the decoding stops early.
    EXPECT_EQ(m.GetHexString().size(), size_t(2 * size));
    EXPECT_EQ(m.GetMessageTypeText(), "SETUP");
    EXPECT_FALSE(m.GetHasCause());
    // The elements that begin within the octets read: every third from octet 6.
    EXPECT_EQ(m.GetIEList()->GetCount(), (read - 6) / 3 + 1);
    const std::string text = m.Decode(false);
    // Ties the length of the text to the octets read and not to the size of the frame, so a longer
    // frame cannot make the text grow with it.
    EXPECT_LT(text.size(), size_t(50 * read));
    const std::string note = "Not decoded: the last " + std::to_string(size - read) +
                             " octets of the frame, after octet " + std::to_string(read) + ".";
    EXPECT_NE(text.find("Message Size = " + std::to_string(size) + " bytes\n"), std::string::npos);
    // The note stands once before the dump and, as checked below, once more as the last line, so
    // it is seen from either end of a long text.
    EXPECT_NE(text.find("\n\n" + note + "\n\nEntire Message: \n010:  08 02 00 01 05 04 01 80 "), std::string::npos);
    ASSERT_GT(text.size(), note.size() + 1);
    EXPECT_EQ(text.substr(text.size() - note.size() - 1), note + "\n");
    // The dump shows the octets read, 16 a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') - std::count(text.begin(), text.begin() + long(text.find("Entire")), '\n'),
              read / 16 + 3);

    // A frame of exactly the octets read is decoded whole, as before.
    std::string whole = "08 02 00 01 05";
    while (whole.size() < size_t(3 * read) - 1) whole += " 04 01 80";
    // An octet takes two digits and a blank, except that the last needs no blank, so 3 * read - 1
    // characters hold exactly the octets read. The cut may fall inside the last element, which
    // does not matter here, as only the missing note is checked.
    const std::string wholeText = FromFrame(whole.substr(0, size_t(3 * read) - 1)).Decode(false);
    EXPECT_EQ(wholeText.find("Not decoded"), std::string::npos);
}

TEST_F(Q931MessageTest, HexDumpLabelsAndLines) {
    // The result has no line end after the last row; Decode adds it.
    EXPECT_EQ(Q931Message::formatEntireMessage("0802000105"), "Entire Message: \n010:  08 02 00 01 05 ");
    EXPECT_EQ(Q931Message::formatEntireMessage(""), "Entire Message: \n010:  ");
    // A single digit left over is not shown, since the dump works in whole octets.
    EXPECT_EQ(Q931Message::formatEntireMessage("0802000105A"), "Entire Message: \n010:  08 02 00 01 05 ");
    // A full row at once opens the next one, so 16 octets leave a second label with nothing behind
    // it. Digits are shown in upper case.
    EXPECT_EQ(Q931Message::formatEntireMessage(std::string(32, 'a')),
              "Entire Message: \n010:  AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA \n020:  ");

    // 31 full rows, each of 16 octets in 32 digits, plus the empty row opened after the last one
    // give the 32 labels expected below.
    const std::string dump = Q931Message::formatEntireMessage(std::string(2 * 16 * 31, '0'));
    std::vector<std::string> labels;
    std::istringstream in(dump);
    std::string line;
    std::getline(in, line);  // "Entire Message: "
    while (std::getline(in, line)) labels.push_back(line.substr(0, line.find(':')));
    ASSERT_EQ(labels.size(), 32u);
    EXPECT_EQ(labels[0], "010");
    EXPECT_EQ(labels[14], "0F0");
    // The labels number rows and are not octet offsets. Fifteen rows run from 010 to 0F0, the
    // sixteenth is 110, and after another fifteen the 31st is 210.
    EXPECT_EQ(labels[15], "110");
    EXPECT_EQ(labels[30], "210");
}

TEST_F(Q931MessageTest, FacilityGoesThroughFacdec) {
    app->facdecAvailable = true;
    app->answer = "\n  invoke\n    opcode 1\n";
    Q931Message m = FromFrame("08 02 00 01 62 1C 06 91 A1 03 02 01 01");
    const std::string text = m.Decode(false);
    // The request is the whole element, with identifier and length, as hex digits without blanks.
    // The ASSERT stops the test here, as the text below cannot be right if the request was not.
    ASSERT_EQ(app->requests, std::vector<std::string>{"1C0691A103020101"});
    EXPECT_NE(text.find("Facility i = \n         Protocol Profile = ROSE (0x91)\n\n\n  invoke\n    opcode 1\n\n"),
              std::string::npos)
        << text;
    m.Decode(false);
    EXPECT_EQ(app->requests.size(), 1u);  // kept after a real answer

    struct Case {
        const char* frame;
        // An empty text rather than a null pointer, so the loop can test its first character.
        const char* request;  // "" when facdec must not be asked
        const char* profile;
    };
    // Only the profiles 91 and 9F lead to a request. In the last row the element claims 8 octets
    // and holds 3, so the length in the request is rewritten to 03 to fit what is sent.
    const std::vector<Case> cases = {
        {"08 02 00 01 62 1C 03 9F A1 00", "1C039FA100", "Network Extensions (0x9F)"},
        {"08 02 00 01 62 1C 02 92 A1", "", "ACSE, see X.217/X.227 (0x92)"},
        {"08 02 00 01 62 1C 02 11 A1", "", "Unrecognized"},
        {"08 02 00 01 62 1C 08 91 A1 03", "1C0391A103", "ROSE (0x91)"},  // length as held
    };
    for (const auto& c : cases) {
        // The fake gathers requests across messages, so they are cleared to leave only those of
        // this row.
        app->requests.clear();
        const std::string t = FromFrame(c.frame).Decode(false);
        EXPECT_NE(t.find(std::string("Protocol Profile = ") + c.profile + "\n"), std::string::npos) << c.frame;
        if (*c.request)
            EXPECT_EQ(app->requests, std::vector<std::string>{c.request}) << c.frame;
        else
            EXPECT_TRUE(app->requests.empty()) << c.frame;
    }
}

// Half a tree, from a facdec that did not finish in time, is shown as it came
// and asked for again the next time the message is shown.
TEST_F(Q931MessageTest, ACutFacdecAnswerIsShownAndNotKept) {
    app->facdecAvailable = true;
    app->answer = "\n===== BEGIN DECODE =====\n  invo";
    app->cut = true;
    Q931Message m = FromFrame("08 02 00 01 62 1C 06 91 A1 03 02 01 01");
    // The partial answer ends in the middle of a word, and the decoder still puts a line end after
    // it, so the text that follows starts on its own line.
    EXPECT_NE(m.Decode(false).find("ROSE (0x91)\n\n\n===== BEGIN DECODE =====\n  invo\n"), std::string::npos);
    m.Decode(false);
    // Two Decode calls made two requests: a cut answer is not kept, although it is not empty.
    EXPECT_EQ(app->requests.size(), 2u);
    app->answer = "\n  invoke\n";
    app->cut = false;
    EXPECT_NE(m.Decode(false).find("ROSE (0x91)\n\n\n  invoke\n"), std::string::npos);
    m.Decode(false);
    // The full answer took the third request. The call after it made none, so the text is kept
    // from then on.
    EXPECT_EQ(app->requests.size(), 3u);
}

TEST_F(Q931MessageTest, FacdecSilenceIsShownAndNotKept) {
    app->facdecAvailable = true;
    app->answer = "";
    // Two facility elements, with profiles 91 and 9F, so each new decoding makes two requests. The
    // counts go from 2 to 4 to 6 and then stay, once both have been answered.
    Q931Message m = FromFrame("08 02 00 01 62 1C 06 91 A1 03 02 01 01 1C 03 9F A1 00");
    const std::string first = m.Decode(false);
    EXPECT_NE(first.find("ROSE (0x91)\n\n(facdec gave no answer)\n"), std::string::npos) << first;
    EXPECT_EQ(app->requests.size(), 2u);
    // Asking for the file name as well makes no difference: the elements are decoded again as long
    // as an answer is missing.
    m.Decode(true);
    EXPECT_EQ(app->requests.size(), 4u);  // asked again: nothing was kept

    app->answer = "\n  tree\n";
    const std::string second = m.Decode(false);
    EXPECT_EQ(second.find("facdec gave no answer"), std::string::npos);
    EXPECT_NE(second.find("ROSE (0x91)\n\n\n  tree\n"), std::string::npos);
    EXPECT_EQ(app->requests.size(), 6u);
    m.Decode(false);
    EXPECT_EQ(app->requests.size(), 6u);

    // A tool that never answered at start-up is not asked; the profile alone is final.
    app->facdecAvailable = false;
    app->requests.clear();
    Q931Message off = FromFrame("08 02 00 01 62 1C 06 91 A1 03 02 01 01");
    EXPECT_NE(off.Decode(false).find("Protocol Profile = ROSE (0x91)\n\n\n"), std::string::npos);
    off.Decode(false);
    EXPECT_TRUE(app->requests.empty());
}

// Real Facility elements (ETSI and Q.SIG): each reaches facdec as the element
// it was in the frame.
TEST_F(Q931MessageTest, CorpusFacilityElementsReachFacdecWhole) {
    const std::string folder = std::string(QV_CORPUS_DIR) + "/qsig_facility";
    std::ifstream in(folder + "/vectors.tsv");
    // The corpus folder may be absent where the tests run, and the test then counts as skipped
    // instead of failed.
    if (!in) GTEST_SKIP() << "corpus folder " << folder << " not found";
    app->facdecAvailable = true;
    app->answer = "\n tree\n";
    std::string row;
    std::getline(in, row);  // header
    int asked = 0;
    while (std::getline(in, row)) {
        const auto fields = qv::text::Split(row, '\t');
        ASSERT_GE(fields.size(), 5u) << row;
        const auto o = Octets(fields[4]);
        // Entry 0 is not an octet of the element, and identifier and length take two more, so size
        // - 3 value octets are present. "1C 03 9F A1 00" gives 6 entries and 6 - 3 = 3. The
        // smaller of claim and content is what facdec should get.
        const int64_t held = std::min<int64_t>(o[2], int64_t(o.size()) - 3);
        std::string expected = "1C" + qv::FormatHex(held);
        // Value octets start at entry 3, after the identifier in entry 1 and the length in entry
        // 2.
        for (int64_t k = 0; k < held; ++k) expected += qv::FormatHex(o[size_t(3 + k)]);

        app->requests.clear();
        // The element is placed behind the header of a FACILITY message with call reference 1, so
        // it goes through the same framing as one from a trace.
        Q931Message m = FromFrame(std::string("08 02 00 01 62 ") + std::string(fields[4]));
        const std::string text = m.Decode(false);
        // The first value octet names the profile and alone decides here whether a request is
        // expected, so each row must hold at least this octet.
        const int64_t profile = o[3];
        if (profile == 0x91 || profile == 0x9F) {
            ASSERT_EQ(app->requests.size(), 1u) << row;
            EXPECT_EQ(app->requests[0], expected) << row;
            ++asked;
        } else {
            EXPECT_TRUE(app->requests.empty()) << row;
        }
        EXPECT_NE(text.find("Facility i = "), std::string::npos) << row;
    }
    // Guards against a run that proves nothing, for instance when the table is nearly empty or its
    // rows carry other profiles.
    EXPECT_GT(asked, 250);
}

}  // namespace q931_message_test
}  // namespace
