// The byte and pair scanners, at every vector level this machine can run:
// each level must give exactly what the plain byte loop gives, and the plain
// loop what a naive look at each byte gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text/ByteScan.h"
#include "text/SimdLevel.h"

namespace {
namespace byte_scan_test {

using namespace qv::text;

namespace {

std::vector<SimdLevel> Levels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::kPlain, SimdLevel::kSse2, SimdLevel::kAvx2})
        if (l <= MachineSimdLevel()) levels.push_back(l);
    return levels;
}

struct Case {
    std::string name;
    std::string text;
};

// `n` filler bytes with `put` written at `at`.
std::string Put(size_t n, size_t at, std::string_view put) {
    std::string s(n, 'x');
    for (size_t i = 0; i < put.size(); ++i) s[at + i] = put[i];
    return s;
}

// Markers on both sides of the 16- and 32-byte block edges, at the very end,
// nowhere, and CR LF line ends, in texts shorter and longer than a block.
std::vector<Case> Cases() {
    std::vector<Case> cases = {{"empty", ""}, {"one byte", "S"}, {"pair only", "SI"}};
    for (size_t n : {size_t(15), size_t(16), size_t(17), size_t(31), size_t(32), size_t(33), size_t(40), size_t(64),
                     size_t(65), size_t(100)}) {
        const std::string len = std::to_string(n);
        cases.push_back({"none " + len, std::string(n, 'x')});
        cases.push_back({"pair at the last byte " + len, Put(n, n - 2, "SI")});
        cases.push_back({"first half at the last byte " + len, Put(n, n - 1, "S")});
        cases.push_back({"brace at the last byte " + len, Put(n, n - 1, "}")});
        cases.push_back({"line end at the last byte " + len, Put(n, n - 1, "\n")});
        for (size_t at : {size_t(0), size_t(14), size_t(15), size_t(16), size_t(30), size_t(31), size_t(32)})
            if (at + 2 <= n) {
                cases.push_back({"pair at " + std::to_string(at) + " of " + len, Put(n, at, "SI")});
                cases.push_back({"bar pair at " + std::to_string(at) + " of " + len, Put(n, at, "|I{")});
            }
        std::string crlf;
        while (crlf.size() < n) crlf += "ab{c\r\n|Id}\r\n\r\nSI x";
        crlf.resize(n);
        cases.push_back({"CR LF " + len, crlf});
    }
    std::string dense;
    for (int i = 0; i < 40; ++i) dense += "SI|I\r\n{}";
    cases.push_back({"every place a pair", dense});
    return cases;
}

// The case's bytes in a buffer of exactly their size, so that a read past
// the end is a read past the allocation.
std::unique_ptr<char[]> Exact(const std::string& s) {
    auto p = std::make_unique<char[]>(s.size() + (s.empty() ? 1 : 0));
    s.copy(p.get(), s.size());
    return p;
}

constexpr uint16_t kSI = BytePair('S', 'I'), kCrLf = BytePair('\r', '\n'), kBarI = BytePair('|', 'I');

struct Found {
    std::vector<size_t> pairs;                           // every place a pair begins
    size_t firstAfter10 = 0;                             // the first place at 10 or later, the scan stopped there
    bool stopped = false;
    std::vector<std::pair<std::string, unsigned>> lines;  // lines and their braces
    unsigned present = 0;

    bool operator==(const Found&) const = default;
};

Found Scan(std::string_view s) {
    Found f;
    ForEachPair<kSI, kCrLf, kBarI>(s, [&](size_t i) {
        f.pairs.push_back(i);
        return false;
    });
    f.stopped = ForEachPair<kSI, kCrLf, kBarI>(s, [&](size_t i) {
        f.firstAfter10 = i;
        return i >= 10;
    });
    ForEachLineWithBytes(s, '{', '}', [&](std::string_view line, unsigned held) {
        f.lines.emplace_back(std::string(line), held);
    });
    f.present = BytesPresent(s, '\n', '{', '}');
    return f;
}

// What each scan must give, a byte at a time.
Found Naive(std::string_view s) {
    Found f;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const std::string_view two = s.substr(i, 2);
        if (two == "SI" || two == "\r\n" || two == "|I") f.pairs.push_back(i);
    }
    for (size_t i : f.pairs) {
        f.firstAfter10 = i;
        if (i >= 10) {
            f.stopped = true;
            break;
        }
    }
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == '\n') {
            const std::string_view line = s.substr(start, i - start);
            const unsigned held = (line.find('{') != line.npos ? 1u : 0u) | (line.find('}') != line.npos ? 2u : 0u);
            f.lines.emplace_back(std::string(line), held);
            start = i + 1;
        }
    f.present = (s.find('\n') != s.npos ? 1u : 0u) | (s.find('{') != s.npos ? 2u : 0u) |
                (s.find('}') != s.npos ? 4u : 0u);
    return f;
}

}  // namespace

TEST(ByteScan, EveryLevelFindsWhatPlainFinds) {
    for (const Case& c : Cases()) {
        const auto bytes = Exact(c.text);
        const std::string_view s(bytes.get(), c.text.size());
        Found plain;
        {
            ScopedSimdLevel forced(SimdLevel::kPlain);
            plain = Scan(s);
        }
        ASSERT_TRUE(plain == Naive(s)) << c.name;
        for (SimdLevel level : Levels()) {
            ScopedSimdLevel forced(level);
            EXPECT_TRUE(Scan(s) == plain) << c.name << " at " << SimdLevelName(level);
        }
    }
}

// The pair set can hold eight pairs; a byte that is the first half of one
// pair and the second half of another is no pair of its own.
TEST(ByteScan, EightPairsAndMixedHalves) {
    constexpr uint16_t p[] = {BytePair('a', 'b'), BytePair('b', 'c'), BytePair('c', 'd'), BytePair('d', 'e'),
                              BytePair('e', 'f'), BytePair('f', 'g'), BytePair('g', 'h'), BytePair('h', 'a')};
    // "ac", "bd", ... mix the halves of two pairs; "ab" ... "ha" are pairs.
    std::string text;
    for (int i = 0; i < 6; ++i) text += "ac bd ce ab hg ha fh x";
    std::vector<size_t> expected;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        for (uint16_t pair : p)
            if (BytePair(text[i], text[i + 1]) == pair) expected.push_back(i);
    ASSERT_FALSE(expected.empty());
    for (SimdLevel level : Levels()) {
        ScopedSimdLevel forced(level);
        std::vector<size_t> got;
        ForEachPair<p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]>(text, [&](size_t i) {
            got.push_back(i);
            return false;
        });
        EXPECT_EQ(got, expected) << SimdLevelName(level);
    }
}

}  // namespace byte_scan_test
}  // namespace
