// The line index of the trace viewer: its lines are the loads' lines
// (TextLines::FromText) for plain, gzip and multi-member gzip files, read back
// at any line, forward and backward in batches.
#include <gtest/gtest.h>

#include <random>

#include "AppTestSupport.h"
#include "parsers/ArrayIterator.h"
#include "app/TraceLineIndex.h"

namespace {
namespace trace_line_index_test {

using qv::app::TraceLineIndex;
using qvtest::TempDir;
using qvtest::WriteFile;
using qv::TextLines;

namespace {

// One gzip member of `text`.
std::string GzipMember(std::string_view text, int level = 6) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(text.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = uInt(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::vector<std::string> Expected(const std::string& text) {
    auto lines = TextLines::FromText(text);
    std::vector<std::string> out;
    for (size_t i = 0; i < lines->size(); ++i) out.emplace_back(lines->Line(i));
    return out;
}

std::vector<std::string> AllLines(TraceLineIndex& index) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < index.LineCount(); ++i) out.push_back(index.ReadLine(i));
    return out;
}

// Access points every 64 KiB keep the gzip cases small.
constexpr uint64_t kSpacing = 64 * 1024;

std::unique_ptr<TraceLineIndex> Indexed(const std::filesystem::path& p) {
    std::string error;
    auto index = TraceLineIndex::Open(p, &error, kSpacing);
    EXPECT_TRUE(index) << error;
    if (index) index->IndexAll();
    return index;
}

std::string Name(const char* prefix, int n, const char* extension) {
    std::string name = prefix;
    name += std::to_string(n);
    name += extension;
    return name;
}

// Text with every kind of line end, empty lines and long lines, of about `size` bytes.
std::string MixedText(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text;
    const char* ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\r\n"};
    int line = 0;
    while (text.size() < size) {
        text += "line " + std::to_string(++line) + " ";
        text.append(rng() % 90, char('a' + rng() % 26));
        text += ends[rng() % 5];
    }
    return text;
}

}  // namespace

TEST(TraceLineIndex, LinesAreTheLoadsLines) {
    const std::string cases[] = {
        "",
        "one line without end",
        "a\nb\nc",
        "a\nb\nc\n",
        "a\r\nb\r\nc\r\n",
        "a\rb\rc",
        "a\rb\rc\r",
        "\n",
        "\r",
        "\r\n",
        "\n\n\n",
        "\r\r\n\n\r",
        "first\n\nthird\r\n\r\nfifth",
        "bytes \xff\xfe\x80 stay\n\x00inside\n",
    };
    TempDir dir;
    int n = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const auto plain = WriteFile(dir / Name("p", n, ".txt"), text);
        const auto gz = WriteFile(dir / Name("g", n, ".txt.gz"), GzipMember(text));
        // Split into two members at every position of short texts.
        for (auto& p : {plain, gz}) {
            auto index = Indexed(p);
            ASSERT_TRUE(index);
            EXPECT_EQ(index->IsGzip(), p == gz);
            EXPECT_EQ(AllLines(*index), Expected(text));
            EXPECT_TRUE(index->Error().empty()) << index->Error();
        }
        // Two members split at the ends, the middle and around every CR and LF.
        std::vector<size_t> cuts = {0, text.size() / 2, text.size()};
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\r' || text[i] == '\n') cuts.insert(cuts.end(), {i, i + 1});
        for (size_t cut : cuts) {
            const std::string two = GzipMember(text.substr(0, cut)) + GzipMember(text.substr(cut));
            auto index = Indexed(WriteFile(dir / Name("m", n, ".gz"), two));
            ASSERT_TRUE(index);
            EXPECT_EQ(AllLines(*index), Expected(text)) << "members split at " << cut;
        }
        ++n;
    }
}

TEST(TraceLineIndex, CrLfSplitAcrossReadPieces) {
    // The plain indexer reads 4 MiB pieces: put a CR LF, then a lone CR,
    // across the first and second boundaries.
    const size_t piece = 4u << 20;
    for (const char* around : {"\r\n", "\r"}) {
        std::string text(piece - 1, 'x');
        for (size_t i = 100; i < text.size(); i += 100) text[i] = '\n';
        text += around;
        text += "after\n";
        TempDir dir;
        auto index = Indexed(WriteFile(dir / "split.txt", text));
        ASSERT_TRUE(index);
        const auto expected = Expected(text);
        ASSERT_EQ(index->LineCount(), int64_t(expected.size()));
        for (int64_t i = index->LineCount() - 4; i < index->LineCount(); ++i)
            EXPECT_EQ(index->ReadLine(i), expected[size_t(i)]) << i;
    }
}

TEST(TraceLineIndex, GzipAccessPointsReadAnyLine) {
    // Three members of mixed text, big enough for several access points each.
    const std::string a = MixedText(700u << 10, 1), b = MixedText(600u << 10, 2), c = MixedText(300u << 10, 3);
    const std::string text = a + b + c;
    TempDir dir;
    const auto plainPath = WriteFile(dir / "big.txt", text);
    const auto gzPath = WriteFile(dir / "big.txt.gz", GzipMember(a, 1) + GzipMember(b, 1) + GzipMember(c, 1));
    auto plain = Indexed(plainPath);
    auto gz = Indexed(gzPath);
    ASSERT_TRUE(plain && gz);
    const auto expected = Expected(text);
    ASSERT_EQ(plain->LineCount(), int64_t(expected.size()));
    ASSERT_EQ(gz->LineCount(), int64_t(expected.size()));
    EXPECT_EQ(gz->TextBytes(), text.size());
    // Random lines, backwards and forwards, so that the reader restarts at
    // access points in every member and also goes on from where it stopped.
    std::mt19937 rng(7);
    for (int k = 0; k < 200; ++k) {
        const int64_t i = int64_t(rng() % expected.size());
        ASSERT_EQ(gz->ReadLine(i), expected[size_t(i)]) << i;
        ASSERT_EQ(plain->ReadLine(i), expected[size_t(i)]) << i;
    }
    // The index stays near eight bytes a line.
    EXPECT_LT(gz->MemoryBytes(), expected.size() * 8 + (4u << 20));

    // Batches forward and backward cover every line once, in order.
    for (TraceLineIndex* index : {plain.get(), gz.get()}) {
        TraceLineIndex::Batch batch;
        int64_t next = 0;
        while (index->ReadBatchForward(next, 100u << 10, batch)) {
            ASSERT_EQ(batch.firstLine, next);
            for (int64_t i = 0; i < batch.LineCount(); ++i)
                ASSERT_EQ(batch.Line(i), expected[size_t(next + i)]) << next + i;
            next += batch.LineCount();
        }
        EXPECT_EQ(next, int64_t(expected.size()));
        int64_t end = index->LineCount();
        while (index->ReadBatchBackward(end, 100u << 10, batch)) {
            ASSERT_EQ(batch.firstLine + batch.LineCount(), end);
            ASSERT_EQ(batch.Line(0), expected[size_t(batch.firstLine)]);
            end = batch.firstLine;
        }
        EXPECT_EQ(end, 0);
    }
}

TEST(TraceLineIndex, DamagedGzipKeepsTheLinesBefore) {
    std::string text;
    for (int i = 1; i <= 40000; ++i) text += "row " + std::to_string(i) + " of a damaged file\n";
    const std::string good = GzipMember(text);
    TempDir dir;
    struct Damage {
        const char* name;
        std::string bytes;
    } damages[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"garbled", good},
    };
    for (size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i) damages[1].bytes[i] = char(0xA5 ^ i);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        auto index = Indexed(WriteFile(dir / "damaged.gz", d.bytes));
        ASSERT_TRUE(index);
        EXPECT_FALSE(index->Error().empty());
        // The lines before the damage (which lies half-way) are all there.
        const auto expected = Expected(text);
        const int64_t before = int64_t(expected.size()) / 3;
        ASSERT_GT(index->LineCount(), before);
        for (int64_t i = 0; i < before; i += 97) EXPECT_EQ(index->ReadLine(i), expected[size_t(i)]);
    }
}

// A gzip file cut anywhere: every line indexed reads back as the text a
// single inflate of the cut file gives, the last lines too (a line read on
// its own is inflated in small pieces; what zlib still holds when the input
// ends must come out).
TEST(TraceLineIndex, CutGzipReadsItsLastLinesBack) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "row " + std::to_string(i) + " " + std::string(size_t(20 + i * 13 % 300), char('a' + i % 3)) + "\n";
        text += "the same words again, the same words again\r\n";
    }
    const std::string good = GzipMember(text, 9);
    TempDir dir;
    for (size_t cut = 12; cut < good.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string bytes = good.substr(0, cut);
        // What one inflate with room for everything makes of the cut file.
        z_stream zs{};
        inflateInit2(&zs, 31);
        std::string inflated(text.size() + 16, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        zs.avail_in = uInt(bytes.size());
        zs.next_out = reinterpret_cast<Bytef*>(inflated.data());
        zs.avail_out = uInt(inflated.size());
        inflate(&zs, Z_NO_FLUSH);
        inflated.resize(zs.total_out);
        inflateEnd(&zs);
        auto index = Indexed(WriteFile(dir / "cut.gz", bytes));
        ASSERT_TRUE(index);
        EXPECT_FALSE(index->Error().empty());
        EXPECT_EQ(AllLines(*index), Expected(inflated));
    }
}

TEST(TraceLineIndex, TrailingGarbageAfterAMemberIsIgnored) {
    TempDir dir;
    auto index = Indexed(WriteFile(dir / "tail.gz", GzipMember("a\nb\n") + std::string("\0\0\0junk", 7)));
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->Error().empty()) << index->Error();
    EXPECT_EQ(AllLines(*index), Expected("a\nb\n"));
}

TEST(TraceLineIndex, OpenFailsForWhatIsNoFile) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(TraceLineIndex::Open(dir / "missing.txt", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(TraceLineIndex::Open(dir.path(), &error));
}

TEST(TraceLineIndex, BytesGoneSinceReadAsEmpty) {
    TempDir dir;
    const auto p = WriteFile(dir / "shrinks.txt", "one\ntwo\nthree\nfour\n");
    auto index = Indexed(p);
    ASSERT_TRUE(index);
    std::filesystem::resize_file(p, 6);
    EXPECT_EQ(index->ReadLine(0), "one");
    EXPECT_EQ(index->ReadLine(1), "tw");
    EXPECT_EQ(index->ReadLine(3), "");
    std::vector<std::string> rows;
    index->ReadLinePrefixes(0, 5, 100, rows);
    EXPECT_EQ(rows, (std::vector<std::string>{"one", "tw", "", "", ""}));
}

TEST(TraceLineIndex, PrefixesCutLongLines) {
    TempDir dir;
    const std::string longLine(10000, 'L');
    auto index = Indexed(WriteFile(dir / "long.txt", "short\r\n" + longLine + "\r\nabc\r\n"));
    ASSERT_TRUE(index);
    std::vector<std::string> rows;
    std::vector<bool> cut;
    index->ReadLinePrefixes(-1, 2, 3, rows, &cut);  // the row before line 0 is none
    EXPECT_EQ(rows, (std::vector<std::string>{"sho"}));
    index->ReadLinePrefixes(0, 10, 4000, rows, &cut);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "short");
    EXPECT_EQ(rows[1], longLine.substr(0, 4000));
    EXPECT_EQ(rows[2], "abc");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(cut, (std::vector<bool>{false, true, false, false}));
    index->ReadLinePrefixes(2, 1, 3, rows, &cut);  // exactly the limit: not cut, no line end kept
    EXPECT_EQ(rows, (std::vector<std::string>{"abc"}));
    EXPECT_EQ(cut, (std::vector<bool>{false}));
    EXPECT_EQ(index->ReadLine(1), longLine);
}

TEST(TraceLineIndex, IndexesInSlicesAndCountsOnlyEndedLines) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 300000; ++i) text += "slice line " + std::to_string(i) + "\n";
    auto index = TraceLineIndex::Open(WriteFile(dir / "slices.txt", text));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->LineCount(), 0);
    int slices = 0;
    int64_t last = 0;
    while (!index->IndexUntil(TraceLineIndex::Clock::now())) {
        ++slices;
        EXPECT_GE(index->LineCount(), last);
        last = index->LineCount();
        if (last > 0) {
            EXPECT_EQ(index->ReadLine(last - 1), "slice line " + std::to_string(last - 1));
        }
    }
    EXPECT_GE(slices, 1);
    EXPECT_EQ(index->LineCount(), 300001);
    EXPECT_DOUBLE_EQ(index->Progress(), 1.0);
}

}  // namespace trace_line_index_test
}  // namespace
