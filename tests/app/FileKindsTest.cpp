#include <gtest/gtest.h>

#include <fstream>

#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "parsers/LineStream.h"
#include "parsers/Readers.h"
#include "../support/FileText.h"

namespace {
namespace file_kinds_test {

using namespace qvtest;
using qv::app::ScanLineKind;
using qv::TextBuffer;
using qv::arrayIterator;

namespace {

struct Row {
    std::string line;
    int64_t code;
};

// One line per marker row, each expecting its code.
const std::vector<Row> kRows = {
    {"00:00 |FileHead |Date: 2024/01/02", 3},
    {"x FileHead |UTC +05:00", 3},
    {"1 HDR|2024", 2},
    {"abc IsdnMsgData=08", 1},
    {"x In  Message -- H225", 1},
    {"x Out Message -- Q931", 1},
    {"MMan_Id= 1", 1},
    {"MGCPBhHandler - Receiving x", 1},
    {"MGCPBhHandler - Sending x", 1},
    {"StationInit: 1", 1},
    {"InboundStim - KeepAliveMessage", 1},
    {"StationD: 1 x", 1},
    {"MGCPHandler received msg", 1},
    {"MGCPHandler send msg", 1},
    {"Sending SIP UDP message", 1},
    {"Receiving SIP TCP message", 1},
    {"Outgoing SIP message", 1},
    {"(h245client SESSION) x", 1},
    {"h245interface WAITTRANSPORTADDRESS", 1},
    {"H245Interface fastStart_H245TransportAddress", 1},
    {"H245ASN - TtPid=1", 1},
    {"value H323-UserInformation ::= {", 1},
    {"EnvProcessCdr::outputCdrData x", 1},
    {"CCSIPDISPLAYMSG:", 4},
    {"x q931: tx -> SETUP", 4},
    {"x Q931: RX <- CONNECT", 4},
    {"DsSipLlApi.Wire x", 17},
    {"Module=\"network.sip\" Level=\"DEBUG\":  x", 6},
    {"Module=\"network.h323\" Level=\"DEBUG\":x", 6},
    {"Send message ==>", 7},
    {"Receive message <==", 7},
    {"a | Transmitting to ==> V1", 7},
    {"a | incoming from <== V1", 7},
    {"x: This ccCallid = 5", 9},
    {"[platform_print_sip_msg] x", 12},
    {"JAVA-[[MESSAGE_1.0]]: x", 15},
    {"voice- =====> Send", 19},
    {"voice- <===== Recv", 19},
    {"x:BWC:INTERNAL: y", 21},
    {"<call_protocol_messages>", 13},
    {"12:00:00.1 host.tropo.com PRISM x", 14},
    {"| info     | siptransp    | sipx2: [x", 16},
    {"Request received at 1", 8},
    {"Response sent at 1", 8},
    {"Response received at 1", 8},
    {"Request sent at 1", 8},
    {"x\tTX y", 8},
    {"x\tRX y", 8},
    {"a  RX  b", 8},
    {"a  TX  b", 8},
    {"SAEVENT {\"ts\":1}", 18},
    {"x | Sip | Call Half Input Adapter y", 24},
    // Lines that decide nothing.
    {"SIPStationInit: 1", 0},
    {"StationD: 1 DEBUG", 0},
    {"SIPStationD: 1", 0},
    {"StationD: INFO", 0},
    {"H245Interface alone", 0},
    {"value H323 alone", 0},
    {"x ::= y", 0},
    {"VOICE- =====> SEND", 0},
    {"in  message -- ", 0},
    {"", 0},
    // Both groups: the second group's code wins.
    {" |FileHead |Date: x IsdnMsgData", 1},
    {" |FileHead |Date:  HDR|", 3},
};

int64_t KindOf(const std::filesystem::path& p, Fixture& fx, std::shared_ptr<arrayIterator>* lines = nullptr) {
    int64_t code = 99;
    // As a load's worker recognises a file: in its own context, merged after.
    qv::LoadContext ctx;
    auto it = qv::app::DetermineFileType(ctx, p, code);
    fx.app.Loads().MergeContext(ctx);
    if (lines) *lines = it;
    return code;
}

}  // namespace

TEST(FileKinds, MarkerTableRowByRow) {
    for (const auto& r : kRows) EXPECT_EQ(ScanLineKind(r.line).Code(), r.code) << r.line;
}

TEST(FileKinds, EachRowAsAFileWithEveryLineEnding) {
    TempDir dir;
    int n = 0;
    for (const auto& r : kRows) {
        if (!r.code) continue;
        for (std::string eol : {"\n", "\r\n", "\r"}) {
            Fixture fx;
            auto p = WriteFile(dir / ("f" + std::to_string(n++) + ".txt"), "first line" + eol + r.line + eol + "last");
            std::shared_ptr<arrayIterator> lines;
            EXPECT_EQ(KindOf(p, fx, &lines), r.code) << r.line;
            ASSERT_TRUE(lines);
            EXPECT_EQ(lines->counter, 0);
            EXPECT_EQ(lines->Count(), 3);
            EXPECT_EQ(lines->LineAt(1), r.line);
        }
    }
}

TEST(FileKinds, BinaryProbe) {
    struct Case {
        std::string bytes;
        int64_t code;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"\x00\x00\x00\xB8\x00\x00\x02\x10\x00\x00\x00\x00 rest"s, 5},
        {"\x00\x00\x00\xB8\x00\x00\x02\x10\x00\x00\x00\x01"s, 0},
        {"\x00\x00\x00\xB8\x00\x00\x02\x10"s, 0},  // short: no third word
        {"\xD4\xC3\xB2\xA1\x02\x00\x04\x00"s, 10},
        {"\xA1\xB2\xC3\xD4\x00\x02\x00\x04"s, 11},
        {"\xA1\xB2\xC3\xD4"s, 11},
        {"\x0A\x0D\x0D\x0A"s, 0},          // begins like pcapng, but is not one
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        Fixture fx;
        auto p = WriteFile(dir / ("b" + std::to_string(n++)), c.bytes);
        std::shared_ptr<arrayIterator> lines;
        EXPECT_EQ(KindOf(p, fx, &lines), c.code) << n;
        EXPECT_EQ(lines == nullptr, c.code != 0) << n;
    }
}

TEST(FileKinds, GzipInputIsReadDecompressed) {
    TempDir dir;
    Fixture fx;
    auto p = WriteGzip(dir / "SDL001.txt.gz", "x\r\n00 |FileHead |Date: 2024\r\nline 3\r\n");
    std::shared_ptr<arrayIterator> lines;
    EXPECT_EQ(KindOf(p, fx, &lines), 3);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->ReadLine(), "x");
    EXPECT_EQ(lines->ReadLine(), "00 |FileHead |Date: 2024");
    EXPECT_EQ(lines->ReadLine(), "line 3");
    EXPECT_EQ(lines->ReadLine(), "");
    EXPECT_TRUE(lines->eof());
}

TEST(FileKinds, TruncatedGzipKeepsWhatWasReadAndSaysSo) {
    TempDir dir;
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "Request received at " + std::to_string(i) + " some text to compress\n";
    auto full = WriteGzip(dir / "full.gz", body);
    const std::string bytes = ReadFileText(full);
    auto cut = WriteFile(dir / "cut.log.gz", bytes.substr(0, bytes.size() / 2));
    Fixture fx;
    std::shared_ptr<arrayIterator> lines;
    EXPECT_EQ(KindOf(cut, fx, &lines), 8);
    ASSERT_TRUE(lines);
    EXPECT_GT(lines->Count(), 1);
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    EXPECT_EQ(fx.ui->messages[0].rfind("cut.log.gz: the file is damaged: its compressed data ends early, at byte ", 0),
              0u)
        << fx.ui->messages[0];
}

namespace {

std::string Gzipped(const TempDir& dir, const std::string& body) {
    return ReadFileText(WriteGzip(dir / "tmp.gz", body));
}

// A gzip member by hand: one stored block holding `text`, then a block of the
// reserved type, which no inflater accepts.
std::string GzipWithBadSecondBlock(const std::string& text) {
    std::string s("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    s += char(0x00);  // not final, stored
    s += char(text.size() & 0xFF);
    s += char(text.size() >> 8);
    s += char(~text.size() & 0xFF);
    s += char((~text.size() >> 8) & 0xFF);
    s += text;
    s += char(0x07);  // final, reserved type
    s.append(8, '\0');
    return s;
}

}  // namespace

// Whatever goes wrong in a gzip file, every byte inflated before the fault is
// kept, and the user is told the file is damaged and where.
TEST(FileKinds, GzipFaultsKeepEveryByteInflatedBeforeThem) {
    TempDir dir;
    const std::string head = "Request received at 1\nINVITE a\n";
    const std::string body = head + "ACK b\n";
    std::string badCrc = Gzipped(dir, body);
    badCrc[badCrc.size() - 8] ^= 0x55;
    std::string badLength = Gzipped(dir, body);
    badLength[badLength.size() - 1] ^= 0x01;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;  // what the lines hold, joined with LF
        const char* says;  // start of the message after "<name>: ", or "" for none
    };
    const std::vector<Case> cases = {
        {"check at the end is wrong", badCrc, body,
         "the file is damaged: the check at the end of its compressed data failed (incorrect data check); all of "
         "its text was read (37 bytes)"},
        {"length at the end is wrong", badLength, body, "the file is damaged: the check at the end of its compressed "
                                                         "data failed (incorrect length check)"},
        {"invalid block after good data", GzipWithBadSecondBlock(head), head,
         "the file is damaged: its compressed data is invalid at byte "},
        {"two members", Gzipped(dir, head) + Gzipped(dir, "ACK b\n"), body, ""},
        {"a member and trailing zeros", Gzipped(dir, body) + std::string(100, '\0'), body, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        std::shared_ptr<arrayIterator> lines;
        EXPECT_EQ(KindOf(WriteFile(dir / "t.log.gz", c.bytes), fx, &lines), 8);
        ASSERT_TRUE(lines);
        const TextBuffer& read = lines->Store()->read;
        EXPECT_EQ(std::string(read.data(), read.size()), c.text);
        if (!*c.says) {
            EXPECT_TRUE(fx.ui->messages.empty());
            continue;
        }
        ASSERT_EQ(fx.ui->messages.size(), 1u);
        EXPECT_EQ(fx.ui->messages[0].rfind("t.log.gz: " + std::string(c.says), 0), 0u) << fx.ui->messages[0];
    }
}

// A file read forward (plain or gzip, whole or damaged) gives the lines and
// the fault of the same file read whole, whatever the block size.
TEST(FileKinds, ReadForwardGivesWhatReadingWholeGives) {
    TempDir dir;
    const std::string head = "Request received at 1\r\nINVITE a\r\n";
    const std::string body = head + "ACK b\r";
    std::string badCrc = Gzipped(dir, body);
    badCrc[badCrc.size() - 8] ^= 0x55;
    std::string cut = Gzipped(dir, body + std::string(3000, 'x'));
    cut.resize(cut.size() / 2);
    const std::vector<std::string> files = {
        body,
        Gzipped(dir, body),
        badCrc,
        cut,
        GzipWithBadSecondBlock(head),
        Gzipped(dir, head) + Gzipped(dir, "ACK b\n"),
        Gzipped(dir, body) + std::string(100, '\0'),
        Gzipped(dir, ""),
    };
    int n = 0;
    for (const std::string& bytes : files) {
        SCOPED_TRACE(n);
        const auto p = WriteFile(dir / ("f" + std::to_string(n++)), bytes);
        std::string whole, wholeError;
        ASSERT_GE(qv::app::ReadWholeFile(p, whole, wholeError), 0);
        arrayIterator it = arrayIterator::FromText(whole);
        std::vector<std::string> expected;
        while (!it.eof()) expected.emplace_back(it.ReadLine());
        for (size_t block : {size_t(1), size_t(3), size_t(64), size_t(1) << 20}) {
            qv::LineStream in(block);
            std::string error;
            ASSERT_TRUE(in.Open(p, error)) << error;
            std::vector<std::string> got;
            std::string_view line;
            while (in.Next(line)) got.emplace_back(line);
            EXPECT_EQ(got, expected) << "block " << block;
            EXPECT_EQ(in.Error(), wholeError) << "block " << block;
        }
    }
}

// Captures the reader does not read are told apart from text by their first
// bytes (inside gzip too), and named to the user.
TEST(FileKinds, CapturesNotReadAreNamed) {
    using namespace std::string_literals;
    TempDir dir;
    const std::string pcapng = "\x0A\x0D\x0D\x0A\x1C\x00\x00\x00\x4D\x3C\x2B\x1A rest"s;
    const std::string nanoLe = "\x4D\x3C\xB2\xA1\x02\x00\x04\x00"s;
    const std::string nanoBe = "\xA1\xB2\x3C\x4D\x00\x02\x00\x04"s;
    const std::string classic = "\xD4\xC3\xB2\xA1\x02\x00\x04\x00"s + std::string(16, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const char* format;  // "" when the file is read as text
    };
    const std::vector<Case> cases = {
        {"pcapng", pcapng, "a pcapng capture"},
        {"pcapng written big-endian", "\x0A\x0D\x0D\x0A\x00\x00\x00\x1C\x1A\x2B\x3C\x4D"s, "a pcapng capture"},
        {"nanosecond, little-endian", nanoLe, "a nanosecond-resolution pcap capture"},
        {"nanosecond, big-endian", nanoBe, "a nanosecond-resolution pcap capture"},
        {"gzip-compressed classic pcap", Gzipped(dir, classic), "a gzip-compressed pcap capture"},
        {"gzip-compressed pcapng", Gzipped(dir, pcapng), "a gzip-compressed pcapng capture"},
        {"gzip-compressed nanosecond pcap", Gzipped(dir, nanoLe), "a gzip-compressed nanosecond-resolution pcap capture"},
        {"gzip-compressed text", Gzipped(dir, "nothing known\n"), ""},
        {"line ends only", "\n\r\r\nnothing known\n"s, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        std::shared_ptr<arrayIterator> lines;
        EXPECT_EQ(KindOf(WriteFile(dir / "cap", c.bytes), fx, &lines), 0);
        EXPECT_EQ(lines == nullptr, *c.format != 0);
        if (!*c.format) {
            EXPECT_TRUE(fx.ui->messages.empty());
            continue;
        }
        ASSERT_EQ(fx.ui->messages.size(), 1u);
        EXPECT_EQ(fx.ui->messages[0].rfind("cap: it is " + std::string(c.format), 0), 0u) << fx.ui->messages[0];
        EXPECT_NE(fx.ui->messages[0].find("only classic pcap captures"), std::string::npos);
    }
}

TEST(FileKinds, FirstDecidingLineWins) {
    TempDir dir;
    Fixture fx;
    std::string text = "x |FileHead |Date: 2024\n";
    for (int i = 0; i < 500; ++i) text += "filler\n";
    text += "IsdnMsgData=1\n";
    EXPECT_EQ(KindOf(WriteFile(dir / "a.txt", text), fx), 3);
}

TEST(FileKinds, CallingEnvironmentNameRule) {
    struct Case {
        std::string name, content;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"C0042.DAT", "{\"a\": 1}", 22},
        {"cdr.dat", "nothing here", 22},
        {"c.dat", "", 22},
        {"cdr.dat.txt", "nothing", 0},
        {"xc.dat", "nothing", 0},
        {"cfg.dat", "x |FileHead |Date: y", 3},
        {"empty.txt", "", 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Fixture fx;
        EXPECT_EQ(KindOf(WriteFile(dir / c.name, c.content), fx), c.code) << c.name;
        if (c.code == 22) {
            EXPECT_TRUE(fx.HasRow(" Pre-parse: File is Calling Environment")) << c.name;
        }
    }
}

TEST(FileKinds, UnopenableFileGetsMinusOne) {
    TempDir dir;
    Fixture fx;
    std::shared_ptr<arrayIterator> lines;
    EXPECT_EQ(KindOf(dir / "missing.txt", fx, &lines), -1);
    EXPECT_FALSE(lines);
    size_t probe = 0, open = 0;
    for (size_t i = 0; i < fx.ui->debugRows.size(); ++i) {
        if (fx.ui->debugRows[i] == "IOException trying to open binaryFileStream for missing.txt") probe = i + 1;
        if (fx.ui->debugRows[i].find(" Error opening file. missing.txt at path ") != std::string::npos) open = i + 1;
    }
    EXPECT_TRUE(probe && open && probe < open);
    EXPECT_EQ(KindOf(dir.path(), fx), -1);  // a folder is no file
}

TEST(FileKinds, LogRowsOfARecognisedFile) {
    TempDir dir;
    Fixture fx;
    KindOf(WriteFile(dir / "a.txt", " |FileHead |Date: x IsdnMsgData\n"), fx);
    EXPECT_TRUE(fx.HasRow(" *** Pre-Parsing File - Determining File Type for a.txt"));
    EXPECT_TRUE(fx.HasRow(" Pre-parse: File is CUCM 9.x or later SDL trace"));
    EXPECT_TRUE(fx.HasRow(" Pre-parse: File is CUCM pre-8.x SDI trace"));
    EXPECT_TRUE(fx.HasRow(" Done Pre-scanning file"));
}

TEST(FileKinds, MppPhoneAddress) {
    struct Case {
        std::string text, address;
    };
    const std::vector<Case> cases = {
        {"voice- =====> Send\nVia: SIP/2.0/TLS 10.1.2.3:5061;branch=z9\n", "10.1.2.3"},
        {"VOICE- =====> SEND\nVia: SIP/2.0/TLS 10.1.2.3:5061;branch=z9\n", "10.1.2.3"},
        {"voice- =====> Send\nVia: SIP/2.0/UDP 10.9.9.9:5060;branch=a\nx\nvoice- =====> Send\n"
         "Via: SIP/2.0/TLS [2001:db8::1]:5061;branch=b\n",
         "[2001:db8::1]"},
        {"x\nvoice- =====> Send", ""},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        Fixture fx;
        auto it = arrayIterator::FromText(c.text);
        qv::LoadContext ctx;
        EXPECT_EQ(qv::FindMppPhoneIpAddress(ctx, &it), c.address) << c.text;
        fx.app.Loads().MergeContext(ctx);
    }
    Fixture fx;
    qv::LoadContext ctx;
    EXPECT_EQ(qv::FindMppPhoneIpAddress(ctx, nullptr), "");
}

// A file no line of which names a kind is told so while its lines stream by:
// it is not kept (no index of its lines, no text), so that a big file of
// short lines costs its reading and no memory per line. A marker however deep,
// or a name rule, still decides, and the rows are those of a file read whole.
TEST(FileKinds, AFileOfNoKindIsNotKept) {
    TempDir dir;
    std::string shortLines;
    for (int i = 0; i < 40000; ++i) shortLines += i % 3 ? "x\n" : "\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool gzip;
        int64_t kind;
        bool kept;  // the lines are returned with the file's text
    };
    const std::vector<Case> cases = {
        {"lines.txt", std::string(200000, '\n'), false, 0, false},
        {"short.txt", shortLines, false, 0, false},
        {"short.txt.gz", shortLines, true, 0, false},
        {"deep.txt", shortLines + "Request received at 1\n", false, 8, true},
        {"deep.txt.gz", shortLines + "Request received at 1\n", true, 8, true},
        {"cdr.dat", shortLines, false, 22, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        const auto p = c.gzip ? WriteGzip(dir / c.name, c.bytes) : WriteFile(dir / c.name, c.bytes);
        std::shared_ptr<arrayIterator> lines;
        EXPECT_EQ(KindOf(p, fx, &lines), c.kind);
        ASSERT_TRUE(lines);
        EXPECT_FALSE(lines->unread);
        EXPECT_EQ(lines->Store()->Text().empty(), !c.kept);
        if (c.kept) EXPECT_EQ(lines->Count(), arrayIterator::FromText(c.bytes).Count());
        else EXPECT_EQ(lines->Count(), 0);
        for (const char* row : {" Opening File", " Reading into Buffer", " Replace Line Endings",
                                " Pre-parse: Start Reading Messages", " Done Pre-scanning file"})
            EXPECT_TRUE(fx.HasRow(row)) << row;
        EXPECT_TRUE(fx.ui->messages.empty());
    }
}

// A gzip file read whole takes the room its trailer names and no more: the
// end of the text does not double the buffer (a copy of all of it). Where
// the trailer names less (several members), the text is still whole.
TEST(FileKinds, GzipReadWholeTakesTheRoomOfItsText) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "Request received at " + std::to_string(i) + " and some words\n";
    const std::string one = Gzipped(dir, text);
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        bool exactRoom;
    };
    const std::vector<Case> cases = {
        {"one member", one, text, true},
        {"two members", Gzipped(dir, "head\n") + one, "head\n" + text, false},
        {"last member short", one + Gzipped(dir, "tail\n"), text + "tail\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = WriteFile(dir / "t.gz", c.bytes);
        TextBuffer buffer;
        std::string error;
        ASSERT_EQ(qv::app::ReadWholeFile(p, buffer, error), 0) << error;
        EXPECT_EQ(std::string_view(buffer.data(), buffer.size()), c.text);
        if (c.exactRoom) {
            EXPECT_EQ(buffer.capacity(), buffer.size());
        }
        std::string whole;
        ASSERT_EQ(qv::app::ReadWholeFile(p, whole, error), 0) << error;
        EXPECT_EQ(whole, c.text);
    }
}

// A gzip-compressed file is as big as its text, not as its own size: a few
// hundred kilobytes can hold gigabytes. Its trailer says how long its text is;
// a text longer than that (the trailer speaks for the last member alone) is
// found so while it is inflated. A big one is read forward as any big file
// is, never whole; one of no kind is looked through and not kept.
TEST(FileKinds, ACompressedFileIsAsBigAsItsText) {
    struct Restore {
        Restore() { qv::app::SetStreaming({uint64_t(1) << 20, 4096}); }
        ~Restore() { qv::app::SetStreaming({}); }
    } restore;
    TempDir dir;
    const std::string marker = "Request received at 1\n";
    std::string filler;
    for (int i = 0; i < 300000; ++i) filler += "x " + std::to_string(i % 10) + "\n";  // 1.2 MB
    const std::string lineEnds(size_t(2) << 20, '\n');
    struct Case {
        const char* name;
        std::string bytes;
        int64_t kind;
        bool unread;  // left to its reader to read forward
        bool kept;    // read whole, its text returned
    };
    const std::vector<Case> cases = {
        {"big text", Gzipped(dir, marker + filler), 8, true, false},
        {"big text, short last member", Gzipped(dir, marker + filler) + Gzipped(dir, "tail\n"), 8, true, false},
        {"big text of line ends", Gzipped(dir, lineEnds), 0, false, false},
        {"big text of line ends, short last member", Gzipped(dir, lineEnds) + Gzipped(dir, "\n"), 0, false, false},
        {"small text", Gzipped(dir, marker + "x\n"), 8, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        std::shared_ptr<arrayIterator> lines;
        EXPECT_EQ(KindOf(WriteFile(dir / "t.log.gz", c.bytes), fx, &lines), c.kind);
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->unread, c.unread);
        EXPECT_EQ(!lines->Store()->Text().empty(), c.kept);
        EXPECT_TRUE(fx.ui->messages.empty());
    }
}

}  // namespace file_kinds_test
}  // namespace
