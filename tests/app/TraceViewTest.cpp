// What the trace viewer shows without its window: cells, the filter pass and
// the error search over all lines or over the lines a pass kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/TraceView.h"
#include "text/Text.h"

namespace {
namespace trace_view_test {

using namespace qv::app;
using qvtest::TempDir;
using qvtest::WriteFile;
using qvtest::WriteGzip;

namespace {

// Indexes the whole file before handing it back, so the tests can count and search all its lines
// at once. Gives null when the file cannot be opened.
std::unique_ptr<TraceLineIndex> IndexOf(const std::filesystem::path& p) {
    auto index = TraceLineIndex::Open(p);
    if (index) index->IndexAll();
    return index;
}

std::shared_ptr<const TraceEnvironment> Env() {
    auto env = std::make_shared<TraceEnvironment>();
    env->Set("who", "Bob Error");  // a value that turns its line into an error line
    env->Set("k", "keepalive");
    return env;
}

// Drives a pass to its end: Step is called until it returns true, and only then are the kept lines
// taken. Each call gets the present moment rather than a time ahead, so the pass must be able to
// go on where the last step stopped.
std::vector<int64_t> RunPass(TraceLineIndex& index, TraceCriteria c, std::shared_ptr<const TraceEnvironment> env) {
    TraceFilterPass pass(index, std::move(c), std::move(env));
    int slices = 0;
    while (!pass.Step(TraceLineIndex::Clock::now())) ++slices;
    return pass.TakeLines();
}

// With `shown` null, `from` and the result are line numbers; otherwise both are positions in
// `shown`. No value comes back when no error lies that way. Without `env`, tokens are searched as
// they are written.
std::optional<int64_t> Search(TraceLineIndex& index, const std::vector<int64_t>* shown, int64_t from, bool forward,
                              std::shared_ptr<const TraceEnvironment> env = nullptr) {
    TraceErrorSearch s(index, shown, from, forward, std::move(env));
    while (!s.Step(TraceLineIndex::Clock::now())) {
    }
    return s.FoundRow();
}

}  // namespace

TEST(TraceView, CellsFillTokensAndCutOnACharacter) {
    auto env = Env();
    EXPECT_EQ(TraceCellText("hi {!who!}", env.get()), "hi Bob Error");
    EXPECT_EQ(TraceCellText("hi {!who!}", nullptr), "hi {!who!}");
    // One byte short of the limit, so the first byte of the next character would still fit and its
    // second would not. The cut must drop both, which leaves kTraceCellBytes - 1 bytes and no half
    // character.
    std::string longLine(kTraceCellBytes - 1, 'a');
    longLine += "\xc3\xa9tail";  // a two-byte character across the cut
    EXPECT_EQ(TraceCellText(longLine, nullptr), std::string(kTraceCellBytes - 1, 'a'));
    // With one-byte characters the cut falls exactly on the limit.
    EXPECT_EQ(TraceCellText(std::string(5000, 'b'), nullptr).size(), kTraceCellBytes);
    // Case does not matter and the word may be part of a longer one, but its letters must stand
    // together.
    EXPECT_TRUE(TraceIsErrorText("xx ERRORS"));
    EXPECT_TRUE(TraceIsErrorText("Error"));
    EXPECT_FALSE(TraceIsErrorText("err or"));
}

TEST(TraceView, MarkLinesContaining) {
    TempDir dir;
    // Five lines and the empty one after the final line end: six marks in each result below.
    auto index = IndexOf(WriteFile(dir / "m.txt", "INVITE a\r\nbye\r\ninvite\r\n{!who!} x\r\nline with {!k!}\r\n"));
    TraceLineIndex::Batch batch;
    ASSERT_TRUE(index->ReadBatchForward(0, 1 << 20, batch));
    // Reused by each call below, so a call must replace the marks of the one before, not add to
    // them.
    std::vector<char> marks;
    auto env = Env();
    MarkLinesContaining(batch, "invite", nullptr, marks);
    EXPECT_EQ(marks, (std::vector<char>{1, 0, 1, 0, 0, 0}));
    MarkLinesContaining(batch, "bob", env.get(), marks);  // found in the text as shown
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 1, 0, 0}));
    MarkLinesContaining(batch, "who", env.get(), marks);  // the token is gone from that text
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 0, 0, 0}));
    MarkLinesContaining(batch, "who", nullptr, marks);
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 1, 0, 0}));
    MarkLinesContaining(batch, "e\r\nb", nullptr, marks);  // no line holds a line end
    EXPECT_EQ(marks, (std::vector<char>{0, 0, 0, 0, 0, 0}));
    // An empty text is found in every line, the empty last one too.
    MarkLinesContaining(batch, "", nullptr, marks);
    EXPECT_EQ(marks, (std::vector<char>{1, 1, 1, 1, 1, 1}));
}

TEST(TraceView, FilterPassOverSlices) {
    // Lines as the pass should see them, and what each criterion keeps.
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 60000; ++i) {
        // KeepAliveAck lands on 60 rows (7, 1007, ... 59007) and Invite on 120 (3, 503, ...
        // 59503), never both on one row.
        std::string line = "row " + std::to_string(i);
        if (i % 1000 == 7) line += " KeepAliveAck";
        if (i % 500 == 3) line += " Invite";
        // Rows divisible by 3 end in CRLF, the others in LF. `lines` holds neither, so a line end
        // left in the index's text would not match this model.
        text += line + (i % 3 ? "\n" : "\r\n");
        lines.push_back(line);
    }
    lines.push_back("");  // after the final line end
    TempDir dir;
    auto index = IndexOf(WriteFile(dir / "pass.txt", text));
    ASSERT_TRUE(index);
    ASSERT_EQ(index->LineCount(), int64_t(lines.size()));
    // The plain answer to compare with: both sides lowered, and a line kept only when it passes
    // each criterion that is switched on.
    auto expect = [&](const TraceCriteria& c) {
        std::vector<int64_t> kept;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string lower = qv::text::ToLower(lines[i]);
            if (c.useText && lower.find(qv::text::ToLower(c.text)) == std::string::npos) continue;
            if (c.excludeKeepAlives && lower.find("keepalive") != std::string::npos) continue;
            kept.push_back(int64_t(i));
        }
        return kept;
    };
    // In turn these keep the 120 Invite rows; all 60001 lines but the 60 keep-alives; the 11111
    // rows whose number starts with 1, less 11 keep-alives (1007 and 10007 to 19007), so 11100;
    // and nothing.
    const TraceCriteria cases[] = {
        {true, "INVITE", false},
        {false, "", true},
        {true, "row 1", true},
        {true, "zzz", false},
    };
    for (const TraceCriteria& c : cases) EXPECT_EQ(RunPass(*index, c, nullptr), expect(c)) << c.text;
}

TEST(TraceView, ErrorSearchForwardBackwardAndOverKeptRows) {
    TempDir dir;
    // Lines 0..9; errors on 2, 5 and (through a token) 8.
    auto index = IndexOf(WriteFile(dir / "e.txt", "a\nb\nan ERROR\nc\nd\nerror again\ne\nf\n{!who!}\ng"));
    ASSERT_TRUE(index);
    auto env = Env();
    EXPECT_EQ(Search(*index, nullptr, 0, true), 2);
    EXPECT_EQ(Search(*index, nullptr, 3, true), 5);
    EXPECT_EQ(Search(*index, nullptr, 6, true), std::nullopt);
    EXPECT_EQ(Search(*index, nullptr, 6, true, env), 8);
    EXPECT_EQ(Search(*index, nullptr, 9, false), 5);
    EXPECT_EQ(Search(*index, nullptr, 4, false), 2);
    EXPECT_EQ(Search(*index, nullptr, 1, false), std::nullopt);
    EXPECT_EQ(Search(*index, nullptr, -1, false), std::nullopt);  // row 0 selected: nothing above
    EXPECT_EQ(Search(*index, nullptr, 10, true), std::nullopt);   // the last row selected
    // Over the rows of a pass: row numbers, and lines that are not shown are skipped.
    const std::vector<int64_t> shown = {0, 1, 3, 5, 9};
    EXPECT_EQ(Search(*index, &shown, 0, true), 3);
    EXPECT_EQ(Search(*index, &shown, 4, false), 3);
    EXPECT_EQ(Search(*index, &shown, 4, true), std::nullopt);
}

TEST(TraceView, ACaptureIsNamedWithTheFrameInsteadOfShown) {
    TempDir dir;
    // The zeros after the given bytes make the file longer than its opening bytes alone.
    auto bytes = [](std::initializer_list<int> b) {
        std::string s;
        for (int c : b) s += char(c);
        return s + std::string(40, '\0');
    };
    // This and the next begin with the same four bytes in opposite order; both must be known as
    // captures.
    const std::string pcapLe = bytes({0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0});
    const std::string pcapBe = bytes({0xA1, 0xB2, 0xC3, 0xD4, 0, 2, 0, 4});
    const std::string pcapNs = bytes({0x4D, 0x3C, 0xB2, 0xA1, 2, 0, 4, 0});
    const std::string pcapng = bytes({0x0A, 0x0D, 0x0D, 0x0A, 28, 0, 0, 0, 0x4D, 0x3C, 0x2B, 0x1A});
    const std::string text = "12:00:00.000 SIP/2.0 200 OK\nline two\n";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::filesystem::path path;
        // What the message calls the file; when empty, the file name from the path stands in, as
        // for be.cap.
        std::string name;
        // 0 leaves out the sentence about the frame.
        int64_t frame;
        // No value means the file is not taken for a capture.
        std::optional<std::string> said;
    };
    // The content decides, also inside gzip: missing.pcap has a capture's ending but nothing to
    // read, and short.txt holds only two of pcapLe's opening bytes, so neither is named a capture.
    const Case cases[] = {
        {WriteFile(dir / "calls.pcap", pcapLe), "calls.pcap", 17,
         "calls.pcap is a capture; the trace viewer shows text traces. This message is frame 17."},
        {WriteFile(dir / "be.cap", pcapBe), "", 2,
         "be.cap is a capture; the trace viewer shows text traces. This message is frame 2."},
        {WriteFile(dir / "ns.pcap", pcapNs), "Shown name", 0, "Shown name is a capture; the trace viewer shows text traces."},
        {WriteFile(dir / "x.pcapng", pcapng), "x.pcapng", 3,
         "x.pcapng is a capture; the trace viewer shows text traces. This message is frame 3."},
        {WriteGzip(dir / "c.pcap.gz", pcapLe), "c.pcap.gz", 9,
         "c.pcap.gz is a capture; the trace viewer shows text traces. This message is frame 9."},
        {WriteFile(dir / "trace.txt", text), "trace.txt", 1, std::nullopt},
        {WriteGzip(dir / "trace.txt.gz", text), "trace.txt.gz", 1, std::nullopt},
        {WriteFile(dir / "short.txt", "\xD4\xC3"), "short.txt", 1, std::nullopt},
        {WriteFile(dir / "empty.txt", ""), "empty.txt", 1, std::nullopt},
        {dir / "missing.pcap", "missing.pcap", 1, std::nullopt},
        {dir / "folder", "folder", 1, std::nullopt},
        {dir / "fifo", "fifo", 1, std::nullopt},  // not opened: no writer would ever come
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureInsteadOfTraceText(c.path.string(), c.name, c.frame), c.said) << c.path;
    }
}

}  // namespace trace_view_test
}  // namespace
