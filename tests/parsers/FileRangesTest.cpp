// A file cut into ranges: the cuts fall where the kind allows, right after an
// LF; the walks count the lines a whole reading cuts (CR LF and lone CR
// included, also where the walk's window splits them, and past lines longer
// than the window); the ranges' lines read apart are the file's lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRanges.h"
#include "parsers/LineStream.h"

namespace {
namespace file_ranges_test {

namespace fs = std::filesystem;

using qv::TextLines;

namespace {

class FileRanges : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qv-ranges-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p;
    }
    fs::path dir_;
};

// Lines that begin with "#" start entries.
bool HashStarts(std::string_view line, qv::CutState&) { return !line.empty() && line[0] == '#'; }

// A line's number after "#", its order key.
bool HashKey(std::string_view line, int64_t& key) {
    if (line.size() < 2 || line[0] != '#') return false;
    key = std::stoll(std::string(line.substr(1)));
    return true;
}

// The lines a whole reading cuts.
std::vector<std::string> WholeLines(const std::string& text) {
    auto lines = TextLines::FromText(std::string(text));
    std::vector<std::string> out;
    for (size_t i = 0; i < lines->size(); ++i) out.emplace_back(lines->Line(i));
    return out;
}

// The window the walks read a file through.
constexpr size_t kWindow = size_t(1) << 17;

// Texts whose line ends are of every kind, some where the walk's window
// ends, and lines longer than the window; texts whose lines all end in an LF
// alone, some of those LFs at the window's edges.
std::vector<std::pair<std::string, std::string>> Texts() {
    std::string mixed;
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        mixed.append("#").append(n).append(i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
        mixed.append("body ").append(n).append("\n\n");
    }
    // A CR LF split by the end of the first window, lone CRs, a CR before a CR LF.
    std::string straddle = std::string(kWindow, 'x') + "\n#2 tail\r\n#3 end";
    straddle[0] = '#';
    for (size_t at : {size_t(1000), kWindow - 1, kWindow + 7}) straddle[at] = '\r';
    straddle[kWindow - 2] = '\n';
    std::string longLine = "#1 head\n" + std::string(kWindow * 3 / 2, 'y') + "\n#2 after\r\n\r\n#3\n";
    // LF alone: entries across many windows, an LF as the last byte of the
    // first window and as the first of the second, a line longer than the
    // window, empty lines, and no line end after the last line.
    std::string lf;
    for (int i = 0; lf.size() < 5 * kWindow; ++i) {
        const std::string n = std::to_string(i);
        lf.append("#").append(n).append("\nbody ").append(n).append(i % 7 ? "\n" : "\n\n");
        if (i == 10) lf.append(std::string(kWindow * 2, 'z')).append("\n");
    }
    std::string edges = std::string(kWindow - 1, 'e') + "\n\n#1\n" + std::string(kWindow - 4, 'f') + "\n#2 end";
    edges[0] = '#';
    return {{"mixed", mixed}, {"straddle", straddle}, {"long", longLine}, {"empty", ""},
            {"one", "#1"},    {"lf", lf},             {"edges", edges}};
}

TEST_F(FileRanges, WalksCountTheLinesAWholeReadingCuts) {
    for (const auto& [name, text] : Texts()) {
        const fs::path file = Write(name, text);
        qv::FileRange whole;
        whole.end = text.size();
        const qv::RangeScan scan = qv::ScanRange(file, whole, nullptr);
        EXPECT_TRUE(scan.error.empty()) << name;
        // Every line but the last ends with a line end.
        const size_t lines = WholeLines(text).size();
        EXPECT_EQ(scan.lines, int64_t(lines > 0 ? lines - 1 : 0)) << name;
    }
}

TEST_F(FileRanges, RangesBeginAtEntriesAndTheirLinesAreTheFilesLines) {
    for (const auto& [name, text] : Texts()) {
        const fs::path file = Write(name, text);
        for (uint64_t rangeBytes : {uint64_t(1), uint64_t(100), uint64_t(700000)}) {
            const std::string what = name + ", ranges of " + std::to_string(rangeBytes);
            std::vector<qv::FileRange> ranges = qv::PlanRanges(file, text.size(), rangeBytes, 4096, HashStarts);
            ASSERT_FALSE(ranges.empty()) << what;
            std::vector<qv::RangeScan> scans;
            int64_t before = 0;
            uint64_t at = 0;
            for (qv::FileRange& r : ranges) {
                // The ranges follow each other; each but the first begins at
                // an entry, right after an LF.
                EXPECT_EQ(r.begin, at) << what;
                at = r.end;
                if (!r.first) {
                    EXPECT_EQ(text[r.begin - 1], '\n') << what;
                    EXPECT_EQ(text[r.begin], '#') << what;
                }
                r.linesBefore = before;
                scans.push_back(qv::ScanRange(file, r, HashKey));
                before += scans.back().lines;
            }
            EXPECT_EQ(at, text.size()) << what;
            EXPECT_TRUE(qv::RangesInOrder(scans)) << what;
            if (name == "mixed" && rangeBytes < 1000) {
                EXPECT_GT(ranges.size(), 100u) << what;
            }

            // Read range by range, the lines are those of the whole file.
            std::vector<std::string> read;
            for (const qv::FileRange& r : ranges) {
                qv::LineStream in(4096);
                std::string error;
                ASSERT_TRUE(in.OpenRange(file, r.begin, r.end, r.last, r.linesBefore, error)) << what << error;
                std::string_view line;
                while (in.Next(line)) read.emplace_back(line);
            }
            EXPECT_EQ(read, WholeLines(text)) << what;
        }
    }
}

TEST_F(FileRanges, KeysThatGoBackAreFoundWithinARangeAndAcrossACut) {
    const std::string text = "header\n#1\n#5\nx\n#3\n#7\n#9\n";
    const fs::path file = Write("keys", text);
    auto scan = [&](uint64_t begin, uint64_t end, bool first, bool last) {
        qv::FileRange r;
        r.begin = begin;
        r.end = end;
        r.first = first;
        r.last = last;
        return qv::ScanRange(file, r, HashKey);
    };
    const size_t cut = text.find("#3");
    // Within one range.
    EXPECT_FALSE(scan(0, text.size(), true, true).inOrder);
    // Each part in order, the second starting below where the first ended.
    const qv::RangeScan a = scan(0, cut, true, false), b = scan(cut, text.size(), false, true);
    EXPECT_TRUE(a.inOrder);
    EXPECT_TRUE(b.inOrder);
    EXPECT_EQ(a.lines, 4);
    EXPECT_FALSE(qv::RangesInOrder({a, b}));
    // The file's first line is its header: a key there counts for nothing.
    const fs::path headed = Write("headed", "#9\n#1\n#2\n");
    qv::FileRange all;
    all.end = 9;
    EXPECT_TRUE(qv::ScanRange(headed, all, HashKey).inOrder);
}

// Keys that fall back to or below where their run began start a new run
// (files joined one after the other): in order, within a range and across
// ranges, as long as the range that finds a new run would find it reading
// the whole file. A key that falls back less is late, and so is a new run
// seen only by a range that began after its run did.
TEST_F(FileRanges, KeysThatStartAgainBeginRuns) {
    const std::string text = "header\n#5\n#6\n#9\n#5\n#8\n#2\n#3\n#4\n#7\n#1\n";
    const fs::path file = Write("runs", text);
    auto scan = [](const fs::path& f, const std::string& t, const std::string& from, const std::string& to) {
        qv::FileRange r;
        r.begin = from.empty() ? 0 : t.find(from);
        r.end = to.empty() ? t.size() : t.find(to);
        r.first = from.empty();
        r.last = to.empty();
        return qv::ScanRange(f, r, HashKey);
    };
    const qv::RangeScan all = scan(file, text, "", "");
    EXPECT_TRUE(all.inOrder);
    EXPECT_EQ(all.newRuns, 3);
    EXPECT_EQ(all.firstNewRunKey, 5);
    EXPECT_EQ(all.lastRunFirstKey, 1);
    EXPECT_TRUE(qv::RangesInOrder({all}));
    // Each new run is seen within a range; where a range began after its
    // run did (from #6, from #9), the key is at or below where the run began
    // in the file all the same.
    for (const std::vector<std::string>& cuts :
         {std::vector<std::string>{"#8", "#4"}, std::vector<std::string>{"#6"}, std::vector<std::string>{"#9"}}) {
        std::vector<qv::RangeScan> scans;
        std::string from;
        for (const std::string& cut : cuts) {
            scans.push_back(scan(file, text, from, cut));
            from = cut;
        }
        scans.push_back(scan(file, text, from, ""));
        EXPECT_TRUE(qv::RangesInOrder(scans)) << cuts.size() << " cuts from " << cuts[0];
    }
    // From #7, #3 looks like a new run; in the file's run from #2 it is late.
    const std::string lateText = "header\n#2\n#3\n#4\n#7\n#3\n";
    const fs::path late = Write("late", lateText);
    EXPECT_FALSE(scan(late, lateText, "", "").inOrder);
    const qv::RangeScan before = scan(late, lateText, "", "#7"), after = scan(late, lateText, "#7", "");
    EXPECT_TRUE(before.inOrder);
    EXPECT_TRUE(after.inOrder);
    EXPECT_FALSE(qv::RangesInOrder({before, after}));
    // The keys a KeyRuns is given, step by step.
    qv::KeyRuns runs;
    using Step = qv::KeyRuns::Step;
    std::vector<Step> steps;
    for (int64_t k : {5, 5, 9, 6, 7, 5, 4, 4, 8}) steps.push_back(runs.Take(k));
    EXPECT_EQ(steps, (std::vector<Step>{Step::kRising, Step::kRising, Step::kRising, Step::kLate, Step::kRising,
                                        Step::kNewRun, Step::kNewRun, Step::kRising, Step::kRising}));
}

}  // namespace

}  // namespace file_ranges_test
}  // namespace
