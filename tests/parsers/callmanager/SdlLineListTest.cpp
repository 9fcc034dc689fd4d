#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parsers/callmanager/SdlLineList.h"
#include "text/Text.h"

namespace {
namespace sdl_line_list_test {

using qv::cm::SdlLineList;
using qv::cm::SdlTraceLine;
using qv::cm::CorrelationData;

namespace {

// "0000000N.00S |10:00:00.000 |AppInfo  |text N.S"
std::string Numbered(int64_t n, int64_t sub, const std::string& rest = "x") {
    char head[32];
    std::snprintf(head, sizeof head, "%08lld.%03lld ", static_cast<long long>(n), static_cast<long long>(sub));
    return std::string(head) + "|10:00:00.000 |AppInfo  |" + rest;
}

// Lines are views: the test keeps their texts alive here.
struct ListOf {
    std::vector<std::string> texts;
    SdlLineList list;
    void Add(int64_t n, int64_t sub = 0, const std::string& rest = "x") {
        texts.push_back(Numbered(n, sub, rest));
    }
    void Fill() {
        int64_t fileLine = 1;
        for (const auto& t : texts) list.AddTraceLine(SdlTraceLine(t, ++fileLine));
    }
    std::vector<int64_t> Walk() {
        std::vector<int64_t> out;
        list.ResetSearchPosition();
        for (auto* l = list.GetNextTraceLine(); l; l = list.GetNextTraceLine()) out.push_back(l->lineNum);
        return out;
    }
};

TEST(SdlTraceLine, NumbersAndFields) {
    struct Case {
        std::string text;
        int64_t num, sub;
        size_t fields;
    };
    const std::vector<Case> cases = {
        {"00001234.005 |10:00:00.000 |AppInfo  |a", 1234, 5, 4},
        {"00001234 |10:00:00.000", 0, 0, 2},             // no point
        {"0000.1234.005 |10:00:00.000", 0, 0, 2},        // two points
        {"no separator at all", 0, 0, 1},
        {"abc.def |x", 0, 0, 2},                          // no leading number
        {"00000007.002 ||", 7, 2, 3},                     // empty fields count
        {"00000008.000 |a|b|c|d|e|f|", 8, 0, 8},          // fields past the first four
        {"00000009.000 |a|b|c|", 9, 0, 5},                // a last bar among the first four
        {"|a", 0, 0, 2},                                  // a bar first
    };
    for (const auto& c : cases) {
        SdlTraceLine l(c.text, 9);
        EXPECT_EQ(l.lineNum, c.num) << c.text;
        EXPECT_EQ(l.lineSubNum, c.sub) << c.text;
        EXPECT_EQ(l.FieldCount(), c.fields) << c.text;
        const std::vector<std::string_view> all = l.lineDataArray();
        EXPECT_EQ(all.size(), c.fields) << c.text;
        EXPECT_EQ(l.fileLineNum, 9);
        // Every field, and one past the last, read alike whichever way it is found.
        for (size_t i = 0; i <= all.size(); ++i) {
            std::string_view f;
            EXPECT_EQ(l.TryField(i, f), i < all.size()) << c.text << " field " << i;
            if (i < all.size()) {
                EXPECT_EQ(f, all[i]) << c.text << " field " << i;
            }
        }
    }
    SdlTraceLine l("00000001.000 |10:00:00.000 |SdlSig   |Name  ", 1);
    EXPECT_EQ(l.Field(0), "00000001.000 ");
    EXPECT_EQ(l.Field(3), "Name  ");
    EXPECT_TRUE(l.HasField(3));
    EXPECT_FALSE(l.HasField(4));
    EXPECT_EQ(l.Field(4), "");
}

TEST(SdlTraceLine, EntryContainsAtEveryPlace) {
    // Needles of several lengths at every place of a line a few blocks long,
    // beside near misses whose first and last bytes match.
    const struct {
        std::string needle, nearMiss;
    } cases[] = {
        {"E", "e"}, {"EB", "Eb"}, {"EBUG", "EXXG"}, {"waitTransportAddress", "waitTransportXddress"},
        {" - TCP msg available from Device", " - TCP msg available from Devic_"},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= 40; ++at) {
            SCOPED_TRACE(c.needle + " at " + std::to_string(at));
            const std::string head = "00000001.000 |t |AppInfo  |" + std::string(at, 'x');
            for (const std::string& tail : {std::string(), std::string(" and more after it")}) {
                const std::string hit = head + c.needle + tail;
                const std::string miss = head + c.nearMiss + tail;
                EXPECT_TRUE(SdlTraceLine(hit, 1).EntryContains(c.needle));
                EXPECT_FALSE(SdlTraceLine(miss, 1).EntryContains(c.needle));
                // Cut short by the end of the line.
                EXPECT_FALSE(SdlTraceLine(std::string_view(hit).substr(0, head.size() + c.needle.size() - 1), 1)
                                 .EntryContains(c.needle));
            }
        }
    }
}

TEST(SdlTraceLine, TraceLinesEntryTextAndRemoval) {
    // Adjacent lines of one buffer, as the reader gets them.
    const std::string buffer = "00000001.000 |t |AppInfo  |head\ncont one\n\ncont three";
    std::string_view b = buffer;
    SdlTraceLine l(b.substr(0, 31), 2);
    l.AppendTraceLine(b.substr(32, 8));
    l.AppendTraceLine(b.substr(41, 0));
    l.AppendTraceLine(b.substr(42));
    EXPECT_EQ(l.NumTraceLines(), 4u);
    EXPECT_EQ(l.EntryText(), "00000001.000 |t |AppInfo  |head\rcont one\r\rcont three\r");
    EXPECT_TRUE(l.EntryContains("cont three"));
    EXPECT_FALSE(l.EntryContains("one\ncont"));  // no marker spans a line end

    // Lines from separate strings give the same result.
    const std::string s0 = "00000001.000 |t |AppInfo  |head", s1 = "cont one", s2, s3 = "cont three";
    SdlTraceLine m(s0, 2);
    for (const std::string* s : {&s1, &s2, &s3}) m.AppendTraceLine(*s);
    EXPECT_EQ(m.EntryText(), l.EntryText());

    for (SdlTraceLine* x : {&l, &m}) {
        x->RemoveFirstTraceLine();
        EXPECT_EQ(x->NumTraceLines(), 3u);
        EXPECT_EQ(x->EntryText(), "cont one\r\rcont three\r");
        EXPECT_FALSE(x->EntryContains("head"));
    }
    SdlTraceLine only("00000002.000 |t |AppInfo  |x", 3);
    only.RemoveFirstTraceLine();
    EXPECT_EQ(only.EntryText(), "");
    EXPECT_EQ(only.NumTraceLines(), 0u);
}

TEST(SdlTraceLine, EntryTextTurnsEveryLineEnd) {
    // Entries of many lengths, line ends at every place of a sixteen-byte
    // stretch and at both ends, each element ended by a CR.
    for (size_t length = 14; length <= 70; ++length) {
        for (size_t every : {size_t(1), size_t(3), size_t(16), size_t(17), size_t(100)}) {
            std::string buffer = "00000001.000 |";
            for (size_t i = buffer.size(); i < length; ++i) buffer += i % every == 0 ? '\n' : char('a' + i % 26);
            std::string_view b = buffer;
            const size_t firstEnd = std::min(b.find('\n'), b.size());
            SdlTraceLine l(b.substr(0, firstEnd), 1);
            for (size_t from = firstEnd; from < b.size();) {
                const size_t end = std::min(b.find('\n', from + 1), b.size());
                l.AppendTraceLine(b.substr(from + 1, end - from - 1));
                from = end;
            }
            std::string expected = buffer + "\r";
            for (char& c : expected)
                if (c == '\n') c = '\r';
            std::string out = "kept";
            l.AppendEntryText(out);
            EXPECT_EQ(out, "kept" + expected) << length << " every " << every;
        }
    }
}

TEST(SdlLineList, OrderOfWalk) {
    struct Case {
        std::vector<int64_t> added;
        std::vector<int64_t> walked;
    };
    const std::vector<Case> cases = {
        {{5, 7, 6}, {5, 6, 7}},
        {{7, 7, 7}, {7, 7, 7}},
        {{9, 3}, {3, 9}},
        {{10, 11, 12, 1, 2}, {1, 2, 10, 11, 12}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        ListOf l;
        for (int64_t n : c.added) l.Add(n);
        l.Fill();
        EXPECT_EQ(l.Walk(), c.walked);
        EXPECT_EQ(l.list.numLines, int64_t(c.added.size()));
    }
}

TEST(SdlLineList, EqualNumbersKeepArrivalOrder) {
    ListOf l;
    l.Add(7, 0, "first");
    l.Add(3, 0, "three");
    l.Add(7, 1, "second");
    l.Add(7, 0, "third");
    l.Fill();
    std::vector<std::string> texts;
    std::vector<int64_t> arrival;
    for (auto* x = l.list.GetNextTraceLine(); x; x = l.list.GetNextTraceLine()) {
        texts.push_back(std::string(x->Field(3)));
        arrival.push_back(x->index);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"three", "first", "second", "third"}));
    EXPECT_EQ(arrival, (std::vector<int64_t>{2, 1, 3, 4}));
    // The index holds the sub-number-0 line added last.
    ASSERT_NE(l.list.GetSdlSignal(7), nullptr);
    EXPECT_EQ(l.list.GetSdlSignal(7)->Field(3), "third");
}

TEST(SdlLineList, CursorMoves) {
    ListOf l;
    for (int64_t n : {10, 11, 12, 1, 2}) l.Add(n);
    l.Fill();
    SdlLineList& list = l.list;

    list.SetPositionToSdlLineNum(10);
    EXPECT_EQ(list.GetCurrentTraceLine()->lineNum, 10);
    EXPECT_EQ(list.GetPreviousTraceLine()->lineNum, 2);
    EXPECT_EQ(list.GetPreviousTraceLine()->lineNum, 1);
    EXPECT_EQ(list.GetPreviousTraceLine(), nullptr);  // off the start: cursor none
    EXPECT_EQ(list.GetCurrentTraceLine(), nullptr);
    EXPECT_EQ(list.GetPreviousTraceLine()->lineNum, 12);  // from none to the last line

    EXPECT_EQ(list.GetNextTraceLine(), nullptr);  // off the end
    EXPECT_EQ(list.GetNextTraceLine()->lineNum, 1);

    EXPECT_EQ(list.PeekNextTraceLine()->lineNum, 2);
    EXPECT_EQ(list.PeekNextTraceLine()->lineNum, 2);
    EXPECT_EQ(list.GetNextTraceLine()->lineNum, 2);
    EXPECT_EQ(list.PeekTraceLineAfter(*list.GetCurrentTraceLine())->lineNum, 10);

    list.SavePosition();
    list.SetPositionToSdlLineNum(12);
    EXPECT_EQ(list.GetCurrentTraceLine()->lineNum, 12);
    list.ReturnToSavedPosition();
    EXPECT_EQ(list.GetCurrentTraceLine()->lineNum, 2);

    list.ResetSearchPosition();
    list.SavePosition();
    list.GetNextTraceLine();
    list.ReturnToSavedPosition();
    EXPECT_EQ(list.GetCurrentTraceLine(), nullptr);

    // A number that is not in the index puts the cursor at none.
    list.SetPositionToSdlLineNum(99);
    EXPECT_EQ(list.GetCurrentTraceLine(), nullptr);
    EXPECT_EQ(list.GetNextTraceLine()->lineNum, 1);

    list.ClearList();
    EXPECT_EQ(list.numLines, 0);
    EXPECT_EQ(list.GetNextTraceLine(), nullptr);
    EXPECT_EQ(list.GetSdlSignal(10), nullptr);
}

// Long fields push bars past the first few dozen bytes of a line, to just
// before, at and after the end of the part looked at when the line is made;
// every field reads as a plain split of the line gives it, however the line
// was made and in whatever order the fields are asked for.
TEST(SdlTraceLine, FieldsBehindLongFields) {
    const std::string head = "00000042.007 |";
    std::vector<std::string> texts;
    for (size_t pad : {size_t(0), size_t(17), size_t(30), size_t(31), size_t(32), size_t(33), size_t(47), size_t(80)}) {
        const std::string f(pad, 'x');
        texts.push_back(head + f);                                    // the last field is long
        texts.push_back(head + f + "|");                              // a bar ends the line
        texts.push_back(head + f + "|k|" + std::string(40, 'y') + "|n|o|p");
        texts.push_back(head + "10:00:00.000 |SdlSig   |" + f + "|w|a|b|c^1.2.3.4^D|z");
        texts.push_back(head + "10:00:00.000 |AppInfo  |" + f);   // four fields, the last long
        texts.push_back("x" + f + "|" + f + "|" + f + "|" + f + "|" + f);  // not numbered
    }
    for (const std::string& text : texts) {
        std::vector<std::string_view> expected;
        for (size_t from = 0;;) {
            const size_t bar = text.find('|', from);
            expected.push_back(std::string_view(text).substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        int64_t number = 0;
        int32_t sub = 0;
        const bool numbered = SdlTraceLine::ReadNumberPrefix(text, number, sub);
        std::vector<SdlTraceLine> made;
        made.emplace_back(text, 1);
        if (numbered) made.emplace_back(text, 1, number, sub);
        for (const SdlTraceLine& l : made) {
            // Far fields first, then near ones, then far ones again.
            std::vector<size_t> order;
            for (size_t i = expected.size() + 1; i-- > 0;) order.push_back(i);
            for (size_t i = 0; i <= expected.size() + 1; ++i) order.push_back(i);
            for (size_t i : order) {
                std::string_view f;
                const bool has = l.TryField(i, f);
                EXPECT_EQ(has, i < expected.size()) << text << " field " << i;
                if (has && i < expected.size()) {
                    EXPECT_EQ(f, expected[i]) << text << " field " << i;
                }
                // The rest of the line from the field on, and the field told
                // from a longer or shorter word.
                std::string_view tail;
                EXPECT_EQ(l.TryFieldTail(i, tail), has) << text << " field " << i;
                if (!has || i >= expected.size()) continue;
                EXPECT_EQ(tail, std::string_view(text).substr(size_t(expected[i].data() - text.data())));
                EXPECT_TRUE(l.FieldIs(i, expected[i])) << text << " field " << i;
                EXPECT_FALSE(l.FieldIs(i, std::string(expected[i]) + "x")) << text << " field " << i;
                if (!expected[i].empty()) {
                    EXPECT_FALSE(l.FieldIs(i, expected[i].substr(1))) << text << " field " << i;
                }
            }
        }
    }
}

// Every byte of the start, at every value, on lines just long enough and
// longer: read as a plain byte-by-byte check reads it, nothing changed when
// it is no number start.
TEST(SdlTraceLine, NumberPrefixByEveryByte) {
    const std::string good = "12345678.901 |";
    auto plain = [](const std::string& l, int64_t& number, int32_t& sub) {
        if (l.size() < 14 || l[8] != '.' || l[12] != ' ' || l[13] != '|') return false;
        int64_t n = 0, s = 0;
        for (int i = 0; i < 12; ++i) {
            if (i == 8) continue;
            if (l[size_t(i)] < '0' || l[size_t(i)] > '9') return false;
            (i < 8 ? n : s) = (i < 8 ? n : s) * 10 + (l[size_t(i)] - '0');
        }
        number = n;
        sub = int32_t(s);
        return true;
    };
    for (const std::string tail : {"", "x", "xy", "|10:00:00.000 |SdlSig"}) {
        for (size_t at = 0; at < good.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string l = good + tail;
                l[at] = char(c);
                int64_t number = -1, want = -1;
                int32_t sub = -1, wantSub = -1;
                ASSERT_EQ(SdlTraceLine::ReadNumberPrefix(l, number, sub), plain(l, want, wantSub)) << l;
                ASSERT_EQ(number, want) << l;
                ASSERT_EQ(sub, wantSub) << l;
            }
        }
        // Cut short of the whole start.
        const std::string l = (good + tail).substr(0, 13);
        int64_t number = -1;
        int32_t sub = -1;
        EXPECT_FALSE(SdlTraceLine::ReadNumberPrefix(l, number, sub));
    }
    int64_t number = 0;
    int32_t sub = 0;
    ASSERT_TRUE(SdlTraceLine::ReadNumberPrefix("99999999.999 |, and more after", number, sub));
    EXPECT_EQ(number, 99999999);
    EXPECT_EQ(sub, 999);
}

TEST(SdlLineList, SignalFoundInAnyOrderOfAsking) {
    // Numbers 10, 20, ... 2000 have a first line; the ones between only
    // later lines. Asked forwards, backwards, by jumps and again.
    ListOf l;
    for (int64_t n = 10; n <= 2000; n += 10) {
        l.Add(n, 0);
        l.Add(n + 5, 1);
    }
    l.Fill();
    std::vector<int64_t> asks;
    for (int64_t n = 0; n <= 2010; ++n) asks.push_back(n);
    for (int64_t n = 2010; n >= 0; --n) asks.push_back(n);
    for (int64_t n : {int64_t(1000), int64_t(10), int64_t(2000), int64_t(15), int64_t(990), int64_t(1010),
                      int64_t(20), int64_t(5000), int64_t(-1), int64_t(1990), int64_t(10)})
        asks.push_back(n);
    for (int64_t n : asks) {
        const SdlTraceLine* s = l.list.GetSdlSignal(n);
        if (n >= 10 && n <= 2000 && n % 10 == 0) {
            ASSERT_NE(s, nullptr) << n;
            EXPECT_EQ(s->lineNum, n);
            EXPECT_EQ(s->lineSubNum, 0);
        } else {
            EXPECT_EQ(s, nullptr) << n;
        }
    }
}

TEST(SdlLineList, EmptyListAndSubNumbersOutsideIndex) {
    SdlLineList empty;
    EXPECT_EQ(empty.GetNextTraceLine(), nullptr);
    EXPECT_EQ(empty.PeekNextTraceLine(), nullptr);
    EXPECT_EQ(empty.GetCurrentTraceLine(), nullptr);
    EXPECT_EQ(empty.GetPreviousTraceLine(), nullptr);

    ListOf l;
    l.Add(4, 1);
    l.Add(4, 2);
    l.Add(5, 0);
    l.Fill();
    EXPECT_EQ(l.list.GetSdlSignal(4), nullptr);
    l.list.SetPositionToSdlLineNum(4);
    EXPECT_EQ(l.list.GetCurrentTraceLine(), nullptr);
    EXPECT_EQ(l.list.GetNextTraceLine()->lineSubNum, 1);
}

TEST(SdlLineList, RestartingNumbersStayCheapAndOrdered) {
    // Several restarts of many lines each: a backwards insertion search would
    // walk the whole list for every line after a restart.
    ListOf l;
    const int kRuns = 4, kPerRun = 20000;
    for (int r = 0; r < kRuns; ++r)
        for (int i = 1; i <= kPerRun; ++i) l.Add(i, 0);
    l.Fill();
    std::vector<int64_t> walk = l.Walk();
    ASSERT_EQ(walk.size(), size_t(kRuns * kPerRun));
    EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end()));
    // Four lines per number, in arrival order; the index holds the last one.
    EXPECT_EQ(int64_t(l.list.GetSdlSignal(17)->index), int64_t(3 * kPerRun + 17));
}

TEST(CorrelationData, Parts) {
    struct Case {
        std::string text, tag, ip, device;
    };
    const std::vector<Case> cases = {
        {" 1,100,14,4.1 ^ 10.1.1.22 ^ PhoneOld ", "1,100,14,4.1", "10.1.1.22", "PhoneOld"},
        {"*^*^SEP1", "", "", "SEP1"},
        {"a^b", "", "", ""},
        {"a^b^c^d", "", "", ""},
        {"t^10.0.0.1^ * ", "t", "10.0.0.1", ""},
        // Carets past the first sixteen bytes, and a third one far behind.
        {"1,100,14,1.2222222^10.1.2.20^SEP000000000001     ", "1,100,14,1.2222222", "10.1.2.20", "SEP000000000001"},
        {std::string(40, 'a') + "^" + std::string(20, 'b') + "^c", std::string(40, 'a'), std::string(20, 'b'), "c"},
        {std::string(20, 'a') + "^b^c" + std::string(30, ' ') + "^", "", "", ""},
        {std::string(33, ' ') + "^^", "", "", ""},
        // Carets in the last bytes, read with a block that ends the text.
        {"abcdefghijklm^n^o", "abcdefghijklm", "n", "o"},
        {std::string(15, 'a') + "^b^" + std::string(14, 'c'), std::string(15, 'a'), "b", std::string(14, 'c')},
        {std::string(31, 'x') + "^y^", std::string(31, 'x'), "y", ""},
        {std::string(30, 'x') + "^y^z^", "", "", ""},
        // Only white space is trimmed: other low bytes stay.
        {"\x01t\t^\r ip\n^\vdev\x7f\f", "\x01t", "ip", "dev\x7f"},
        {"*^**^ *", "", "**", ""},
    };
    for (const auto& c : cases) {
        CorrelationData d(c.text);
        EXPECT_EQ(d.correlationTag, c.tag) << c.text;
        EXPECT_EQ(d.correlationIpAddr, c.ip) << c.text;
        EXPECT_EQ(d.correlationDevice, c.device) << c.text;
    }
}

// Every length up to past the sizes read in blocks, carets and blanks in
// every place: the parts are where plain splitting and trimming puts them.
TEST(CorrelationData, AsSplitAndTrimmed) {
    const char alphabet[] = {'a', '^', ' ', '\t', '\r', '\v', '\x01', '\x0e', '*', '\x7f', '|', '\x8a'};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (size_t n = 0; n <= 80; ++n) {
        for (int round = 0; round < 300; ++round) {
            std::string text(n, 'x');
            // Mostly a few carets, so three parts come up often.
            for (char& c : text) c = next() % 4 ? alphabet[next() % sizeof alphabet] : 'x';
            if (n >= 3 && round % 2) {
                for (char& c : text)
                    if (c == '^') c = 'x';
                text[next() % n] = '^';
                text[next() % n] = '^';
            }
            const std::string_view v(text);
            std::string_view want[3];
            if (std::count(text.begin(), text.end(), '^') == 2) {
                const size_t c0 = v.find('^'), c1 = v.find('^', c0 + 1);
                const std::string_view parts[3] = {v.substr(0, c0), v.substr(c0 + 1, c1 - c0 - 1), v.substr(c1 + 1)};
                for (int i = 0; i < 3; ++i) {
                    want[i] = qv::text::Trim(parts[i]);
                    if (want[i] == "*") want[i] = {};
                }
            }
            const CorrelationData d(v);
            const std::string_view got[3] = {d.correlationTag, d.correlationIpAddr, d.correlationDevice};
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(got[i], want[i]) << n << " [" << text << "] part " << i;
                if (!want[i].empty()) {
                    ASSERT_EQ(got[i].data(), want[i].data()) << n << " [" << text << "]";
                }
            }
        }
    }
}

TEST(SdlLineList, CorrelationOfASignal) {
    ListOf l;
    l.texts.push_back("00000008.000 |t |SdlSig   |S |w |a |b |tag^10.0.0.8^Dev8 |x");
    l.texts.push_back("00000008.003 |t |AppInfo  |StationInit: 1 OffHook");
    l.texts.push_back("00000009.000 |t |SdlSig   |S |w |a |b");  // seven fields only
    l.Fill();
    auto c = l.list.GetCorrelationData(8);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->correlationDevice, "Dev8");
    EXPECT_FALSE(l.list.GetCorrelationData(9).has_value());
    EXPECT_FALSE(l.list.GetCorrelationData(10).has_value());
    EXPECT_FALSE(l.list.GetCorrelationData().has_value());  // cursor at none
    l.list.GetNextTraceLine();
    l.list.GetNextTraceLine();  // on 8.003: its signal's first line answers
    ASSERT_TRUE(l.list.GetCorrelationData().has_value());
    EXPECT_EQ(l.list.GetCorrelationData()->correlationTag, "tag");
}

}  // namespace

// Walking forward and letting go of the lines before each number's first
// line: the answer is that line's file line, the lines after it stay found
// (across the erasing of the lines let go), and asking again on the same
// number, or from a later line of it, changes nothing.
TEST(SdlLineList, DropBeforeCursorSignalWhileWalking) {
    ListOf l;
    // Numbers with one to three lines each, the first of some not sub-number 0.
    const int kNumbers = 6000;
    for (int n = 1; n <= kNumbers; ++n)
        for (int k = 0; k < 1 + n % 3; ++k) l.Add(n, (n % 5 == 0 ? 1 : 0) + k);
    l.Fill();
    l.list.ResetSearchPosition();
    int64_t lastNumber = -1, firstFileLine = 0;
    size_t dropsOnNew = 0;
    for (SdlTraceLine* x = l.list.GetNextTraceLine(); x; x = l.list.GetNextTraceLine()) {
        const int64_t n = x->lineNum;
        if (n != lastNumber) {
            lastNumber = n;
            firstFileLine = x->fileLineNum;
            ++dropsOnNew;
        }
        ASSERT_EQ(l.list.DropBeforeCursorSignal(), firstFileLine) << n;
        ASSERT_EQ(l.list.DropBeforeCursorSignal(), firstFileLine) << n;
        ASSERT_NE(l.list.GetCurrentTraceLine(), nullptr);
        EXPECT_EQ(l.list.GetCurrentTraceLine()->lineNum, n);
        if (n % 5 != 0) {
            ASSERT_NE(l.list.GetSdlSignal(n), nullptr) << n;
            EXPECT_EQ(l.list.GetSdlSignal(n)->lineNum, n);
        }
        if (n + 1 <= kNumbers && (n + 1) % 5 != 0) {
            ASSERT_NE(l.list.GetSdlSignal(n + 1), nullptr) << n;
        }
    }
    EXPECT_EQ(dropsOnNew, size_t(kNumbers));
}

}  // namespace sdl_line_list_test
}  // namespace
