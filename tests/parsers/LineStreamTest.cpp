// A file read forward through blocks gives exactly the lines of the same text
// read whole, whatever the block size and wherever a line end falls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "parsers/ArrayIterator.h"
#include "parsers/LineSource.h"
#include "parsers/LineStream.h"
#include "parsers/LoadContext.h"
#include "../support/FileText.h"
#include "../support/KernelFiles.h"

namespace {
namespace line_stream_test {

using qv::LoadContext;

namespace fs = std::filesystem;

using qv::arrayIterator;

namespace {

std::vector<std::string> WholeLines(const std::string& text) {
    arrayIterator it = arrayIterator::FromText(text);
    std::vector<std::string> out;
    while (!it.eof()) out.emplace_back(it.ReadLine());
    return out;
}

fs::path Write(const std::string& name, const std::string& text) {
    const fs::path p = fs::temp_directory_path() / ("qv-linestream-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p;
}

TEST(LineStream, GivesTheLinesOfTheWholeTextForEveryBlockSize) {
    const std::string longLine(5000, 'x');
    const std::vector<std::string> texts = {
        "",
        "a",
        "\n",
        "a\n",
        "a\nb",
        "a\r\nb\r\n",
        "a\rb\r",
        "\r",
        "\r\r\n\r\n\n\r",
        "one\r\ntwo\rthree\n\nfive\r\n",
        "x\r\n" + longLine + "\r\n" + longLine + "\ry\n" + longLine,
    };
    int n = 0;
    for (const std::string& text : texts) {
        const fs::path p = Write(std::to_string(n++), text);
        const std::vector<std::string> expected = WholeLines(text);
        for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(1) << 20}) {
            qv::LineStream in(block);
            std::string error;
            ASSERT_TRUE(in.Open(p, error)) << error;
            std::vector<std::string> got;
            std::vector<std::string_view> views;
            std::string_view line;
            while (in.Next(line)) {
                got.emplace_back(line);
                views.push_back(line);
            }
            EXPECT_FALSE(in.Failed());
            EXPECT_EQ(got, expected) << "text " << n - 1 << ", block " << block;
            EXPECT_EQ(in.LinesRead(), int64_t(expected.size()));
            // Nothing was let go, so every view still shows its line.
            for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i], got[i]);
        }
        fs::remove(p);
    }
}

// Lines cut in bulk from the window, a few at a time, with Next between
// (where the window runs dry it reads on), come out as the whole text's
// lines, whatever the line ends, the line lengths and the window size.
TEST(LineStream, LinesCutInBulkAndByNextAlike) {
    std::string mixed;
    for (int i = 0; i < 300; ++i) {
        mixed += std::string(size_t(i * 7 % 150), char('a' + i % 26));
        mixed += i % 5 == 0 ? "\r\n" : i % 7 == 0 ? "\r" : "\n";
    }
    const std::vector<std::string> texts = {
        mixed,
        mixed + "last line without an end",
        std::string(200, '\n'),
        std::string(100, 'x') + "\r\r\n" + std::string(64, 'y') + "\n" + std::string(63, 'z'),
    };
    int n = 0;
    for (const std::string& text : texts) {
        const fs::path p = Write("bulk" + std::to_string(n++), text);
        const std::vector<std::string> expected = WholeLines(text);
        for (size_t block : {size_t(5), size_t(64), size_t(200), size_t(1) << 20})
            for (int64_t per : {int64_t(1), int64_t(3), int64_t(1000)}) {
                qv::LineStream in(block);
                std::string error;
                ASSERT_TRUE(in.Open(p, error)) << error;
                std::vector<std::string> got;
                std::string_view line;
                for (;;) {
                    int64_t cut = 0;
                    const size_t used = qv::LineStream::CutLines(in.Unread(), [&](std::string_view l) {
                        got.emplace_back(l);
                        return ++cut < per;
                    });
                    in.Skip(used, cut);
                    if (!in.Next(line)) break;
                    got.emplace_back(line);
                }
                EXPECT_EQ(got, expected) << "text " << n - 1 << ", block " << block << ", " << per << " at a time";
                EXPECT_EQ(in.LinesRead(), int64_t(expected.size()));
            }
        fs::remove(p);
    }
}

TEST(LineStream, LinesKeptStayValidWhileOlderBlocksAreReused) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
    const fs::path p = Write("reuse", text);
    qv::LineStream in(256);
    std::string error;
    ASSERT_TRUE(in.Open(p, error));
    // Keep a window of the last 50 lines, letting go of the ones before.
    std::vector<std::pair<std::string_view, std::string>> window;
    std::string_view line;
    while (in.Next(line)) {
        window.emplace_back(line, std::string(line));
        if (window.size() > 50) {
            window.erase(window.begin());
            in.Release(in.LinesRead() - 49);
        }
        for (const auto& [view, copy] : window) ASSERT_EQ(view, copy);
    }
    EXPECT_EQ(in.LinesRead(), 2001);  // the final line end begins an empty last line
    fs::remove(p);
}

// A line source fed forward (looking back one line, blocks freed when let
// go) takes, peeks, puts back and counts as one over the whole text.
TEST(LineStream, LineSourceFedForwardActsAsOverWholeLines) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + (i % 7 ? "\n" : "\r\n");
    const fs::path p = Write("source", text);
    auto run = [&](arrayIterator& lines) {
        LoadContext ctx;
        qv::LineSource src(ctx, lines);
        std::vector<std::string> seen;
        int step = 0;
        while (src.More()) {
            std::string_view line = src.Take();
            seen.emplace_back(line);
            std::string_view next;
            if (++step % 3 == 0 && src.Peek(next)) {
                seen.emplace_back("peek " + std::string(next));
                if (step % 2) {
                    src.PutBack(next);
                } else {
                    src.Count();
                    src.PutBackOwned("made " + std::string(next));
                }
            }
        }
        seen.push_back("counted " + std::to_string(src.Counter()) + " " + std::to_string(ctx.linesProcessed));
        return seen;
    };
    arrayIterator whole = arrayIterator::FromText(text);
    const auto expected = run(whole);
    for (size_t block : {size_t(1), size_t(16), size_t(1) << 20}) {
        arrayIterator forward;
        forward.stream = std::make_shared<qv::LineStream>(block, false);
        forward.keepLines = 1;
        std::string error;
        ASSERT_TRUE(forward.stream->Open(p, error));
        EXPECT_EQ(run(forward), expected) << "block " << block;
    }
    fs::remove(p);
}

// A file is read up to its size when listed (when opened, unless given):
// lines written to it meanwhile are not read, and a file that gets shorter
// ends its text where it ends, with the error saying so.
TEST(LineStream, ReadsUpToTheListedSize) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* name;
        uint64_t listed;                // kSizeWhenOpened: the size when opened
        size_t becomes;                 // the file's size after three lines were read (text.size() + n: grows)
        size_t readUpTo;                // the bytes whose lines come out
        std::string error;              // start of the error, "" for none
    };
    const std::string size = std::to_string(text.size());
    const uint64_t now = qv::LineStream::kSizeWhenOpened;
    const std::vector<Case> cases = {
        {"unchanged", now, text.size(), text.size(), ""},
        {"grows", now, text.size() * 3, text.size(), ""},
        {"gets shorter", now, 1000, 1000,
         "it got shorter while it was read (from " + size +
             " to 1000 bytes); the first 1000 bytes of its text (up to line "},
        {"listed smaller than it is", 100, text.size(), 100, ""},
        {"listed larger than it is", text.size() + 10, text.size(), text.size(),
         "it got shorter while it was read (from " + std::to_string(text.size() + 10) + " to " + size + " bytes)"},
        {"listed empty", 0, text.size(), 0, ""},
    };
    for (const auto& c : cases) {
        // Blocks small enough that the file changes before it is read through.
        for (size_t block : {size_t(1), size_t(16), size_t(256)}) {
            SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
            const fs::path p = Write("listed", text);
            qv::LineStream in(block);
            std::string error;
            ASSERT_TRUE(in.Open(p, error, c.listed)) << error;
            std::vector<std::string> got;
            std::string_view line;
            while (got.size() < 3 && in.Next(line)) got.emplace_back(line);
            if (c.becomes > text.size()) {
                std::ofstream(p, std::ios::binary | std::ios::app) << std::string(c.becomes - text.size(), 'y');
            } else {
                fs::resize_file(p, c.becomes);
            }
            while (in.Next(line)) got.emplace_back(line);
            EXPECT_EQ(got, WholeLines(text.substr(0, c.readUpTo)));
            EXPECT_EQ(in.Error().rfind(c.error, 0), 0u) << in.Error();
            EXPECT_EQ(in.Error().empty(), c.error.empty()) << in.Error();
            fs::remove(p);
        }
    }
}

// A /sys attribute's size reads 4096 and it gives a few bytes: that is all it
// holds, not a file that got shorter, and it does not change for being read
// again.
TEST(LineStream, ASysAttributeGivesWhatItHolds) {
    const std::string attribute = qvtest::ShortSysAttribute();
    if (attribute.empty()) GTEST_SKIP() << "no /sys attribute to read here";
    qv::LineStream in;
    std::string error;
    ASSERT_TRUE(in.Open(attribute, error)) << error;
    std::vector<std::string> got;
    std::string_view line;
    while (in.Next(line)) got.emplace_back(line);
    EXPECT_EQ(got, WholeLines(qvtest::ReadFileText(attribute)));
    EXPECT_EQ(in.Error(), "");
    EXPECT_EQ(in.Notices(), std::vector<std::string>{});
}

// A line longer than the longest kept gives its first bytes, up to that
// length, and the rest of it is passed over up to its end, whatever ends it,
// wherever the reads fall, and in a compressed file too (a few hundred
// kilobytes can inflate to one line of gigabytes); the lines after it are
// whole. The user is told which lines were cut.
TEST(LineStream, ALineTooLongIsCutAndNamed) {
    const size_t most = 10;
    const std::string cut(most, 'A');
    for (const char* end : {"\n", "\r\n", "\r"}) {
        const std::string e = end;
        struct Case {
            std::string text;
            std::vector<std::string> lines;
            std::string notice;  // "" for none
        };
        const std::vector<Case> cases = {
            {"first" + e + std::string(25, 'A') + e + std::string(most, 'B') + e + "after" + e + std::string(31, 'A'),
             {"first", cut, std::string(most, 'B'), "after", cut},
             "2 of its lines (the first of them line 2) are longer than 10 bytes: only the first 10 bytes of each "
             "were read"},
            {std::string(most + 1, 'A') + e + e, {cut, "", ""}, "line 1 is longer than 10 bytes: only its first 10 bytes were read"},
            {std::string(most, 'B') + e + std::string(most - 1, 'B'), {std::string(most, 'B'), std::string(most - 1, 'B')}, ""},
        };
        for (const Case& c : cases) {
            const fs::path plain = Write("long", c.text);
            const fs::path packed = Write("long.gz", "");
            {
                gzFile gz = gzopen(packed.c_str(), "wb");
                gzwrite(gz, c.text.data(), unsigned(c.text.size()));
                gzclose(gz);
            }
            for (const fs::path& p : {plain, packed})
                for (size_t block : {size_t(1), size_t(3), size_t(7), size_t(64), size_t(1) << 20}) {
                    SCOPED_TRACE(p.filename().string() + ", block " + std::to_string(block) + ", " +
                                 std::to_string(c.text.size()) + " bytes");
                    qv::LineStream in(block, true, most);
                    std::string error;
                    ASSERT_TRUE(in.Open(p, error)) << error;
                    std::vector<std::string> got;
                    std::string_view line;
                    while (in.Next(line)) got.emplace_back(line);
                    EXPECT_EQ(got, c.lines);
                    EXPECT_FALSE(in.Failed()) << in.Error();
                    EXPECT_EQ(in.Notices(), c.notice.empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.notice});
                }
            fs::remove(plain);
            fs::remove(packed);
        }
    }
}

// A file read to its end is checked against how it began when the load
// listed it (or, unless given, when the stream opened it): one emptied and
// written again meanwhile, longer than it was, or another file in its place,
// is named; one written on at its end is not.
TEST(LineStream, AFileWrittenAgainWhileReadIsNamed) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\r\n";
    std::string again = text;
    again[5] = '9';
    const fs::path other = Write("other", again);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;  // after three lines were read
        bool listedAsOther;                           // the load listed another file by its name
        bool named;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const fs::path&) {}, false, false},
        {"written on", [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << text; }, false,
         false},
        {"written again", [&](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << again + again; },
         false, true},
        {"another file since listed", [](const fs::path&) {}, true, true},
    };
    for (const auto& c : cases) {
        for (size_t block : {size_t(16), size_t(1) << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
            const fs::path p = Write("rewritten", text);
            qv::FileStamp listed;
            if (c.listedAsOther) {
                const int fd = ::open(other.c_str(), O_RDONLY);
                listed = qv::StampOf(fd, again.size());
                ::close(fd);
            }
            qv::LineStream in(block);
            std::string error;
            ASSERT_TRUE(in.Open(p, error, qv::LineStream::kSizeWhenOpened, listed)) << error;
            std::string_view line;
            for (int i = 0; i < 3 && in.Next(line); ++i) {
            }
            c.change(p);
            while (in.Next(line)) {
            }
            EXPECT_FALSE(in.Failed()) << in.Error();
            EXPECT_EQ(in.Notices(), c.named ? std::vector<std::string>{qv::ChangedWhileReadText()}
                                            : std::vector<std::string>{});
            fs::remove(p);
        }
    }
    fs::remove(other);
}

TEST(LineStream, RefusesWhatIsNoRegularFile) {
    qv::LineStream in;
    std::string error;
    EXPECT_FALSE(in.Open(fs::temp_directory_path(), error));
    EXPECT_EQ(error, "it is not a regular file");
    qv::LineStream missing;
    EXPECT_FALSE(missing.Open(fs::temp_directory_path() / "qv-no-such-file-here", error));
    EXPECT_NE(error.find("could not be opened"), std::string::npos);
}

// A range that finds the file ending before the range's end (it got
// shorter, a read failed) ends there as a whole file's reading ends: the line
// cut short is its last line; and it tells when no line end of its own was
// read, for the line it was cut before may then begin no entry any more.
TEST(LineStream, ARangeTheFileEndsInEndsAsTheFilesReadingEnds) {
    const std::string text = "#1 a\n#2 bb\n#3 ccc\n";
    struct Case {
        const char* name;
        size_t size;    // the file's size once the ranges are planned
        int fault;      // errno of a read failing at `size` (the file then unchanged), 0: none
        size_t range;   // the range read: [0,5), [5,11) or [11,18)
        std::vector<std::string> lines;
        bool endedInFirstLine;
    };
    const std::vector<Case> cases = {
        {"unchanged", text.size(), 0, 1, {"#2 bb"}, false},
        {"cut at its start", 5, 0, 1, {}, true},
        {"cut in its first line", 7, 0, 1, {"#2"}, true},
        {"cut before its first line end", 10, 0, 1, {"#2 bb"}, true},
        {"cut at its end", 11, 0, 1, {"#2 bb"}, false},
        {"cut in the range after it", 13, 0, 1, {"#2 bb"}, false},
        {"cut in the last range", 13, 0, 2, {"#3"}, true},
        {"cut after a line end", 12, 0, 2, {"#"}, true},
        {"cut in the range before it", 3, 0, 1, {}, true},
        {"failing in its first line", 7, EIO, 1, {"#2"}, true},
        {"failing in the first range", 3, EIO, 0, {"#1 "}, true},
        {"failing at its end", 11, EIO, 1, {"#2 bb"}, false},
    };
    const uint64_t bounds[] = {0, 5, 11, 18};
    struct NoFault {
        ~NoFault() { qv::SetReadFaultForTesting(0, 0); }
    } noFault;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Write("cut", text);
        if (c.fault) qv::SetReadFaultForTesting(c.size, c.fault);
        else fs::resize_file(file, c.size);
        for (size_t block : {size_t(1), size_t(4096)}) {
            qv::LineStream in(block);
            std::string error;
            const size_t k = c.range;
            ASSERT_TRUE(in.OpenRange(file, bounds[k], bounds[k + 1], k == 2, int64_t(k), error, text.size()));
            std::vector<std::string> lines;
            std::string_view line;
            while (in.Next(line)) lines.emplace_back(line);
            EXPECT_EQ(lines, c.lines) << "block " << block;
            EXPECT_EQ(in.Failed(), c.size < bounds[k + 1]) << in.Error();
            EXPECT_EQ(in.EndedInFirstLine(), c.endedInFirstLine) << "block " << block;
        }
        qv::SetReadFaultForTesting(0, 0);
        fs::remove(file);
    }
}

}  // namespace

}  // namespace line_stream_test
}  // namespace
