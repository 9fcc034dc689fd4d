// Inputs that cannot be read, or only in part: FIFOs, sockets and devices in
// a folder or named by the user, files that vanish or do not fit in memory.
// The load never waits on them, and its end names each one to the user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "app/ParserDispatch.h"
#include "app/RangeReads.h"
#include "model/MessageList.h"
#include "parsers/LineStream.h"
#include "parsers/LoadContext.h"
#include "parsers/SourceFile.h"
#include "../support/FileText.h"
#include "../parsers/gateway/GatewayTestSupport.h"
#include "model/MessageBlocks.h"
#include "text/Text.h"

namespace {
namespace load_problems_test {

using qv::LoadContext;
using qv::ReaderCall;

using namespace qvtest;
using qv::app::SetReaderOverrideForTesting;
using qv::app::FolderReadOptions;
using qv::FileRef;
using qv::arrayIterator;
using qv::Message;
using qv::kMsgTypeSip;

namespace {

// Kind 8 ("Request received at"): one message per non-empty line, stamped
// with its file as every reader stamps it.
void MessagePerLine(LoadContext& ctx, arrayIterator* lines, const FileRef& file, const ReaderCall&) {
    const qv::SourceFile source(file);
    while (lines && !lines->eof()) {
        auto line = lines->ReadLine();
        if (line.empty()) continue;
        auto m = qv::MakeMessage<Message>(std::string(line));
        m->msgType = kMsgTypeSip;
        qv::StampSource(*m, source, 0);
        ctx.AddMessage(m, nullptr);
    }
}

// Kind 4 ("ccsipDisplayMsg"): memory runs out (in "big" files after one message).
void OutOfMemory(LoadContext& ctx, arrayIterator*, const FileRef& f, const ReaderCall&) {
    if (f.filename().string().find("big") != std::string::npos) {
        auto m = qv::MakeMessage<Message>("first");
        m->msgType = kMsgTypeSip;
        ctx.AddMessage(m, nullptr);
    }
    throw std::bad_alloc();
}

struct Readers {
    Readers() {
        SetReaderOverrideForTesting(8, MessagePerLine);
        SetReaderOverrideForTesting(4, OutOfMemory);
    }
    ~Readers() {
        SetReaderOverrideForTesting(8, nullptr);
        SetReaderOverrideForTesting(4, nullptr);
    }
};

const std::string kTrace = "Request received at 1\nINVITE a\nACK b\n";  // three messages

std::filesystem::path MakeFifo(const std::filesystem::path& p) {
    if (mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return p;
}

std::filesystem::path MakeSocket(const std::filesystem::path& p) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
    close(fd);  // the socket file stays
    return p;
}

// Runs a load on its own thread. A load stuck opening a FIFO is let go by a
// writer coming and going, so that the test fails instead of hanging.
bool EndsOnItsOwn(const std::function<void()>& load, const std::vector<std::filesystem::path>& fifos) {
    auto done = std::async(std::launch::async, load);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        for (const auto& f : fifos)
            if (int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    done.get();
    return false;
}

bool Says(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(LoadProblems, PathsThatAreNoRegularFilesAreNamedNotOpened) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    const auto good = WriteFile(dir / "good.log", kTrace);
    const auto fifo = MakeFifo(dir / "pipe.log");
    const auto sock = MakeSocket(dir / "sock.log");
    std::filesystem::create_directories(dir / "folder.log");
    const std::vector<FileRef> files = {fifo, good, sock, "/dev/null", dir / "folder.log", dir / "gone.log"};
    ASSERT_TRUE(EndsOnItsOwn([&] { fx.app.ParseFiles(files, true); }, {fifo}));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 3);
    EXPECT_EQ(fx.sink->messageList, fx.app.Working().msgList);
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    const std::string& text = fx.ui->messages[0];
    for (const char* part : {"pipe.log: it is a FIFO", "sock.log: it is a socket", "null: it is a device",
                             "folder.log: it is a folder", "gone.log: it could not be opened (No such file"})
        EXPECT_TRUE(Says(text, part)) << part << "\n" << text;
    EXPECT_FALSE(Says(text, "good.log"));
}

// A folder's entries are all listed but its folders and the links to them: a
// link to a file is read as the file (once: the walk met that file before
// it, and says so), and what cannot be read (a FIFO, a
// socket, a link that leads nowhere or round in a loop) is named at the end
// of the load, never waited on. A link to a folder is not followed, so that
// no walk goes round for ever.
TEST(LoadProblems, AFolderNamesWhatItCannotRead) {
    Readers readers;
    TempDir dir;
    WriteFile(dir / "a.txt", kTrace);
    const auto fifo = MakeFifo(dir / "b.txt");
    MakeSocket(dir / "c.txt");
    std::filesystem::create_symlink(dir / "a.txt", dir / "d.txt");
    std::filesystem::create_symlink(dir / "gone.txt", dir / "e.txt");
    std::filesystem::create_symlink(dir / "f.txt", dir / "f.txt");
    WriteFile(dir / "sub/h.txt", kTrace);
    const auto subFifo = MakeFifo(dir / "sub/i.txt");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "g.txt");
    std::filesystem::create_directory_symlink(dir.path(), dir / "sub/up.txt");
    Fixture fx;
    const auto listed = qv::app::ListFolderFiles(dir.path(), "Any *.txt file", true, fx.DebugRows());
    EXPECT_EQ(listed, (std::vector<FileRef>{dir / "a.txt", dir / "b.txt", dir / "c.txt", dir / "d.txt", dir / "e.txt",
                                            dir / "f.txt", dir / "sub/h.txt", dir / "sub/i.txt"}));

    FolderReadOptions opts;
    opts.readFiles = "All Files";
    ASSERT_TRUE(EndsOnItsOwn([&] { fx.app.OpenFolder(opts, dir.path()); }, {fifo, subFifo}));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 6);
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    const std::string& text = fx.ui->messages[0];
    // d.txt, a link to a.txt, is read as a.txt, once; the walk found both,
    // so the debug log says so, not the box.
    EXPECT_TRUE(fx.HasRow("a.txt: it was found twice (also as d.txt): it is read once"));
    for (const char* part : {"b.txt: it is a FIFO",
                             "c.txt: it is a socket",
                             "e.txt: it is a symbolic link that leads to no file that can be read (No such file",
                             "f.txt: it is a symbolic link that leads to no file that can be read (Too many levels",
                             "i.txt: it is a FIFO"})
        EXPECT_TRUE(Says(text, part)) << part << "\n" << text;
    for (const char* read : {"a.txt: it is", "d.txt:", "h.txt"}) EXPECT_FALSE(Says(text, read)) << read;
    for (const char* link : {"g.txt", "sub/up.txt"})
        EXPECT_TRUE(fx.HasRow(" Link to a folder, not followed: " + (dir / link).string())) << link;
}

TEST(LoadProblems, EndOfLoadWords) {
    Readers readers;
    TempDir dir;
    const auto good = WriteFile(dir / "good.log", kTrace);
    const auto big = WriteFile(dir / "big.log", "x ccsipDisplayMsg\n");
    const auto huge = WriteFile(dir / "huge.log", "x ccsipDisplayMsg\n");
    const auto unknown = WriteFile(dir / "unknown.txt", "nothing known\n");
    const auto pcapng = WriteFile(dir / "c.pcapng", std::string("\x0A\x0D\x0D\x0A\x1C\0\0\0\x4D\x3C\x2B\x1A", 12));
    // A short trace, gzip-compressed, whose check at the end is wrong.
    const auto crc = WriteGzip(dir / "crc.log.gz", kTrace);
    {
        std::fstream f(crc, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(-8, std::ios::end);
        const char c = char(f.get() ^ 0x55);
        f.seekp(-8, std::ios::end);
        f.put(c);
    }
    const std::string kNone = "No known messages found in files.";
    struct Case {
        const char* name;
        std::vector<FileRef> files;
        int64_t messages;
        std::vector<std::string> says;  // parts of the one message; none: no message
        bool noMessagesText;
    };
    const std::vector<Case> cases = {
        // Out of memory: the file is named, and the messages it gave are kept.
        {"memory runs out, other files fine", {good, big}, 4, {"big.log: there was not enough memory"}, false},
        {"memory runs out, nothing found", {huge, unknown}, 0, {"huge.log: there was not enough memory"}, false},
        // Every file failed: "no known messages" would point the wrong way.
        {"only a capture not read", {pcapng}, 0, {"c.pcapng: it is a pcapng capture"}, false},
        {"a capture not read and a file with nothing known", {pcapng, unknown}, 0,
         {"c.pcapng: it is a pcapng capture"}, true},
        {"gzip whose check fails keeps all its messages", {crc, good}, 6,
         {"crc.log.gz: the file is damaged: the check at the end of its compressed data failed"}, false},
        {"nothing known", {unknown}, 0, {}, true},
        {"all fine", {good}, 3, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        ASSERT_TRUE(fx.app.ParseFiles(c.files, true));
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        if (c.says.empty() && !c.noMessagesText) {
            EXPECT_TRUE(fx.ui->messages.empty());
            continue;
        }
        ASSERT_EQ(fx.ui->messages.size(), 1u);
        const std::string& text = fx.ui->messages[0];
        for (const auto& part : c.says) EXPECT_TRUE(Says(text, part)) << text;
        EXPECT_EQ(Says(text, kNone), c.noMessagesText) << text;
        if (c.messages) {
            EXPECT_EQ(fx.sink->messageList, fx.app.Working().msgList);
        }
    }
}

namespace {

// Kind 3 read forward: one message, then memory runs out.
bool OutOfMemoryReadingForward(LoadContext& ctx, const FileRef&, size_t) {
    auto m = qv::MakeMessage<Message>("first");
    m->msgType = kMsgTypeSip;
    ctx.AddMessage(m, nullptr);
    throw std::bad_alloc();
}

}  // namespace

// A file read forward that runs out of memory keeps what it read, as one read
// whole does, and says so.
TEST(LoadProblems, MemoryRunningOutWhileReadingForwardKeepsWhatWasRead) {
    struct Restore {
        Restore() {
            qv::app::SetStreaming({0, 4096});
            qv::app::SetStreamOverrideForTesting(3, OutOfMemoryReadingForward);
        }
        ~Restore() {
            qv::app::SetStreaming({});
            qv::app::SetStreamOverrideForTesting(3, nullptr);
        }
    } restore;
    TempDir dir;
    const auto sdl = WriteFile(dir / "sdl.txt", "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00\n");
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({sdl}, true));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 1);
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    EXPECT_TRUE(Says(fx.ui->messages[0], "sdl.txt: there was not enough memory")) << fx.ui->messages[0];
}

namespace {

std::string FixtureText(const std::string& rel) {
    return ReadFileText(std::filesystem::path(QV_FIXTURE_DIR) / rel);
}

// The text of a file emptied and written again: its first digit changed (its
// kind stays, and so does the place of every entry), then more of it.
std::string WrittenAgain(const std::string& text) {
    std::string again = text;
    const size_t digit = again.find_first_of("0123456789");
    if (digit < 1000) again[digit] = again[digit] == '1' ? '2' : '1';
    return again + again;
}

// Recognises the file as a load does, lets `change` act on it, then reads it
// (forward, through small blocks); the file's context.
std::unique_ptr<LoadContext> RecogniseChangeRead(const std::filesystem::path& p, const std::function<void()>& change) {
    auto ctx = std::make_unique<LoadContext>();
    int64_t kind = 0;
    auto lines = qv::app::DetermineFileType(*ctx, p, kind);
    change();
    qv::app::ReadFile(*ctx, p, lines.get(), kind);
    return ctx;
}

}  // namespace

// A file is read up to the size it had when the load looked at it: what is
// written to it meanwhile is not read, and a file that gets shorter is named
// at the end of the load, with how much of it was read. Read forward by its
// own reader (SDL), fed line by line (SDI, proxy), or read whole after all (an
// SDL trace with an entry written late, once the file has grown).
TEST(LoadProblems, AFileIsReadUpToItsListedSize) {
    struct Restore {
        Restore() { qv::app::SetStreaming({0, 4096}); }
        ~Restore() { qv::app::SetStreaming({}); }
    } restore;
    TempDir dir;
    std::string late = FixtureText("callmanager/sdl-cluster.txt");
    late.insert(late.find("00000180.000"), "00000165.000 |10:00:06.500 |AppInfo  |StationD: 0000123 DisplayText\n");
    const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"sdl-cluster.txt", FixtureText("callmanager/sdl-cluster.txt")},
        {"sdl-cluster.txt with an entry written late", late},
        {"sdi-8x.txt", FixtureText("callmanager/sdi-8x.txt")},
        {"proxy_trace.log", FixtureText("sip_logs/proxy_trace.log")}};
    for (const auto& [fixture, text] : fixtures) {
        SCOPED_TRACE(fixture);
        ASSERT_GT(text.size(), 1000u);
        const auto p = WriteFile(dir / "trace.txt", text);
        const auto as = RecogniseChangeRead(p, [] {});
        const int64_t messages = as->messages->GetNumMessages();
        ASSERT_GT(messages, 1);
        EXPECT_TRUE(as->fileProblems.empty());

        // Grown while read: the same messages, no word.
        WriteFile(p, text);
        const auto grown = RecogniseChangeRead(p, [&] {
            std::ofstream(p, std::ios::binary | std::ios::app) << text << text;
        });
        EXPECT_EQ(grown->messages->GetNumMessages(), messages);
        EXPECT_TRUE(grown->fileProblems.empty());

        // Shorter while read: what is there is read, and the file is named.
        WriteFile(p, text);
        const auto cut = RecogniseChangeRead(p, [&] { std::filesystem::resize_file(p, text.size() / 3); });
        EXPECT_LT(cut->messages->GetNumMessages(), messages);
        ASSERT_EQ(cut->fileProblems.size(), 1u);
        EXPECT_EQ(cut->fileProblems[0].text.rfind("trace.txt: it got shorter while it was read (from " +
                                                      std::to_string(text.size()) + " to " +
                                                      std::to_string(text.size() / 3) + " bytes); the first ",
                                                  0),
                  0u)
            << cut->fileProblems[0].text;

        // Emptied and written again, longer than it was (a log rotated by
        // copy and truncate): what is there is read, and the file is named.
        WriteFile(p, text);
        const auto rewritten = RecogniseChangeRead(p, [&] { WriteFile(p, WrittenAgain(text)); });
        EXPECT_GT(rewritten->messages->GetNumMessages(), 1);
        ASSERT_EQ(rewritten->fileProblems.size(), 1u);
        EXPECT_EQ(rewritten->fileProblems[0].text, "trace.txt: " + qv::ChangedWhileReadText());
    }
}

// A file read whole is checked as a file read forward is: one written again
// from its start while it is read is named, with the messages read of it.
// (A small file read at the opening that tells its kind comes in one read,
// which cannot mix two texts: this one is read whole after that opening, in
// pieces, as a bigger file is.)
TEST(LoadProblems, AFileWrittenAgainWhileReadWholeIsNamed) {
    Readers readers;
    TempDir dir;
    const auto p = WriteFile(dir / "trace.log", kTrace);
    struct NoChange {
        NoChange() {
            qv::app::StreamingSizes sizes;
            sizes.wholeAtOpenBytes = 0;
            qv::app::SetStreaming(sizes);
        }
        ~NoChange() {
            qv::SetChangeBeforeReadForTesting(0, nullptr);
            qv::app::SetStreaming({});
        }
    } noChange;
    for (bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite ? "written again" : "unchanged");
        WriteFile(p, kTrace);
        // Between two reads of the file, after its first ten bytes.
        qv::SetChangeBeforeReadForTesting(10, [&] {
            if (rewrite) WriteFile(p, WrittenAgain(kTrace));
        });
        Fixture fx;
        ASSERT_TRUE(fx.app.ParseFiles({p}, true));
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 3);
        if (!rewrite) {
            EXPECT_TRUE(fx.ui->messages.empty());
            continue;
        }
        ASSERT_EQ(fx.ui->messages.size(), 1u);
        EXPECT_TRUE(Says(fx.ui->messages[0], "trace.log: " + qv::ChangedWhileReadText())) << fx.ui->messages[0];
    }
}

namespace {

// A classic little-endian pcap of one Ethernet/IPv4/UDP frame carrying `payload`.
std::string PcapOfOneUdpFrame(const std::string& payload) {
    auto le16 = [](std::string& s, unsigned v) { s += char(v & 0xFF), s += char(v >> 8); };
    auto le32 = [&](std::string& s, uint32_t v) { le16(s, v & 0xFFFF), le16(s, v >> 16); };
    auto be16 = [](std::string& s, unsigned v) { s += char(v >> 8), s += char(v & 0xFF); };
    std::string frame(12, '\x02');
    be16(frame, 0x0800);
    const unsigned ipLength = 20 + 8 + unsigned(payload.size());
    frame += "\x45";
    frame += '\0';
    be16(frame, ipLength);
    frame += std::string(4, '\0');
    frame += "\x40\x11";  // ttl, udp
    frame += std::string(2, '\0');
    frame += std::string("\x0A\0\0\x01\x0A\0\0\x02", 8);
    be16(frame, 2427);
    be16(frame, 2727);
    be16(frame, 8 + unsigned(payload.size()));
    frame += std::string(2, '\0');
    frame += payload;
    std::string file;
    le32(file, 0xA1B2C3D4u);
    le16(file, 2), le16(file, 4);
    le32(file, 0), le32(file, 0), le32(file, 65535), le32(file, 1);
    le32(file, 1700000000), le32(file, 0), le32(file, uint32_t(frame.size())), le32(file, uint32_t(frame.size()));
    return file + frame;
}

}  // namespace

// Files that are not read are named, never read as text and never left to
// the "no known messages" text alone: ZIP archives (stored ones look like
// text with a few binary bytes), and captures with packets but no SIP (other
// signalling is not read from captures).
TEST(LoadProblems, ArchivesAndCapturesWithoutSipAreNamedNotRead) {
    Readers readers;
    using namespace std::string_literals;
    TempDir dir;
    // A stored ZIP member whose text a reader would take for a trace.
    const std::string member = "Request received at 1\nINVITE a\nACK b\n";
    const auto zip = WriteFile(dir / "traces.zip", "PK\x03\x04\x0A\0\0\0\0\0"s + std::string(16, '\0') + member);
    const auto emptyZip = WriteFile(dir / "empty.zip", "PK\x05\x06"s + std::string(18, '\0'));
    const auto spanned = WriteFile(dir / "part.z01", "PK\x07\x08PK\x03\x04"s + member);
    const auto gzipZip = WriteGzip(dir / "traces.zip.gz", "PK\x03\x04"s + member);
    const auto mgcp = WriteFile(dir / "mgcp.pcap", PcapOfOneUdpFrame("CRCX 1 aaln/1@gw MGCP 1.0\r\nC: 1\r\n"));
    // Captures whose SIP is there but not where it is read from.
    gwtest::FrameSpec sip;
    sip.payload = gwtest::SipInvite();
    const std::string v4 = gwtest::EthernetFrame(sip), v6 = gwtest::Ipv6Frame(gwtest::SipInvite());
    sip.fragmentField = 185;
    const std::string fragment = gwtest::EthernetFrame(sip);
    auto capture = [&](const char* name, std::vector<std::string> frames, uint32_t linkType) {
        std::vector<gwtest::PcapRecord> records;
        for (auto& f : frames) records.push_back({1700000000, 0, f});
        return WriteFile(dir / name, gwtest::PcapFile(records, true, linkType));
    };
    const auto cooked = capture("any.pcap", {v4}, 113);
    const auto rawV6 = capture("raw6.pcap", {v6.substr(14)}, 229);
    const auto odd = capture("odd.pcap", {v4}, 147);
    const auto overV6 = capture("v6.pcap", {v6, v6}, 1);
    const auto mixed = capture("mixed.pcap", {v6, fragment, "ARP"}, 1);
    const auto good = WriteFile(dir / "good.log", kTrace);
    const std::string kNone = "No known messages found in files.";
    struct Case {
        const char* name;
        std::vector<FileRef> files;
        int64_t messages;
        std::vector<std::string> says;
        bool noMessagesText;
    };
    const std::vector<Case> cases = {
        {"stored zip", {zip}, 0, {"traces.zip: it is a ZIP archive, which is not read: extract its files first"}, false},
        {"empty zip", {emptyZip}, 0, {"empty.zip: it is a ZIP archive, which is not read"}, false},
        {"spanned zip", {spanned}, 0, {"part.z01: it is a ZIP archive, which is not read"}, false},
        {"gzip-compressed zip", {gzipZip}, 0, {"traces.zip.gz: it is a gzip-compressed ZIP archive, which is not"}, false},
        {"zip beside a trace", {zip, good}, 3, {"traces.zip: it is a ZIP archive"}, false},
        {"capture of MGCP", {mgcp}, 0,
         {"mgcp.pcap: it holds 1 packet but no SIP message: from captures only SIP", "MGCP"}, false},
        // Captures of other link types are named with theirs.
        {"linux cooked capture", {cooked}, 0,
         {"any.pcap: it is a capture of Linux cooked-capture frames (link type 113), which is not read: only "
          "captures of Ethernet frames (link type 1) are."},
         false},
        {"raw ipv6 capture", {rawV6}, 0, {"raw6.pcap: it is a capture of raw IPv6 packets (link type 229)"}, false},
        {"unnamed link type", {odd}, 0, {"odd.pcap: it is a capture of link type 147, which is not read"}, false},
        {"cooked capture beside a trace", {cooked, good}, 3, {"any.pcap: it is a capture of Linux cooked"}, false},
        // SIP the reader skips is named for what it is, not taken for no SIP at all.
        {"sip over ipv6", {overV6}, 0,
         {"v6.pcap: it holds 2 packets but no SIP message that is read: SIP text was found over IPv6 (2 packets), "
          "which is not read; from captures only SIP (over IPv4, in UDP or TCP) is read."},
         false},
        {"sip over ipv6 and in a later fragment", {mixed}, 0,
         {"mixed.pcap: it holds 3 packets but no SIP message that is read: SIP text was found over IPv6 (1 packet) "
          "and in IP fragments after the first (1 packet), which is not read;"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        ASSERT_TRUE(fx.app.ParseFiles(c.files, true));
        EXPECT_EQ(fx.app.Working().msgList ? fx.app.Working().msgList->GetNumMessages() : 0, c.messages);
        ASSERT_EQ(fx.ui->messages.size(), 1u);
        const std::string& text = fx.ui->messages[0];
        for (const auto& part : c.says) EXPECT_TRUE(Says(text, part)) << text;
        EXPECT_EQ(Says(text, kNone), c.noMessagesText) << text;
    }
}

// A CDR file holds no signalling: opened as a trace it is named, with where
// call records are read, instead of the "no known messages" text, which
// every other file that gives nothing still gets.
TEST(LoadProblems, CallRecordFilesAreSentToTheCallList) {
    Readers readers;
    TempDir dir;
    const std::string cdr = ReadFileText(std::filesystem::path(QV_FIXTURE_DIR) / "cdr/cdr_calls.csv");
    const size_t records = cdr.find('\n', cdr.find('\n') + 1) + 1;  // after the heading and its types
    ASSERT_LT(records, cdr.size());
    const auto headed = WriteFile(dir / "cdr_A_01.csv", cdr);
    const auto bare = WriteFile(dir / "cdr_B_02", cdr.substr(records));
    const auto packed = WriteGzip(dir / "cdr_C_03.gz", cdr);
    // The heading of a CMR file, whose records are no calls, and a line that only begins like a record.
    const auto cmr = WriteFile(dir / "cmr_A_01.csv",
                               "\"cdrRecordType\",\"globalCallID_callManagerId\",\"globalCallID_callId\",\"nodeId\","
                               "\"directoryNum\",\"callIdentifier\",\"dateTimeStamp\"\n"
                               "2,1,70001,1,\"2001\",1,1615386601\n");
    const auto ones = WriteFile(dir / "ones.txt", "1,2,3\n");
    const auto good = WriteFile(dir / "good.log", kTrace);
    const std::string kNone = "No known messages found in files.";
    const std::string kToCallList =
        ": it holds call records (CDRs), which are not read as a trace: import it with \"Import Raw CDR Data\" in "
        "the call list (Calls > Show Call List...).";
    struct Case {
        const char* name;
        std::vector<FileRef> files;
        int64_t messages;
        std::vector<std::string> named;  // files named as CDR files
        bool noMessagesText;
    };
    const std::vector<Case> cases = {
        {"with its heading", {headed}, 0, {"cdr_A_01.csv"}, false},
        {"records without a heading", {bare}, 0, {"cdr_B_02"}, false},
        {"gzip-compressed", {packed}, 0, {"cdr_C_03.gz"}, false},
        {"beside a trace", {good, headed}, 3, {"cdr_A_01.csv"}, false},
        {"a CMR file", {cmr}, 0, {}, true},
        {"a line that begins like a record", {ones}, 0, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        ASSERT_TRUE(fx.app.ParseFiles(c.files, true));
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        ASSERT_EQ(fx.ui->messages.size(), 1u);
        const std::string& text = fx.ui->messages[0];
        for (const auto& name : c.named) EXPECT_TRUE(Says(text, name + kToCallList)) << text;
        EXPECT_EQ(Says(text, kToCallList), !c.named.empty()) << text;
        EXPECT_EQ(Says(text, kNone), c.noMessagesText) << text;
    }
}

// A file the user named that gives nothing is named, with why, whatever its
// kind and however it was read (whole, or in ranges on several workers): a
// file of a kind that is read, and that gave no message, holds none. What a
// reader gives besides messages (call records, a calling environment's
// tokens) counts. A file whose size reads 0 may hold text all the same. Two
// files of one name are told apart by as much of their paths as differs.
TEST(LoadProblems, NamedFilesThatGiveNothingSayWhy) {
    Readers readers;
    TempDir dir;
    const auto good = WriteFile(dir / "good.log", kTrace);
    const std::string kSdlHead = "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00\n";
    std::string idle = kSdlHead;
    for (int i = 1; i <= 300; ++i)
        idle += qv::text::ZeroPad(i, 8) + ".000 |10:00:00.000 |AppInfo  |nothing happens on line " +
                std::to_string(i) + "\n";
    const qv::app::StreamingSizes inRanges{0, 4096, 4096, true, 1000};
    qv::app::StreamingSizes shortUnsized;
    shortUnsized.unsizedBytes = 100;
    const std::string kProc = "/proc/self/status";  // its size reads 0
    const bool proc = std::filesystem::exists(kProc) && std::filesystem::file_size(kProc) == 0;
    const std::string kHead = "Some files were not read, or not read to the end:\n\n";
    struct Case {
        const char* name;
        std::vector<FileRef> files;
        std::string says;  // the one message
        std::optional<qv::app::StreamingSizes> sizes = std::nullopt;  // and four workers
        bool ranges = false;                                           // a file is read in ranges
    };
    const std::vector<Case> cases = {
        {"a capture of its header alone", {WriteFile(dir / "header.pcap", gwtest::PcapFile({}, true)), good},
         kHead + "header.pcap: it holds no message"},
        {"an SDL trace of its heading alone", {WriteFile(dir / "SDL001_100_000001.txt", kSdlHead), good},
         kHead + "SDL001_100_000001.txt: it holds no message"},
        {"an SDL trace without a message, read in ranges",
         {WriteFile(dir / "SDL002_100_000001.txt", idle),
          WriteFile(dir / "good.txt", FixtureText("generated/sdl-generated.txt"))},
         kHead + "SDL002_100_000001.txt: it holds no message", inRanges, true},
        {"a kind recognised and not read", {WriteFile(dir / "events.txt", "x: This ccCallid = 5\n"), good},
         kHead + "events.txt: it is an IOS Event Trace Text File, which Quorvane recognises but does not read"},
        {"a zstd-compressed file", {WriteFile(dir / "trace.txt.zst", std::string("\x28\xB5\x2F\xFD\x24\x05", 6)), good},
         kHead + "trace.txt.zst: it is zstd-compressed, which is not read: uncompress it first and open that "
                 "(gzip-compressed files are read as they are)."},
        {"a calling environment's tokens", {WriteFile(dir / "cenv.dat", R"({"TOKEN":"value"})"), good}, ""},
        {"an SDL trace of a call record alone",
         {WriteFile(dir / "SDL003_100_000001.txt",
                    kSdlHead + "00000120.000 |10:00:02.000 |AppInfo  |EnvProcessCdr::outputCdrData: CDR data "
                               "(1,100,99,1)-1,1,1,16777217,1415718000,1001,1000,1415718002,2000\n"),
          good},
         ""},
        {"two files of one name",
         {WriteFile(dir / "a/node/trace.log", "milk\n"), WriteFile(dir / "b/node/trace.log", ""),
          WriteFile(dir / "c/other.log", ""), good},
         kHead + "a/node/trace.log: it is not a trace that Quorvane reads\nb/node/trace.log: it is empty\n"
                 "other.log: it is empty"},
        // A path that ends in a slash is named by the folder it names.
        {"a missing path that ends in a slash", {dir / "nothere/dir/", good},
         kHead + "dir: it could not be opened (No such file or directory)"},
        {"an empty path", {FileRef(""), good},
         kHead + "(an empty name): it could not be opened (No such file or directory)"},
        // Compressed, a file is as empty as its text.
        {"a gzip-compressed empty file", {WriteGzip(dir / "empty.log.gz", ""), good}, kHead + "empty.log.gz: it is empty"},
        {"a zstd-compressed empty file",
         {WriteFile(dir / "empty.log.zst", std::string("\x28\xB5\x2F\xFD\x24\x00\x01\x00\x00\x99\xE9\xD8\x51", 13)),
          good},
         kHead + "empty.log.zst: it is empty"},
        {"a zstd-compressed empty stream, its size not given",
         {WriteFile(dir / "stream.log.zst", std::string("\x28\xB5\x2F\xFD\x00\x48\x01\x00\x00", 9)), good},
         kHead + "stream.log.zst: it is empty"},
        {"blank lines, plain and gzip-compressed",
         {WriteFile(dir / "blank.log", "\n \n\t\n"), WriteGzip(dir / "blank.log.gz", "\n \n\t\n"), good},
         kHead + "blank.log: it is not a trace that Quorvane reads\nblank.log.gz: it is not a trace that Quorvane reads"},
    };
    std::vector<Case> all = cases;
    if (proc) {
        all.push_back({"a file whose size reads 0", {kProc, good}, kHead + "status: it is not a trace that Quorvane reads"});
        all.push_back({"a file whose size reads 0, longer than such a file is read", {kProc, good},
                       kHead + "status: its size reads 0, yet it holds more than 100 bytes: only its first 100 "
                               "bytes were read",
                       shortUnsized});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        struct Restore {
            ~Restore() { qv::app::SetStreaming({}); }
        } restore;
        Fixture fx;
        if (c.sizes) {
            qv::app::SetStreaming(*c.sizes);
            fx.app.SetLoadWorkers(4);
        }
        const uint64_t rangesBefore = qv::app::RangeCountsSoFar().read;
        ASSERT_TRUE(fx.app.ParseFiles(c.files, true));
        EXPECT_GT(fx.app.Working().msgList->GetNumMessages(), 0);
        EXPECT_EQ(fx.ui->messages, c.says.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.says});
        if (c.ranges) {
            EXPECT_GT(qv::app::RangeCountsSoFar().read - rangesBefore, 2u);
        }
    }
}

// A note names its file by as much of its path as tells it from every other
// file of the load, not only from the other files noted: the list shows each
// file by its name alone. An appending load tells its files from those of the
// messages it adds to; a file named twice is one file.
TEST(LoadProblems, NotesTellTheirFileFromEveryFileOfTheLoad) {
    Readers readers;
    TempDir dir;
    const std::string kSdlHead = "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00\n";
    const std::string kHead = "Some files were not read, or not read to the end:\n\n";
    const auto good = WriteFile(dir / "x/node/trace.log", kTrace);
    const auto idle = WriteFile(dir / "y/node/trace.log", kSdlHead);
    struct Case {
        const char* name;
        std::vector<FileRef> first;  // loaded before, when given
        std::vector<FileRef> files;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a trace that holds no message", {}, {good, idle}, kHead + "y/node/trace.log: it holds no message"},
        {"a damaged capture",
         {},
         {WriteFile(dir / "p/node/call.pcap", kTrace),
          WriteFile(dir / "q/node/call.pcap", std::string("\xD4\xC3\xB2\xA1\x02\x00\x04\x00", 8))},
         kHead + "q/node/call.pcap: the capture is damaged: the file ends inside its 24-byte header; nothing was read."},
        {"a trace whose line numbers restart",
         {},
         {WriteFile(dir / "p/node/rollovers.txt", FixtureText("callmanager/sdl-rollovers.txt")),
          WriteFile(dir / "q/node/rollovers.txt", kTrace)},
         "p/node/rollovers.txt restarts its line numbers at line 38 (and 1 more place); each run of rising numbers "
         "was read on its own."},
        {"a file named twice",
         {},
         {good, idle, idle},
         kHead + "y/node/trace.log: it holds no message\ny/node/trace.log: it was named twice: it is read once"},
        {"an appending load", {good}, {idle}, kHead + "y/node/trace.log: it holds no message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        if (!c.first.empty()) {
            ASSERT_TRUE(fx.app.ParseFiles(c.first, true));
            fx.ui->messages.clear();
        }
        ASSERT_TRUE(fx.app.ParseFiles(c.files, c.first.empty()));
        EXPECT_GT(fx.app.Working().msgList->GetNumMessages(), 0);
        EXPECT_EQ(fx.ui->messages, std::vector<std::string>{c.says});
    }

    // A folder of many files of one name, one in each of many folders: the
    // name shows as few of its folders as tell it apart.
    const auto root = dir / "nodes";
    const std::string name = "SDL001_100_000001.txt";
    for (const char* day : {"2024-01-01", "2024-01-02"})
        for (const char* node : {"node1", "node2", "node3"}) WriteFile(root / day / node / name, kTrace);
    std::filesystem::remove(root / "2024-01-02/node2" / name);
    std::filesystem::create_symlink(root / "gone.txt", root / "2024-01-02/node2" / name);
    Fixture fx;
    FolderReadOptions opts;
    ASSERT_TRUE(fx.app.OpenFolder(opts, root));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 15);
    EXPECT_EQ(fx.ui->messages,
              std::vector<std::string>{kHead + "2024-01-02/node2/" + name +
                                       ": it is a symbolic link that leads to no file that can be read (No such file "
                                       "or directory)"});
}

}  // namespace load_problems_test
}  // namespace
