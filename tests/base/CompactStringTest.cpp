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

TEST(CompactString, EqualBoxedTextsShareOneBoxThatOutlivesItsThread) {
    // The messages of one call repeat their Call-ID and tags: boxes made one
    // after the other for the same text share it.
    qv::BoxedString a, b, c;
    a = std::string_view("a84b4c76e66710@pc33.example.com");
    b = std::string("a84b4c76e66710@pc33.example.com");
    c = a;
    EXPECT_EQ(&a.str(), &b.str());
    EXPECT_EQ(&a.str(), &c.str());
    b = "1928301774";  // a shared box is never changed in place
    EXPECT_EQ(a, "a84b4c76e66710@pc33.example.com");
    EXPECT_EQ(c, "a84b4c76e66710@pc33.example.com");

    // Made on a worker that has ended, read and dropped on this thread.
    std::vector<qv::BoxedString> kept(3);
    std::thread([&] {
        for (int i = 0; i < 3; ++i) kept[size_t(i)] = "worker-call-" + std::to_string(i % 2);
    }).join();
    EXPECT_EQ(&kept[0].str(), &kept[2].str());
    EXPECT_EQ(kept[1], "worker-call-1");

    // Unique texts do not pile up: the table of recent boxes is bounded.
    const size_t before = qv::BoxedString::LiveBoxes();
    qv::BoxedString last;
    for (int i = 0; i < 20000; ++i) last = "unique-" + std::to_string(i);
    EXPECT_LE(qv::BoxedString::LiveBoxes(), before + 4096 + 1);
    EXPECT_EQ(last, "unique-19999");
}

TEST(CompactString, MessageSizes) {
    // For the record of how big a message object is.
    std::printf("sizeof(Message)=%zu sizeof(SIPMessage)=%zu\n", sizeof(Message), sizeof(SIPMessage));
    EXPECT_LE(sizeof(Message), 256u);
    EXPECT_LE(sizeof(SIPMessage), 512u);
}
