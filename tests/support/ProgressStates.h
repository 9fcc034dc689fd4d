// What a progress box showed during a load, state by state, and what must
// hold of it however the workers' timing falls: the first line counts the
// files of each pass in order, never back, naming each file (the second
// line) at least once; the passes, the work after the files and the end come
// in that order; the bar never goes back and is full only at the end; the
// time text is one of its fixed forms and never says 0 seconds before the
// end. Also the traces such tests load.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace qvtest {

struct ShownState {
    std::string line1, line2, time;
    int64_t value = 0, maximum = 0;
};

// One pass over files as the box must name them: the first line's word and
// the names of its files, in the order asked.
struct ExpectedPass {
    std::string word;
    std::vector<std::string> names;
};

inline std::string ShownText(const std::vector<ShownState>& shown) {
    std::string text;
    for (const ShownState& s : shown)
        text += s.line1 + " | " + s.line2 + " | " + s.time + " | " + std::to_string(s.value) + "/" +
                std::to_string(s.maximum) + "\n";
    return text;
}

// Which stage a state is of (a pass's index, then one for the work after
// the files, one more for the end) and, in a pass, the file's number;
// false for a first line of no stage.
inline bool StageOf(const ShownState& s, const std::vector<ExpectedPass>& passes, const std::string& tail,
                    size_t& stage, size_t& number) {
    number = 0;
    if (s.line1 == "Sorting Messages by Timestamp...") stage = passes.size();
    else if (s.line1 == "Finished") stage = passes.size() + 1;
    else stage = SIZE_MAX;
    for (size_t p = 0; p < passes.size() && stage == SIZE_MAX; ++p) {
        const std::string& word = passes[p].word;
        int used = 0;
        if (s.line1.compare(0, word.size(), word) == 0 &&
            std::sscanf(s.line1.c_str() + word.size(), "%zu%n", &number, &used) == 1 &&
            s.line1.substr(word.size() + size_t(used)) == tail && number >= 1 && number <= passes[p].names.size())
            stage = p;
    }
    return stage != SIZE_MAX;
}

// `count` is the number after " of ", `suffix` what ends the first line.
inline void ExpectProgressHolds(const std::vector<ShownState>& shown, const std::vector<ExpectedPass>& passes,
                                int64_t count, const std::string& suffix) {
    ASSERT_FALSE(shown.empty());
    SCOPED_TRACE("shown:\n" + ShownText(shown));
    // A folder's walk comes first, while nothing can be counted yet: one
    // state that says what is walked, its bar empty.
    size_t first = 0;
    if (shown.front().line1.rfind("Looking for files in ", 0) == 0) {
        EXPECT_EQ(shown.front().line2, "");
        EXPECT_EQ(shown.front().value, 0);
        first = 1;
        ASSERT_GT(shown.size(), first);
    }
    const int64_t maximum = shown[first].maximum;
    EXPECT_GT(maximum, 0);
    size_t stage = 0;  // the latest stage shown
    size_t at = 0;     // the file of that pass named last, from 1
    std::vector<std::set<size_t>> named(passes.size());
    int64_t value = 0;
    for (size_t k = first; k < shown.size(); ++k) {
        const ShownState& s = shown[k];
        SCOPED_TRACE("state " + std::to_string(k));
        size_t now = 0, number = 0;
        ASSERT_TRUE(StageOf(s, passes, " of " + std::to_string(count) + suffix, now, number)) << s.line1;
        EXPECT_GE(now, stage) << "a stage came back";
        if (now > stage) {
            stage = now;
            at = 0;
        }
        if (number > 0) {
            EXPECT_GE(number, at) << "the file number went back";
            at = std::max(at, number);
            EXPECT_EQ(s.line2, "Current File: " + passes[now].names[number - 1]);
            named[now].insert(number);
        } else {
            EXPECT_EQ(s.line2, "");
        }
        EXPECT_EQ(s.maximum, maximum);
        EXPECT_GE(s.value, value) << "the bar went back";
        value = std::max(value, s.value);
        if (now <= passes.size()) {
            EXPECT_LT(s.value, maximum) << "the bar is full before the end";
            EXPECT_NE(s.time, "Time Remaining: 0 seconds") << "no time left before the end";
        }
        const bool fixedForm = s.time == "Estimating Time Remaining..." ||
                               (s.time.rfind("Time Remaining: ", 0) == 0 && s.time.size() > 24 &&
                                s.time.compare(s.time.size() - 8, 8, " seconds") == 0);
        EXPECT_TRUE(fixedForm) << s.time;
    }
    EXPECT_EQ(shown.back().line1, "Finished");
    EXPECT_EQ(shown.back().value, maximum);
    for (size_t p = 0; p < passes.size(); ++p)
        EXPECT_EQ(named[p].size(), passes[p].names.size()) << passes[p].word << "named only some of its files";
}

// A call-manager trace of `calls` SIP INVITEs, each of a call of its own
// (about 350 bytes a call).
inline std::string CallManagerTrace(int calls) {
    std::string text =
        "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00, AppName: CallManager, ClusterID: "
        "StandAloneCluster, NodeID: cucm1, HostName: cucm1, HostIPAddress: ::ffff:10.1.1.10, AppVersion: 10.5\n";
    for (int c = 1; c <= calls; ++c) {
        char head[96];
        std::snprintf(head, sizeof head, "%08d.000 |10:%02d:%02d.100 |AppInfo  |", c, (c / 60) % 60, c % 60);
        const std::string n = std::to_string(c);
        text += head;
        text += "SIPUdp - wait_SdlReadRsp: Incoming SIP UDP message size 300 from 10.0.0.20:[5060]:\n[" + n +
                ",NET]\nINVITE sip:2000@10.1.1.10:5060 SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.20:5060;branch=z9hG4bK" + n +
                "\nFrom: <sip:1000@10.0.0.20>;tag=from" + n + "\nTo: <sip:2000@10.1.1.10>\nCall-ID: call-" + n +
                "@10.0.0.20\nCSeq: 101 INVITE\nContent-Length: 0\n\n";
    }
    return text;
}

}  // namespace qvtest
