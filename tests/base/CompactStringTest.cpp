#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/CompactString.h"
#include "decoders/sip/SIPMessage.h"
#include "model/Message.h"

namespace {

const std::string& AsRef(const std::string& s) { return s; }

template <class T>
void ReadsLikeAString() {
    T a;
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(AsRef(a), "");
    a = std::string("INVITE");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, "INVITE");
    EXPECT_EQ(a, std::string("INVITE"));
    EXPECT_EQ(a, std::string_view("INVITE"));
    EXPECT_NE(a, "BYE");
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a.find("VI"), 2u);
    EXPECT_EQ("m=" + a + ";", "m=INVITE;");
    T b;
    b = std::string_view("INVITE");
    EXPECT_EQ(a, b);
    T c = b;  // copies read the same and stay independent
    b = "BYE";
    EXPECT_EQ(c, "INVITE");
    EXPECT_EQ(b, "BYE");
    b = "";
    EXPECT_TRUE(b.empty());
    c.clear();
    EXPECT_EQ(AsRef(c), "");
}

}  // namespace

TEST(CompactString, BothKindsReadLikeStrings) {
    ReadsLikeAString<qv::InternedString>();
    ReadsLikeAString<qv::BoxedString>();
    static_assert(sizeof(qv::InternedString) == sizeof(void*));
    static_assert(sizeof(qv::BoxedString) == sizeof(void*));
}

TEST(CompactString, EqualTextsShareOneCopyAcrossThreads) {
    // Workers loading files at once intern the same texts: each text must end
    // up stored once, and every thread must get that one copy.
    constexpr int kThreads = 4, kTexts = 2000;
    std::vector<std::vector<const std::string*>> seen(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i) {
                qv::InternedString s;
                s = "interned-test-" + std::to_string(i);
                seen[t].push_back(&s.str());
            }
        });
    for (auto& w : workers) w.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    std::set<const std::string*> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), size_t(kTexts));
    EXPECT_EQ(*seen[0][7], "interned-test-7");
}

TEST(CompactString, MessageSizes) {
    // For the record of how big a message object is.
    std::printf("sizeof(Message)=%zu sizeof(SIPMessage)=%zu\n", sizeof(Message), sizeof(SIPMessage));
    EXPECT_LE(sizeof(Message), 256u);
    EXPECT_LE(sizeof(SIPMessage), 512u);
}
