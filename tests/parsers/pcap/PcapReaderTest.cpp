/*
 * Writes small capture files into a temporary folder, reads them with ParsePcap or
 * ParsePcapInRanges, and checks the messages, debug rows and user notes that result. Most frames
 * start as a FrameSpec, become bytes in EthernetFrame and are wrapped into a capture by PcapFile,
 * in either byte order. The first half covers single frames, packet layouts and damaged records.
 * The second half compares a capture read in several parts with the same capture read in one part,
 * which serves as the reference. Those comparisons turn each load into a list of strings and hold
 * the global clock still while loading, since debug rows carry the time of writing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "app/ParserDispatch.h"
#include "base/CivilTime.h"
#include "base/Clock.h"
#include "correlation/SipIdentifierMaps.h"
#include "text/Text.h"
#include "parsers/pcap/PcapReader.h"
#include "parsers/pcap/PcapPacket.h"
#include "../gateway/GatewayTestSupport.h"
#include "../ReadIntoApp.h"
#include "../../support/FileText.h"
#include "../../support/KernelFiles.h"

namespace {
namespace pcap_reader_test {

using qv::LoadContext;
using qv::BinaryStringToIpString;
using qv::ParsePcap;
using qv::ParsePcapInRanges;
using qv::PcapPacket;

using namespace gwtest;

using qv::sip::SIPMessage;
using qv::MessagePtr;

namespace {

// A null message gives an empty string, so a failed lookup shows up as a text mismatch instead of
// a crash.
std::string TextOf(const MessagePtr& m) { return m ? m->GetMsgText() : std::string(); }

template <typename List>
std::string Joined(const List& list) {
    // Every item is followed by a comma, the last one too, so a list holding one empty string
    // (",") differs from an empty list ("").
    std::string out;
    for (const auto& s : list) out.append(std::string_view(s)) += ",";
    return out;
}

}  // namespace

TEST(PcapReader, UdpInviteInBothByteOrdersGivesTheSameMessage) {
    TempDir dir;
    FrameSpec f;
    f.payload = SipInvite();
    std::vector<PcapRecord> recs = {{1700000000, 123456, EthernetFrame(f)}};
    std::vector<std::string> texts;
    // The flag is used twice and has to agree: PcapFile writes the file in that byte order and
    // ParsePcap is told to read it in the same one.
    for (bool little : {true, false}) {
        AppFixture fx;
        auto path = dir.Write(little ? "le.pcap" : "be.pcap", PcapFile(recs, little));
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, little); });
        ASSERT_EQ(fx.app.Working().msgList->GetNumMessages(), 1);
        auto m = fx.Sip(0);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->GetMessageName(), "INVITE");
        EXPECT_EQ(m->GetNodeId(), "10.0.0.1");
        EXPECT_EQ(m->GetIPAddress(), "10.0.0.2");
        EXPECT_EQ(m->GetDirectionText(), "Out");
        EXPECT_EQ(m->GetLineNumber(), 1);  // its frame's number
        EXPECT_EQ(m->GetFileName(), path.filename().string());
        EXPECT_EQ(m->GetSourceFilePath(), path.string());
        // Time is in milliseconds since 1904: 1700000000 s plus the 2082844800 s between 1904 and
        // 1970 is 3782844800 s, and 123456 microseconds are cut to 123 ms. The GMT value is the
        // same, so no zone offset is applied.
        EXPECT_EQ(m->GetEpochTimestamp(), 3782844800123LL);
        EXPECT_EQ(m->GetEpochTimestampGMT(), 3782844800123LL);
        EXPECT_EQ(m->GetTimestamp(), "11/14/2023 22:13:20.123");
        // rfind with position 0 looks at the start of the string alone, so this is a prefix check.
        // The reader puts a line with transport, addresses and ports and then a blank line before
        // the SIP text.
        EXPECT_EQ(TextOf(m).rfind("UDP SIP Message from 10.0.0.1:5060 to 10.0.0.2:5070\n\nINVITE sip:2000@", 0), 0u);
        EXPECT_TRUE(fx.app.Working().messageTypesFound->containsSIPMessage);
        // A capture has no text lines, so the line counter stays untouched, and a sound capture
        // writes no debug row either.
        EXPECT_EQ(fx.app.Working().linesProcessed, 0);
        EXPECT_TRUE(fx.ui->debugRows.empty());
        texts.push_back(TextOf(m));
    }
    EXPECT_EQ(texts[0], texts[1]);
}

TEST(PcapReader, EachMessageKnowsItsFrameNumber) {
    // Frames 1 and 3 are other traffic; the messages are frames 2, 4 and 5.
    FrameSpec f;
    f.payload = SipInvite();
    const std::string invite = EthernetFrame(f);
    f.payload = SipResponse("100 Trying");
    const std::string trying = EthernetFrame(f);
    // The runs of 'x' and 'y' are no IPv4 frames and yield no message, but they still use up frame
    // numbers 1 and 3.
    std::vector<PcapRecord> recs = {{1700000000, 1, std::string(80, 'x')},
                                    {1700000000, 2, invite},
                                    {1700000000, 3, std::string(90, 'y')},
                                    {1700000000, 4, trying},
                                    {1700000000, 5, invite}};
    TempDir dir;
    const auto path = dir.Write("frames.pcap", PcapFile(recs, true));
    // With 5 ranges for 5 records most ranges do not begin at the file's start, so a number
    // counted from the start of a range would come out too small.
    for (size_t ranges : {1u, 5u}) {
        SCOPED_TRACE(ranges);
        AppFixture fx;
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcapInRanges(ctx, path, true, ranges); });
        std::vector<int64_t> frames;
        for (const auto& m : fx.Messages()) frames.push_back(m->GetLineNumber());
        EXPECT_EQ(frames, (std::vector<int64_t>{2, 4, 5}));
    }
}

TEST(PcapReader, FrameLayouts) {
    struct Case {
        const char* name;
        // The frame is built when the case runs, through a function, because several cases patch
        // or cut the finished bytes.
        std::function<std::string()> frame;
        int messages;
        const char* textPrefix;  // of the one message, when there is one
        const char* rowPart;     // a debug row expected, or ""
    };
    // Starts from a plain UDP INVITE and lets the case change just the part of the frame it is
    // about.
    auto frameOf = [](std::function<void(FrameSpec&)> edit) {
        FrameSpec f;
        f.payload = SipInvite();
        edit(f);
        return EthernetFrame(f);
    };
    const char* kUdp = "UDP SIP Message from 10.0.0.1:5060 to 10.0.0.2:5070\n\nINVITE sip:2000@";
    const std::vector<Case> cases = {
        {"vlan tag", [&] { return frameOf([](FrameSpec& f) { f.vlan = true; }); }, 1, kUdp, ""},
        {"ip options", [&] { return frameOf([](FrameSpec& f) { f.ipOptionBytes = 4; }); }, 1, kUdp, ""},
        {"tcp with options", [&] { return frameOf([](FrameSpec& f) { f.protocol = 6; f.tcpOptionBytes = 12; }); }, 1,
         "TCP SIP Message from 10.0.0.1:5060 to 10.0.0.2:5070\n\nINVITE sip:2000@", ""},
        // A tunnel is unwrapped once: the inner datagram's addresses, ports and transport.
        {"ip-in-ip with udp inside", [&] { return frameOf([](FrameSpec& f) { f.tunnels = 1; }); }, 1, kUdp, ""},
        {"ip-in-ip with tcp inside",
         [&] { return frameOf([](FrameSpec& f) { f.tunnels = 1, f.protocol = 6; }); }, 1,
         "TCP SIP Message from 10.0.0.1:5060 to 10.0.0.2:5070\n\nINVITE sip:2000@", ""},
        {"ip-in-ip inside a vlan tag, with ip options inside",
         [&] { return frameOf([](FrameSpec& f) { f.tunnels = 1, f.vlan = true, f.ipOptionBytes = 8; }); }, 1, kUdp,
         ""},
        {"ip-in-ip whose inner datagram is cut short",
         [&] {
             std::string fr = frameOf([](FrameSpec& f) { f.tunnels = 1; });
             // The index is 14 bytes of Ethernet header plus 20 of outer IP header plus 2, the
             // high byte of the inner total length. 0x7F there claims at least 32512 bytes.
             fr[14 + 20 + 2] = char(0x7F);  // inner total length far past the outer datagram
             return fr;
         },
         0, "", "cut short"},
        // Other protocols carry no SIP text we could show as it stands.
        {"ip-in-ip twice", [&] { return frameOf([](FrameSpec& f) { f.tunnels = 2; }); }, 0, "", "not UDP or TCP"},
        {"gre", [&] { return frameOf([](FrameSpec& f) { f.protocol = 47; }); }, 0, "", "not UDP or TCP"},
        {"sctp", [&] { return frameOf([](FrameSpec& f) { f.protocol = 132; }); }, 0, "", "not UDP or TCP"},
        {"source 0.0.0.0", [&] { return frameOf([](FrameSpec& f) { f.src[0] = 0, f.src[1] = 0, f.src[3] = 0; }); }, 1,
         "UDP SIP Message from invalid IP:5060 to 10.0.0.2:5070", ""},
        {"ipv6", [] { return Ipv6Frame(SipInvite()); }, 0, "", "are not UDP or TCP over IPv4"},
        {"later fragment", [&] { return frameOf([](FrameSpec& f) { f.fragmentField = 185; }); }, 0, "", "fragment"},
        {"ip length past captured bytes",
         [&] {
             std::string fr = frameOf([](FrameSpec&) {});
             // The IP header still states the full length, so the datagram now claims 10 bytes
             // more than the frame holds.
             fr.resize(fr.size() - 10);
             return fr;
         },
         0, "", "cut short"},
        {"ethernet header cut short", [] { return std::string("SIP/2.0"); }, 0, "", "cut short"},
        {"no SIP at all", [&] { return frameOf([](FrameSpec& f) { f.payload = "hello"; }); }, 0, "", ""},
        {"SIP/2.0 only in the padding",
         [&] { return frameOf([](FrameSpec& f) { f.payload = "hello"; }) + "SIP/2.0"; }, 0, "", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        auto path = dir.Write("c.pcap", PcapFile({{1700000000, 0, c.frame()}}, true));
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, true); });
        // A wrong count has to stop the test before the first message is read below.
        ASSERT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        if (c.messages) {
            EXPECT_EQ(TextOf(fx.Messages()[0]).rfind(c.textPrefix, 0), 0u) << TextOf(fx.Messages()[0]);
        }
        // A frame that cannot be read as UDP or TCP over IPv4 leaves exactly one row that says
        // why. A readable frame without SIP in it is passed over silently, so that case expects no
        // row at all.
        if (*c.rowPart) EXPECT_EQ(fx.CountRows(c.rowPart), 1);
        else EXPECT_TRUE(fx.ui->debugRows.empty());
    }
}

TEST(PcapReader, PaddingOfAShortFrameNeverReachesTheText) {
    TempDir dir;
    AppFixture fx;
    FrameSpec f;
    // The payload contains no 'Z', so one found in the message text could only have come from the
    // filler.
    f.payload = "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1\r\nCall-ID: x\r\n\r\n";
    // The filler lies outside the length the IP header states. The text must therefore end where
    // the datagram ends, not where the captured bytes end.
    std::string frame = EthernetFrame(f) + std::string(6, 'Z');  // filler after the datagram
    auto path = dir.Write("pad.pcap", PcapFile({{1700000000, 0, frame}}, false));
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, false); });
    ASSERT_EQ(fx.app.Working().msgList->GetNumMessages(), 1);
    EXPECT_EQ(TextOf(fx.Messages()[0]).find('Z'), std::string::npos) << TextOf(fx.Messages()[0]);
}

// Reading stops at the first record whose length or header cannot be right: messages before it are
// kept, records after it are not read, and one debug row tells why. An empty record with a sound
// one after it is not damage.
TEST(PcapReader, DamagedRecordsEndTheFileWithARow) {
    FrameSpec f;
    f.payload = SipInvite();
    const std::string good = EthernetFrame(f);
    struct Case {
        const char* name;
        std::function<std::string()> file;
        int messages;
        const char* rowPart;
    };
    const std::vector<Case> cases = {
        {"empty record then a good one",
         [&] { return PcapFile({{1, 0, ""}, {1700000000, 0, good}}, true); }, 1, ""},
        {"truncated last record",
         [&] {
             std::string s = PcapFile({{1700000000, 0, good}, {1700000001, 0, good}}, true);
             // Cutting 20 bytes leaves the second record's header whole but its data short, so the
             // first record still gives its message.
             s.resize(s.size() - 20);
             return s;
         },
         1, "remain in the file"},
        {"record header cut short",
         [&] { return PcapFile({{1700000000, 0, good}}, true) + std::string(7, '\0'); }, 1, "cut short"},
        {"hostile length",
         [&] {
             // The fourth value replaces the captured length written to the record header.
             // 0xFFFFFFF0 is 4294967280, the number the row must show; read as a signed 32-bit
             // value it would be negative.
             PcapRecord bad{1, 0, good, 0xFFFFFFF0LL};
             return PcapFile({bad, {1700000000, 0, good}}, true);
         },
         0, "claims 4294967280 captured bytes"},
        {"length above the per-record limit",
         [&] {
             FrameSpec big = f;
             // These 300 KiB really are in the file, so the record is refused for exceeding the
             // per-record limit, not for running past the end. The sound record behind it is not
             // read, which leaves 1 message.
             big.payload = SipInvite() + std::string(300 * 1024, 'a');
             return PcapFile({{1700000000, 0, good}, {1, 0, EthernetFrame(big)}, {1700000000, 0, good}}, true);
         },
         1, "claims"},
        {"header only", [&] { return PcapFile({}, true); }, 0, ""},
        {"file header cut short", [&] { return PcapFile({}, true).substr(0, 10); }, 0, "file header cut short"},
        {"not Ethernet", [&] { return PcapFile({{1700000000, 0, good}}, true, 113); }, 0, "link-layer type 113"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        auto path = dir.Write("d.pcap", c.file());
        // Damage inside a file is reported through rows and must not escape as an exception.
        EXPECT_NO_THROW(qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, true); }));
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        if (*c.rowPart) EXPECT_EQ(fx.CountRows(c.rowPart), 1);
        else EXPECT_TRUE(fx.ui->debugRows.empty());
    }
}

TEST(PcapReader, ADamagedRecordIsNamedToTheUser) {
    FrameSpec f;
    f.payload = SipInvite();
    const std::string good = EthernetFrame(f);
    FrameSpec big = f;
    big.payload = SipInvite() + std::string(300 * 1024, 'a');
    struct Case {
        const char* name;
        std::string file;
        int messages;
        std::vector<std::string> says;  // parts of the one message; none: no message
    };
    // Record 3 starts at byte 24 + 2 * (16 + good.size()): the 24-byte file header, then two
    // records with a 16-byte header each. The note has to name this start, not the place where the
    // bytes run out.
    std::string cut = PcapFile({{1700000000, 0, good}, {1700000001, 0, good}, {1700000002, 0, good}}, true);
    cut.resize(cut.size() - 20);
    // With an empty record followed by junk, it is record 3 that makes the impossible claim, but
    // the note dates the damage from record 2, the empty one. The count of records read before the
    // damage follows from that, so it is one.
    const std::vector<Case> cases = {
        {"third record cut short", cut, 2,
         {"d.pcap: the capture is damaged from record 3 (at byte " + std::to_string(24 + 2 * (16 + good.size())),
          "more than the ", "The 2 records before it were read; the rest of the file was not."}},
        {"empty record followed by junk",
         PcapFile({{1700000000, 0, good}, {1, 0, ""}}, true) + std::string(40, 'J') +
             PcapFile({{1700000000, 0, good}}, true).substr(24),
         1, {"damaged from record 2 (at byte " + std::to_string(24 + 16 + good.size()), "record 3 claims",
             "The record before it was read"}},
        {"length above the per-record limit",
         PcapFile({{1700000000, 0, good}, {1, 0, EthernetFrame(big)}, {1700000000, 0, good}}, true), 1,
         {"damaged from record 2", "more than a record may hold"}},
        {"record header cut short", PcapFile({{1700000000, 0, good}}, true) + std::string(7, '\0'), 1,
         {"the file ends inside record 2's header"}},
        {"file header cut short", PcapFile({}, true).substr(0, 10), 0, {"ends inside its 24-byte header"}},
        {"first record damaged", PcapFile({{1, 0, good, 0xFFFFFFF0LL}}, true), 0,
         {"damaged from record 1", "No record of the file was read."}},
        {"empty record then a good one", PcapFile({{1, 0, ""}, {1700000000, 0, good}}, true), 1, {}},
        {"header only", PcapFile({}, true), 0, {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fx;
        const auto path = dir.Write("d.pcap", c.file);
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, true); });
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        // A file gives at most one note, and a sound one gives none. The index 0 used below is
        // valid because this check ends the test otherwise.
        ASSERT_EQ(fx.ui->messages.size(), c.says.empty() ? 0u : 1u);
        for (const auto& part : c.says) EXPECT_NE(fx.ui->messages[0].find(part), std::string::npos) << fx.ui->messages[0];
    }
}

TEST(PcapReader, WrongMagicForTheByteOrderReadsNothing) {
    TempDir dir;
    AppFixture fx;
    FrameSpec f;
    f.payload = SipInvite();
    // The file is big-endian but is read as little-endian, so its magic number does not match and
    // no record is tried.
    auto path = dir.Write("be.pcap", PcapFile({{1700000000, 0, EthernetFrame(f)}}, false));
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, true); });
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 0);
    // "x" is a plain file, so a path below it cannot exist. Unlike damaged content, a file that
    // cannot be opened makes the read throw.
    const auto missing = dir.Write("x", "") / "missing";
    EXPECT_THROW(qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, missing, true); }), std::exception);
}

TEST(PcapReader, BinaryStringToIpString) {
    // The length 4 is needed because the literal holds zero bytes; without it the string would end
    // after the first byte.
    EXPECT_EQ(BinaryStringToIpString(std::string("\x0A\x00\x00\x01", 4)), "10.0.0.1");
    // Bytes above 0x7F must be treated as unsigned, or 0xFF would print as a negative number. Just
    // four zero bytes together, or a string of the wrong length, give "invalid IP"; zeros at the
    // end of an address are fine.
    EXPECT_EQ(BinaryStringToIpString(std::string("\xFF\xFE\x00\x00", 4)), "255.254.0.0");
    EXPECT_EQ(BinaryStringToIpString(std::string(4, '\0')), "invalid IP");
    EXPECT_EQ(BinaryStringToIpString("ab"), "invalid IP");
}

TEST(PcapReader, RecordWordsWithTheTopBitSetStayUnsigned) {
    // A record header is four 32-bit words: seconds, microseconds, captured length and original
    // length. The bytes 00 00 00 80 read little-endian are 0x80000000, that is 2147483648, and the
    // second string spells the same values big-endian.
    const std::string le("\x00\x00\x00\x80" "\xFF\xFF\xFF\xFF" "\x00\x00\x00\x00" "\x01\x00\x00\x00", 16);
    const std::string be("\x80\x00\x00\x00" "\xFF\xFF\xFF\xFF" "\x00\x00\x00\x00" "\x00\x00\x00\x01", 16);
    PcapPacket a, b;
    ASSERT_TRUE(a.ReadHeader(le, true));
    ASSERT_TRUE(b.ReadHeader(be, false));
    for (const PcapPacket* p : {&a, &b}) {
        EXPECT_EQ(p->ts_sec, 2147483648LL);
        // A signed 32-bit read would give -1 here, and -2147483648 for the seconds above.
        EXPECT_EQ(p->ts_usec, 4294967295LL);
        EXPECT_EQ(p->incl_len, 0);
        EXPECT_EQ(p->orig_len, 1);
    }
    // One byte short of the 16-byte header is refused.
    EXPECT_FALSE(a.ReadHeader(le.substr(0, 15), true));
}

// The RFC 3665 call flows, each message with a start line sent as one UDP
// frame: every one gives a row named by its start line. Three of them print
// their status line with two blanks ("SIP/2.0  486 Busy Here").
TEST(PcapReader, EveryRfc3665MessageWithAStartLineGivesARow) {
    const std::filesystem::path folder = std::filesystem::path(QV_CORPUS_DIR) / "rfc3665";
    std::ifstream flows(folder / "flows.tsv");
    // Without the corpus folder the test is skipped, not failed.
    if (!flows) GTEST_SKIP() << "corpus folder " << folder.string() << " not found";
    std::vector<PcapRecord> records;
    std::vector<std::string> names;
    std::string row;
    std::getline(flows, row);  // column names
    while (std::getline(flows, row)) {
        const auto fields = qv::text::Split(row, '\t');
        // Column 6 is the start line and column 7 the name of the message's file, so a row with
        // another number of columns cannot be used.
        ASSERT_EQ(fields.size(), 8u) << row;
        const std::string startLine(fields[6]);
        if (startLine.find("SIP/2.0") == std::string::npos) continue;  // "Same as Message F1"
        std::string name;
        // For a status line the name starts at the first non-blank after the 7 characters of
        // "SIP/2.0", so "SIP/2.0  486 Busy Here" gives "486 Busy Here" however many blanks there
        // are. For a request the name is the method, up to the first blank.
        if (startLine.rfind("SIP/2.0", 0) == 0)
            name = startLine.substr(startLine.find_first_not_of(' ', 7));
        else
            name = startLine.substr(0, startLine.find(' '));
        FrameSpec f;
        f.payload = qvtest::ReadFileText(folder / "messages" / std::string(fields[7]));
        // The expected name comes from the table and the message from its own file; this makes
        // sure that both speak of the same start line.
        ASSERT_EQ(f.payload.rfind(startLine, 0), 0u) << fields[7];
        records.push_back({uint32_t(1700000000 + records.size()), 0, EthernetFrame(f)});
        names.push_back(name);
    }
    // A short or empty table would let the comparison below pass without testing much, so a
    // minimum is required.
    ASSERT_GT(names.size(), 150u);
    TempDir dir;
    AppFixture fx;
    const auto path = dir.Write("rfc3665.pcap", PcapFile(records, true));
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, true); });
    const auto messages = fx.Messages();
    ASSERT_EQ(messages.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        auto sip = qv::dynamic_pointer_cast<SIPMessage>(messages[i]);
        ASSERT_TRUE(sip);
        EXPECT_EQ(sip->GetMessageName(), names[i]) << i;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "486 Busy Here"), 3);
}

// A capture cut into ranges read on several threads gives exactly what one
// pass gives: the messages in order with their texts and times, the value
// sets, the maps and call records, the debug rows and the note on damage;
// also where a range holds other traffic only.
TEST(PcapReader, RangesReadApartGiveWhatOnePassGives) {
    std::vector<PcapRecord> records;
    uint32_t second = 1700000000;
    // Each record is one second after the one before, and the microseconds grow by 7 per record,
    // so messages moved out of order would show in their times.
    auto add = [&](std::string frame) { records.push_back({second++, uint32_t(records.size() * 7 % 1000000), frame}); };
    for (int call = 0; call < 40; ++call) {
        const std::string id = "call-" + std::to_string(call) + "@10.0.0.1";
        // Even calls carry a GUID and odd ones none. That gives 20 GUIDs for 40 calls, the number
        // of call records counted further down.
        const std::string guid = call % 2 ? "" : "1-2-3-" + std::to_string(call);
        const std::string to = std::to_string(2000 + call % 5);
        FrameSpec f;
        f.payload = SipInvite(id, guid, to);
        // 17 is UDP and 6 is TCP, so calls 0, 3, 6 and so on travel over TCP.
        f.protocol = call % 3 ? 17 : 6;
        add(EthernetFrame(f));
        f.payload = SipResponse("100 Trying", id, guid, to);
        add(EthernetFrame(f));
        add(std::string(60, char(call)));  // other traffic
        if (call % 7 == 0) add(Ipv6Frame(SipInvite(id)));
        if (call % 11 == 0) {
            FrameSpec frag = f;
            // The IPv4 fragment offset counts units of 8 bytes, so 185 means byte 1480: a later
            // piece of a datagram. It yields a debug row and no message, which puts rows into the
            // comparison too.
            frag.fragmentField = 185;
            add(EthernetFrame(frag));
            // An empty record with sound ones after it does not end the reading; it still counts
            // as a record.
            add("");
        }
        // The final called number is the last message's To user.
        f.payload = SipResponse("200 OK", id, guid, std::to_string(3000 + call % 5));
        add(EthernetFrame(f));
        // A stretch of media and nothing else: whole ranges of records
        // without one message.
        if (call == 20)
            for (int packet = 0; packet < 300; ++packet) add(std::string(200, char(packet)));
    }
    // An empty record followed by junk ends the file.
    FrameSpec last;
    last.payload = SipInvite("tail@10.0.0.1");
    // substr(24) drops the file header so that the records can be appended. The junk, read as a
    // record header, claims 0x4A4A4A4A or 1246382666 bytes, so reading ends there and the INVITE
    // of "tail" must not appear in any load.
    std::string bytes = PcapFile(records, true) + PcapFile({{1, 0, ""}}, true).substr(24) + std::string(40, 'J') +
                        PcapFile({{1700000000, 0, EthernetFrame(last)}}, true).substr(24);
    TempDir dir;
    const auto path = dir.Write("split.pcap", bytes);

    // Debug rows carry the time they were written, so the clock has to stand still for two loads
    // to compare equal.
    qv::Clock::SetFixedNow(qv::ToMsec1904(2024, 3, 1, 12, 0, 0, 0));
    // Flattens what a load produced into strings, so that one comparison covers it and a mismatch
    // shows the text that differs. Messages, records, rows and notes get a word in front that
    // tells them apart. The order they are added in is part of the result.
    auto load = [&](size_t ranges) {
        AppFixture fx;
        qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcapInRanges(ctx, path, true, ranges); });
        std::vector<std::string> seen;
        for (const auto& m : fx.Messages()) {
            auto sip = qv::dynamic_pointer_cast<SIPMessage>(m);
            seen.push_back("frame " + std::to_string(m->GetLineNumber()) + "|" + m->GetMsgText() + "|" +
                           std::string(m->GetTimestamp()) + "|" + std::to_string(m->GetEpochTimestamp()) +
                           "|" + m->GetMsgName() + "|" + m->GetFileName() + "|" + m->GetSourceFilePath() + "|" +
                           (sip ? std::string(sip->GetCallId()) + "|" + sip->RavivGuid : std::string()));
        }
        // The value lists are read after this call, in the one-range load and in the others alike.
        fx.app.CompleteValueSets();
        for (const auto& list :
             {fx.app.Working().msgCallIdList, fx.app.Working().msgDeviceIpList, fx.app.Working().msgMessageNameList,
              fx.app.Working().msgFromTagList, fx.app.Working().msgNodeIdList})
            seen.push_back(list ? Joined(list->GetList()) : "none");
        if (fx.app.Working().iosGuidList)
            for (const auto& [guid, r] : *fx.app.Working().iosGuidList)
                seen.push_back("record " + guid + "|" + std::string(r->callingPartyNumber()) + "|" +
                               std::string(r->originalCalledPartyNumber()) + "|" +
                               std::string(r->finalCalledPartyNumber()) + "|" + std::string(r->IncomingProtocolCallRef()) +
                               "|" + std::string(r->OutgoingProtocolID()) + "|" + std::string(r->OutgoingProtocolCallRef()) +
                               "|" + r->dateTimeOrigination() + "|" + r->dateTimeOriginationFormatted() + "|" +
                               std::to_string(r->dateTimeOriginationMsec));
        // The step of 2 follows the even calls, the ones that were given a GUID.
        for (int call = 0; call < 40; call += 2) {
            auto ids = fx.app.Working().sipRavivGuidToCallId->GetCallIdGivenRavivGuid("1-2-3-" + std::to_string(call));
            seen.push_back(ids ? Joined(*ids) : "none");
        }
        for (const auto& row : fx.ui->debugRows) seen.push_back("row " + row);
        // Notes go in last, so the damage note is the final string; the check on once.back()
        // relies on that.
        for (const auto& text : fx.ui->messages) seen.push_back("note " + text);
        return seen;
    };
    const auto once = load(1);
    // The clock is global, and the ASSERT below leaves the test at once when it fails, so the
    // clock is released first and set again for the remaining loads.
    qv::Clock::SetFixedNow(std::nullopt);
    // The reference has to hold a good deal of content, or equal but nearly empty loads would
    // pass.
    ASSERT_GT(once.size(), 150u);
    // The note names the empty record, the last one before the junk.
    EXPECT_NE(once.back().find("damaged from record " + std::to_string(records.size() + 1)), std::string::npos)
        << once.back();
    EXPECT_EQ(std::count_if(once.begin(), once.end(), [](const std::string& s) { return s.rfind("record ", 0) == 0; }),
              20);
    qv::Clock::SetFixedNow(qv::ToMsec1904(2024, 3, 1, 12, 0, 0, 0));
    // 1000 ranges is more than the file has records (474 and the empty one), so many ranges have
    // no record to start with.
    for (size_t ranges : {2u, 3u, 8u, 1000u}) {
        SCOPED_TRACE(ranges);
        EXPECT_EQ(load(ranges), once);
    }
    qv::Clock::SetFixedNow(std::nullopt);
}

namespace {

// The threads the process has now.
size_t ProcessThreads() {
    size_t n = 0;
    // On Linux this folder has one entry for each thread of the process, so counting the entries
    // counts the threads.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace

TEST(PcapReader, ARangedReadStartsNoThreadBesideThePool) {
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc/self/task to count threads in";
    FrameSpec f;
    f.payload = SipInvite();
    std::vector<PcapRecord> recs(400, {1700000000, 1, EthernetFrame(f)});
    TempDir dir;
    const auto path = dir.Write("parts.pcap", PcapFile(recs, true));
    AppFixture fx;
    // The worker count is set before the pool is first asked for, and before the threads are
    // counted.
    fx.app.SetLoadWorkers(3);
    // A runtime that starts a thread of its own with the process's first
    // (the thread sanitizer's) has it before the count.
    std::thread([] {}).join();
    const size_t before = ProcessThreads();
    // The pool may start workers during the load, so its own count is taken before as well, to
    // tell its threads from others.
    const size_t poolBefore = fx.app.LoadPool().StartedThreads();
    // The parts merged into the file's context hand their freed pages back
    // on the way: that work too is the pool's.
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcapInRanges(ctx, path, true, 3); });
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 400);
    // The process may have gained as many threads as the pool started and no more: if the pool
    // starts 3, the count may rise by at most 3. It is an upper bound, since a thread may also
    // have ended meanwhile.
    EXPECT_LE(ProcessThreads(), before + (fx.app.LoadPool().StartedThreads() - poolBefore));
}

namespace {

// What a load of the capture in `parts` parts shows: each message with its
// frame number, text and time, the debug rows and the notes to the user.
std::vector<std::string> ReadInParts(const std::filesystem::path& path, bool little, size_t parts) {
    // The debug rows carry the time they were written.
    qv::Clock::SetFixedNow(qv::ToMsec1904(2024, 3, 1, 12, 0, 0, 0));
    // A new application for each load keeps messages, rows and notes of one reading out of the
    // next.
    AppFixture fx;
    qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcapInRanges(ctx, path, little, parts); });
    std::vector<std::string> seen;
    for (const auto& m : fx.Messages())
        seen.push_back("frame " + std::to_string(m->GetLineNumber()) + "|" + std::string(m->GetTimestamp()) + "|" +
                       m->GetMsgText());
    for (const auto& row : fx.ui->debugRows) seen.push_back("row " + row);
    for (const auto& text : fx.ui->messages) seen.push_back("note " + text);
    // The clock is released before returning, so callers need not know that it was held.
    qv::Clock::SetFixedNow(std::nullopt);
    return seen;
}

// One SIP frame per record, each of a call of its own, every frame carrying
// `filler` bytes after its datagram.
std::vector<PcapRecord> Calls(const std::string& prefix, int count, int filler = 0) {
    std::vector<PcapRecord> records;
    for (int i = 0; i < count; ++i) {
        FrameSpec f;
        f.payload = SipInvite(prefix + std::to_string(i) + "@10.0.0.1");
        f.padding = filler;
        records.push_back({uint32_t(1700000000 + i), 1, EthernetFrame(f)});
    }
    return records;
}

// Dropping the 24-byte file header leaves bare records, which can be joined behind one header or
// hidden inside a frame.
std::string Records(const std::vector<PcapRecord>& records, bool little) { return PcapFile(records, little).substr(24); }

}  // namespace

// Wherever the parts' edges fall (inside records, inside records whose bytes
// look like records, in damage, past the last record), a capture read in
// parts gives exactly what one reading from its start gives.
TEST(PcapReader, PartsGiveWhatOneReadingGivesWhereverTheirEdgesFall) {
    struct Layout {
        const char* name;
        bool little;
        std::function<std::string(bool)> file;
        // An absolute number guards the reference itself: without it, a fault shared by the
        // one-part and the many-part reading would go unseen.
        size_t messages;  // read from start to end
    };
    auto header = [](bool little) { return PcapFile({}, little); };
    // A frame whose filler holds a run of whole records of other calls: from
    // inside it they look like the capture's own.
    auto nested = [](bool little) {
        FrameSpec f;
        f.payload = SipInvite("outer@10.0.0.1");
        // The 12 inner records sit behind the outer datagram, as filler of the same frame. Read
        // from the start they are skipped with that frame, but a part whose edge falls among them
        // sees a believable run of records.
        return EthernetFrame(f) + Records(Calls("inner-", 12), little);
    };
    const std::vector<Layout> layouts = {
        {"no record", true, header, 0},
        {"one record", false, [](bool little) { return PcapFile(Calls("c", 1), little); }, 1},
        {"more parts than records", true, [](bool little) { return PcapFile(Calls("c", 3), little); }, 3},
        {"records larger than a part", false,
         [](bool little) { return PcapFile(Calls("c", 6, 20000), little); }, 6},
        {"a record holding records", true,
         [&](bool little) {
             // The expected 11 is 5 calls, the outer one and 5 more. Any "inner-" call in the
             // result means that a part took its start from inside the filler.
             return header(little) + Records(Calls("a", 5), little) +
                    Records({{1700000100, 5, nested(little)}}, little) + Records(Calls("b", 5), little);
         },
         11},
        {"a record holding records, big-endian", false,
         [&](bool little) {
             return header(little) + Records({{1700000100, 5, nested(little)}}, little) + Records(Calls("b", 3), little);
         },
         4},
        {"junk after an empty record, then sound records", true,
         [&](bool little) {
             // One reading stops at the junk after 10 messages. A part that begins among the 30
             // sound records behind it can read them without trouble, yet its results must be
             // dropped.
             return header(little) + Records(Calls("a", 10), little) + Records({{1, 0, ""}}, little) +
                    std::string(40, 'J') + Records(Calls("b", 30), little);
         },
         10},
        {"a length past the per-record limit, then sound records", false,
         [&](bool little) {
             FrameSpec big;
             // The oversized record is complete, so the sound records do start right after it;
             // reading must still end there, as it does in one pass.
             big.payload = SipInvite() + std::string(300 * 1024, 'a');
             return header(little) + Records(Calls("a", 10), little) +
                    Records({{1700000000, 0, EthernetFrame(big)}}, little) + Records(Calls("b", 30), little);
         },
         10},
        {"a length past the end of the file, then sound records", true,
         [&](bool little) {
             FrameSpec f;
             f.payload = SipInvite();
             // The header claims 0x7FFFFFF0, or 2147483632 bytes, far past the end of the file,
             // although the frame behind it is whole.
             return header(little) + Records(Calls("a", 10), little) +
                    Records({{1700000000, 0, EthernetFrame(f), 0x7FFFFFF0LL}}, little) + Records(Calls("b", 30), little);
         },
         10},
        {"last record cut short", false,
         [](bool little) {
             std::string s = PcapFile(Calls("c", 20), little);
             // The cut falls inside the last record, so 19 of the 20 messages remain.
             s.resize(s.size() - 20);
             return s;
         },
         19},
        {"record header cut short at the end", true,
         [](bool little) { return PcapFile(Calls("c", 20), little) + std::string(7, '\0'); }, 20},
        // Records that say the packet held less than was captured, or
        // nothing (as some capture tools write): read like any other.
        {"headers that say the packet held less than was captured", false,
         [](bool little) {
             std::vector<PcapRecord> records = Calls("c", 20);
             // The stated original length is 1 while the captured length is far greater. A part
             // that looked for its first record by demanding an original length at least as large
             // as the captured one would find none here.
             for (PcapRecord& r : records) r.origLenOverride = 1;
             return PcapFile(records, little);
         },
         20},
        {"headers that say the packet held nothing", true,
         [](bool little) {
             std::vector<PcapRecord> records = Calls("c", 20);
             // An original length of 0 must not be taken as a sign of an empty or false record.
             for (PcapRecord& r : records) r.origLenOverride = 0;
             return PcapFile(records, little);
         },
         20},
        {"empty records between sound ones", true,
         [](bool little) {
             std::vector<PcapRecord> records;
             for (const PcapRecord& r : Calls("c", 20)) {
                 records.push_back(r);
                 // Each message is followed by a record without data, so the file has 40 records
                 // but 20 messages. A part may begin at an empty record and must still number its
                 // frames as one reading does.
                 records.push_back({1700000000, 2, ""});
             }
             return PcapFile(records, little);
         },
         20},
    };
    TempDir dir;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const auto path = dir.Write("parts.pcap", layout.file(layout.little));
        // One part means no inner edges, so this reading is the reference for all the part counts
        // below.
        const auto once = ReadInParts(path, layout.little, 1);
        ASSERT_EQ(size_t(std::count_if(once.begin(), once.end(),
                                       [](const std::string& s) { return s.rfind("frame ", 0) == 0; })),
                  layout.messages);
        // The counts are chosen to move the edges about. Cut evenly into 40, the file with six
        // frames of 20000 filler bytes gives parts of about 3 KB, so most parts begin and end
        // inside one record.
        for (size_t parts : {2u, 3u, 5u, 8u, 13u, 40u}) {
            SCOPED_TRACE(parts);
            EXPECT_EQ(ReadInParts(path, layout.little, parts), once);
        }
    }
}

// Captures damaged at random (bytes flipped, stretches repeated elsewhere,
// bytes put in, the file cut short) give in parts what one reading gives.
TEST(PcapReader, DamagedCapturesGiveInPartsWhatOneReadingGives) {
    std::vector<PcapRecord> records;
    for (int call = 0; call < 60; ++call) {
        // The filler is 0, 300, 600 or 900 bytes by turns, so record lengths vary and the edges of
        // the parts fall at different places within records.
        for (PcapRecord r : Calls("m" + std::to_string(call) + "-", 2, call % 4 * 300)) records.push_back(r);
        records.push_back({1700000000, uint32_t(call), std::string(40 + call * 7 % 200, char(call))});
        if (call % 9 == 0) records.push_back({1700000000, 3, Ipv6Frame(SipInvite())});
    }
    const std::string whole = PcapFile(records, true);
    // The seed is constant, so a failing round can be run again with the same build and meets the
    // same damage.
    std::mt19937 rng(20240301);
    // Positions start at 24, so the damage stays behind the file header and the capture is always
    // recognised as one.
    auto pos = [&](size_t n) { return std::uniform_int_distribution<size_t>(24, std::max<size_t>(24, n - 1))(rng); };
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string s = whole;
        // Each round damages the file one, two or three times over, and every step works on the
        // result of the step before.
        for (int step = 0; step < 1 + round % 3; ++step) {
            switch (rng() % 4) {
                case 0:
                    // Four single bytes are replaced; one that lands in a record header can change
                    // a length and shift everything read after it.
                    for (int i = 0; i < 4; ++i) s[pos(s.size())] = char(rng() & 0xFF);
                    break;
                case 1: {
                    const size_t from = pos(s.size());
                    // The copied stretch is up to 2000 bytes and may hold whole records, which
                    // then look genuine at a place where no record belongs. substr stops at the
                    // end of the file if fewer bytes are left.
                    s.insert(pos(s.size()), s.substr(from, 1 + rng() % 2000));
                    break;
                }
                case 2: s.insert(pos(s.size()), std::string(1 + rng() % 50, char(rng() & 0xFF))); break;
                default: s.resize(pos(s.size())); break;
            }
        }
        const auto path = dir.Write("m.pcap", s);
        // The outcome of random damage is not known beforehand, so no message count is given; the
        // reading in one part sets what the others must match.
        const auto once = ReadInParts(path, true, 1);
        for (size_t parts : {4u, 13u}) {
            SCOPED_TRACE(parts);
            EXPECT_EQ(ReadInParts(path, true, parts), once);
        }
    }
}

// A capture read in parts is read about once: no walk over the whole file
// has to go before the parts can start, and each part finds its first
// record in its own bytes instead of being read again after the part before
// it (whose first bytes the failed guess has read already), whatever its
// records say of the packets' lengths on the wire.
TEST(PcapReader, ACaptureReadInPartsIsReadOnce) {
    // A negative result means that the process's read counter is not available, and then there is
    // nothing to measure.
    if (qvtest::BytesReadByProcess() < 0) GTEST_SKIP() << "no /proc/self/io to count the bytes read in";
    struct Case {
        const char* name;
        int64_t origLen;  // -1: the frame's own length
    };
    const Case cases[] = {
        {"packets captured whole", -1},
        {"packets said to be longer than captured", 100000},
        {"packets said to be shorter than captured", 60},
        {"no length on the wire", 0},
    };
    FrameSpec f;
    f.payload = SipInvite();
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes =
            PcapFile(std::vector<PcapRecord>(16000, {1700000000, 1, EthernetFrame(f), -1, c.origLen}), true);
        const auto path = dir.Write("once.pcap", bytes);
        for (size_t parts : {4u, 16u}) {
            SCOPED_TRACE(parts);
            AppFixture fx;
            // The counter covers the whole process, so it is taken right before and right after
            // the load, with the file already written.
            const int64_t before = qvtest::BytesReadByProcess();
            qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcapInRanges(ctx, path, true, parts); });
            const int64_t read = qvtest::BytesReadByProcess() - before;
            EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 16000);
            // The lower bound shows that the counter really saw the file being read; the 24 bytes
            // left out are the file header.
            EXPECT_GE(read, int64_t(bytes.size()) - 24);
            // The limit is a tenth above the file size: 11 MB for a file of 10 MB. A walk over the
            // whole file beforehand would double the count, and with 4 parts even one part read
            // twice would add about a quarter.
            EXPECT_LT(read, int64_t(bytes.size()) * 11 / 10);
        }
    }
}

}  // namespace pcap_reader_test
}  // namespace
