#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/TextSlice.h"

namespace {

using qv::TextSlice;

TEST(TextSlice, ReadsLikeAViewAndKeepsItsBytes) {
    TextSlice a;
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.view(), "");
    std::string source = "INVITE sip:a@b SIP/2.0\n";
    a = source;
    source.assign(source.size(), 'x');  // the slice holds a copy, not a view of its source
    EXPECT_EQ(a, "INVITE sip:a@b SIP/2.0\n");
    EXPECT_EQ(a.size(), 23u);
    EXPECT_EQ(a.find("sip:"), 7u);
    EXPECT_EQ(a.find('\n'), 22u);
    EXPECT_EQ(a.rfind("SIP"), 15u);
    EXPECT_EQ(a.substr(0, 6), "INVITE");
    EXPECT_EQ(a + "!", "INVITE sip:a@b SIP/2.0\n!");
    EXPECT_EQ(a.str(), std::string(a.view()));

    TextSlice b = a;  // copies share the bytes
    EXPECT_EQ(b.data(), a.data());
    a = "BYE";
    EXPECT_EQ(b, "INVITE sip:a@b SIP/2.0\n");
    TextSlice c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c.size(), 23u);
    c = std::string_view(c).substr(7, 3);  // assigning from its own bytes
    EXPECT_EQ(c, "sip");
    c = "";
    EXPECT_TRUE(c.empty());
}

TEST(TextSlice, BlocksGoWithTheirLastSlice) {
    // Run on a thread of its own so that its block (held by the thread while
    // it fills it) is let go when the thread ends.
    const size_t before = TextSlice::LiveBlocks();
    std::vector<TextSlice> kept;
    std::thread([&] {
        for (int i = 0; i < 20000; ++i) kept.emplace_back(std::string(100, char('a' + i % 26)));
        kept.emplace_back(std::string(200000, 'L'));  // a long text: a block of its own
    }).join();
    EXPECT_GT(TextSlice::LiveBlocks(), before + 1);  // 2 MB of texts fill more than one block
    EXPECT_EQ(kept[19999], std::string(100, char('a' + 19999 % 26)));
    EXPECT_EQ(kept.back().size(), 200000u);
    kept.pop_back();
    const size_t withoutLong = TextSlice::LiveBlocks();
    std::vector<TextSlice> copies(kept.begin(), kept.begin() + 10);
    kept.clear();
    EXPECT_EQ(copies[3], std::string(100, 'd'));  // a copy keeps its block
    EXPECT_LT(TextSlice::LiveBlocks(), withoutLong);
    copies.clear();
    EXPECT_EQ(TextSlice::LiveBlocks(), before);
}

TEST(TextSlice, MadeOnManyThreadsDroppedOnAnother) {
    const size_t before = TextSlice::LiveBlocks();
    std::vector<std::vector<TextSlice>> made(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < made.size(); ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < 5000; ++i) made[t].emplace_back(std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < made.size(); ++t) EXPECT_EQ(made[t][4321], std::to_string(t) + ":4321");
    std::thread([&] { made.clear(); }).join();
    EXPECT_EQ(TextSlice::LiveBlocks(), before);
}

}  // namespace
