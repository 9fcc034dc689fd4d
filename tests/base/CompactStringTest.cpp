#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/CompactString.h"
#include "text/TextHash.h"
#include "decoders/sip/SIPMessage.h"
#include "model/Message.h"

namespace {
namespace compact_string_test {

using qv::Message;

namespace {

std::string_view AsRef(std::string_view s) { return s; }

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
    static_assert(sizeof(qv::InternedString) == 4);
    static_assert(sizeof(qv::BoxedString) == sizeof(void*));
}

TEST(CompactString, InternedTextsKeepOneNumberAcrossThreadsWhileReadersRead) {
    // Workers loading files at once intern the same texts and texts of their
    // own, while windows read texts interned earlier. Each text must be
    // stored once, every thread must get that one copy, and a reader must
    // never see a text half made. Enough texts to fill several segments of
    // the number table, so segments are made while others read.
    constexpr int kWriters = 4, kReaders = 2, kTexts = 3000;
    auto shared = [](int i) { return "store-shared-" + std::to_string(i); };
    auto own = [](int t, int i) { return "store-own-" + std::to_string(t) + "-" + std::to_string(i); };
    const size_t before = qv::InternedString::StoreSize();

    struct Lane {
        std::vector<qv::InternedString> texts = std::vector<qv::InternedString>(2 * kTexts);
        std::atomic<int> published{0};  // texts[0, published) are set
    };
    std::vector<Lane> lanes(kWriters);
    std::atomic<bool> stop{false};
    std::atomic<long> misread{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i) {
                lanes[t].texts[2 * i] = shared(i);
                lanes[t].texts[2 * i + 1] = own(t, i);
                lanes[t].published.store(2 * i + 2, std::memory_order_release);
            }
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            while (!stop.load(std::memory_order_acquire))
                for (int t = 0; t < kWriters; ++t) {
                    const int n = lanes[t].published.load(std::memory_order_acquire);
                    for (int k = n > 64 ? n - 64 : 0; k < n; ++k) {
                        const std::string want = k % 2 ? own(t, k / 2) : shared(k / 2);
                        if (lanes[t].texts[k].str() != want) misread.fetch_add(1);
                    }
                }
        });
    for (int t = 0; t < kWriters; ++t) threads[t].join();
    stop.store(true, std::memory_order_release);
    for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(misread.load(), 0);
    EXPECT_EQ(qv::InternedString::StoreSize(), before + size_t(kTexts) * (kWriters + 1));
    std::set<const std::string*> distinct;
    for (int t = 0; t < kWriters; ++t)
        for (int i = 0; i < kTexts; ++i) {
            const qv::InternedString& s = lanes[t].texts[2 * i];
            const qv::InternedString& o = lanes[t].texts[2 * i + 1];
            ASSERT_EQ(&s.str(), &lanes[0].texts[2 * i].str()) << i;
            ASSERT_EQ(o, own(t, i));
            // Interning again, from this thread, names the same copy.
            ASSERT_EQ(qv::InternedString::Intern(own(t, i)), &o.str());
            distinct.insert(&s.str());
            distinct.insert(&o.str());
        }
    EXPECT_EQ(distinct.size(), size_t(kTexts) * (kWriters + 1));
}

TEST(CompactString, InternedEdgeTexts) {
    const size_t before = qv::InternedString::StoreSize();
    // The empty text is the default, is never stored, and reads the same
    // however it is made.
    qv::InternedString none, empty;
    empty = std::string_view();
    EXPECT_EQ(&none.str(), &empty.str());
    EXPECT_EQ(qv::InternedString::Intern(""), &none.str());
    EXPECT_TRUE(none.empty());
    // An embedded NUL is part of the text.
    const std::string_view nul("edge\0a", 6), nul2("edge\0b", 6);
    qv::InternedString a(nul), b(nul2), c("edge");
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(std::string_view(a), nul);
    EXPECT_EQ(std::string_view(b), nul2);
    EXPECT_NE(&a.str(), &b.str());
    EXPECT_EQ(c, "edge");
    EXPECT_EQ(qv::InternedString::StoreSize(), before + 3);
    // Asked again at once (as remembered by this thread): texts around the
    // length kept in place, and long ones whose lengths differ where the
    // remembered length no longer tells them apart.
    for (size_t n : {size_t(23), size_t(24), size_t(25), size_t(70000), size_t(70001)}) {
        const std::string t(n, 'L');
        const std::string* first = qv::InternedString::Intern(t);
        EXPECT_EQ(*first, t);
        EXPECT_EQ(qv::InternedString::Intern(t), first) << n;
    }
    EXPECT_NE(qv::InternedString::Intern(std::string(70000, 'L')), qv::InternedString::Intern(std::string(70001, 'L')));
    EXPECT_EQ(qv::InternedString::StoreSize(), before + 8);
    // A copy names the same text; clearing one leaves the other.
    qv::InternedString d = a;
    a.clear();
    EXPECT_EQ(&d.str(), qv::InternedString::Intern(nul));
    EXPECT_TRUE(a.empty());
}

TEST(CompactString, TextHashTakesEveryByteOfEveryLength) {
    // Each length reads its bytes differently (short texts in overlapping
    // words, long ones in blocks and a tail): a byte left out would make
    // texts that differ only there collide every time.
    std::set<uint64_t> seen;
    size_t made = 0;
    for (size_t n = 0; n <= 70; ++n) {
        std::string base(n, 'a');
        for (size_t i = 0; i < n; ++i) base[i] = char('a' + i % 23);
        seen.insert(qv::TextHash(base));
        ++made;
        for (size_t i = 0; i < n; ++i) {
            std::string other = base;
            other[i] = char(other[i] ^ 0x01);
            seen.insert(qv::TextHash(other));
            ++made;
        }
    }
    EXPECT_EQ(seen.size(), made);
    // The same text hashes alike wherever it lies in memory.
    const std::string a = "xx10.1.2.20:5060";
    EXPECT_EQ(qv::TextHash(std::string_view(a).substr(2)), qv::TextHash("10.1.2.20:5060"));
}

TEST(CompactString, SameTextReadsEveryByteOfEveryLength) {
    // Short texts are compared in overlapping words, long ones by the
    // library: a byte left out would make texts that differ there equal.
    for (size_t n = 0; n <= 40; ++n) {
        std::string base(n, 'a');
        for (size_t i = 0; i < n; ++i) base[i] = char('a' + i % 23);
        const std::string copy = base;  // equal bytes at another address
        EXPECT_TRUE(qv::SameText(base, copy)) << n;
        EXPECT_FALSE(qv::SameText(base, base + "a")) << n;
        for (size_t i = 0; i < n; ++i) {
            std::string other = base;
            other[i] = char(other[i] ^ 0x40);
            EXPECT_FALSE(qv::SameText(base, other)) << n << " at " << i;
        }
    }
}

TEST(CompactString, InternedTextsKeepTheirNumberAsTheStoreGrows) {
    // Texts of every length class, many more than the store's first tables
    // hold, so each shard grows several times between the first and the
    // second asking; texts alike but for one byte stay apart.
    const size_t before = qv::InternedString::StoreSize();
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        std::string t = "grow-" + std::to_string(i);
        t.resize(size_t(1 + i % 41), char('A' + i % 26));
        if (i % 41 < 8) t = std::to_string(i) + char('a' + i % 26);
        texts.push_back(t);
    }
    std::set<std::string> distinctTexts(texts.begin(), texts.end());
    std::vector<const std::string*> first;
    for (const std::string& t : texts) first.push_back(qv::InternedString::Intern(t));
    EXPECT_EQ(qv::InternedString::StoreSize(), before + distinctTexts.size());
    // Asked again from another thread, whose table of recent answers is
    // empty, every text is found in the store as it was.
    std::thread([&] {
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string* again = qv::InternedString::Intern(texts[i]);
            ASSERT_EQ(again, first[i]) << texts[i];
            ASSERT_EQ(*again, texts[i]);
        }
    }).join();
    std::set<const std::string*> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), distinctTexts.size());
    EXPECT_EQ(qv::InternedString::StoreSize(), before + distinctTexts.size());
}

TEST(CompactString, EqualBoxedTextsShareOneBoxThatOutlivesItsThread) {
    // The messages of one call repeat their Call-ID and tags: boxes made one
    // after the other for the same text share it.
    qv::BoxedString a, b, c;
    a = std::string_view("a84b4c76e66710@pc33.example.com");
    b = std::string("a84b4c76e66710@pc33.example.com");
    c = a;
    EXPECT_EQ(a.str().data(), b.str().data());
    EXPECT_EQ(a.str().data(), c.str().data());
    b = "1928301774";  // a shared box is never changed in place
    EXPECT_EQ(a, "a84b4c76e66710@pc33.example.com");
    EXPECT_EQ(c, "a84b4c76e66710@pc33.example.com");

    // Made on a worker that has ended, read and dropped on this thread.
    std::vector<qv::BoxedString> kept(3);
    std::thread([&] {
        for (int i = 0; i < 3; ++i) kept[size_t(i)] = "worker-call-" + std::to_string(i % 2);
    }).join();
    EXPECT_EQ(kept[0].str().data(), kept[2].str().data());
    EXPECT_EQ(kept[1], "worker-call-1");

    // Unique texts do not pile up: the table of recent boxes is bounded,
    // and so are the boxes it has pushed out but not yet let go.
    const size_t before = qv::BoxedString::LiveBoxes();
    qv::BoxedString last;
    for (int i = 0; i < 20000; ++i) last = "unique-" + std::to_string(i);
    EXPECT_LE(qv::BoxedString::LiveBoxes(), before + 4096 + 16 + 1);  // the table, boxes on their way out, `last`
    EXPECT_EQ(last, "unique-19999");
}

TEST(CompactString, MessagesOfOneCallShareOneBoxPerId) {
    // However a reader sets the field, a message repeating the text of the
    // one made just before takes that message's box; a different text gets a
    // box of its own; and the box outlives the message that made it.
    using Set = void (*)(Message&, const std::string&);
    const std::pair<const char*, Set> setters[] = {
        {"view", [](Message& m, const std::string& t) { m.SetCorrelationTag(t); }},
        {"C text", [](Message& m, const std::string& t) { m.correlationTag = t.c_str(); }},
        {"handed over", [](Message& m, const std::string& t) { m.correlationTag = std::string(t); }},
        {"handed over with room to spare",
         [](Message& m, const std::string& t) {
             std::string s;
             s.reserve(t.size() + 64);
             s = t;
             m.correlationTag = std::move(s);
         }},
    };
    int n = 0;
    for (const auto& [firstName, setFirst] : setters) {
        for (const auto& [nextName, setNext] : setters) {
            // A tag fits a string's own room, a Call-ID does not.
            for (const std::string& id : {std::to_string(1928301774 + ++n),
                                          "a84b4c76e66710-" + std::to_string(n) + "@pc33.example.com"}) {
                SCOPED_TRACE(std::string(firstName) + " then " + nextName + ": " + id);
                auto first = std::make_unique<Message>();
                Message next, other, later;
                setFirst(*first, id);
                setNext(next, id);
                setNext(other, id + "x");
                EXPECT_EQ(first->correlationTag.data(), next.correlationTag.data());
                EXPECT_NE(other.correlationTag.data(), next.correlationTag.data());
                EXPECT_EQ(other.correlationTag, id + "x");
                first.reset();
                EXPECT_EQ(next.correlationTag, id);
                setFirst(later, id);
                EXPECT_EQ(later.correlationTag.data(), next.correlationTag.data());
                // Setting a message that shares the box gives it a new one.
                setNext(later, id + "y");
                EXPECT_EQ(next.correlationTag, id);
                EXPECT_EQ(later.correlationTag, id + "y");
            }
        }
    }
}

TEST(CompactString, OnlyIdSizedTextsAreRememberedForSharing) {
    // A long Call-ID is still an identifier every message of its call
    // repeats; a decoded message is text for one message only, which a
    // thread must not keep alive once that message has let it go.
    const std::string longCallId = std::string(120, '7') + "@gateway-17.region-4.carrier.example.net";
    qv::BoxedString a(longCallId), b(longCallId);
    EXPECT_EQ(a.str().data(), b.str().data());

    const size_t start = qv::BoxedString::LiveBoxes();
    const std::string decoded(4000, 'd');
    {
        qv::BoxedString first, second;
        first = decoded;
        second = std::string(decoded);
        EXPECT_EQ(first, decoded);
        EXPECT_EQ(second, decoded);
        EXPECT_EQ(qv::BoxedString::LiveBoxes(), start + 2);
    }
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), start);
}

TEST(CompactString, BoxesKeepTextsOfEverySizeWhole) {
    // A box keeps its characters beside itself, as many as the text has:
    // short and long texts, texts that end a block and start the next, and
    // texts too long for a block all read back whole, NUL-terminated, and
    // leave nothing behind once dropped.
    struct Case {
        size_t size;
        char fill;
    };
    const Case cases[] = {{1, 'a'},    {3, 'b'},    {4, 'c'},    {15, 'd'},   {16, 'e'},    {27, 'f'},
                          {255, 'g'},  {256, 'h'},  {257, 'i'},  {1023, 'j'}, {1024, 'k'},  {1025, 'l'},
                          {4096, 'm'}, {70000, 'n'}};
    qv::BoxedString::ForgetRecent();
    const size_t start = qv::BoxedString::LiveBoxes();
    std::vector<qv::BoxedString> kept;
    std::vector<std::string> texts;
    // Rounds enough to fill several blocks, each text made unique so none is shared.
    for (int round = 0; round < 400; ++round) {
        for (const Case& c : cases) {
            std::string text(c.size, c.fill);
            const std::string tag = std::to_string(round);
            text.replace(0, std::min(tag.size(), text.size()), tag.substr(0, text.size()));
            texts.push_back(text);
            kept.emplace_back(text);
        }
    }
    ASSERT_EQ(kept.size(), texts.size());
    size_t wrong = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const qv::BoxedString& box = kept[i];
        if (box != texts[i] || box.size() != texts[i].size() || box.c_str()[box.size()] != '\0') ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // A copy reads the very characters of the box it shares.
    const qv::BoxedString copy = kept.back();
    EXPECT_EQ(copy.data(), kept.back().data());
    // The empty text reads as one too.
    const qv::BoxedString empty;
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.size(), 0u);
    kept.clear();
    qv::BoxedString::ForgetRecent();
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), start + 1);  // the copy
}

TEST(CompactString, FillOnceKeepsTextsOfEverySize) {
    for (const size_t size : {size_t(1), size_t(40), size_t(1024), size_t(1025), size_t(20000)}) {
        SCOPED_TRACE(size);
        const std::string text(size, 'x');
        qv::BoxedString box;
        const std::string_view first = box.FillOnce(text);
        EXPECT_EQ(first, text);
        // Filled once: a second text leaves the first in place.
        EXPECT_EQ(box.FillOnce(std::string(size, 'y')).data(), first.data());
        EXPECT_EQ(box, text);
    }
}

TEST(CompactString, ThreadsBoxCopyAndDropTheSameTextsAtOnce) {
    // Files load on several threads at once, and a box made on one thread is
    // copied and dropped on others (the merge, the windows) while its maker
    // may still remember it. Every box keeps reading its text, a thread's
    // repeats share its box, and once the threads have ended and the boxes
    // are dropped none is left.
    const size_t start = qv::BoxedString::LiveBoxes();
    constexpr int kThreads = 4, kCalls = 3000, kPerCall = 3;
    auto idOf = [](int c) { return "call-" + std::to_string(c) + "@10.1.2.3.example.com"; };
    std::vector<qv::BoxedString> pool;
    std::thread([&] {
        for (int c = 0; c < kCalls; ++c) pool.emplace_back(idOf(c));
    }).join();

    std::vector<std::vector<qv::BoxedString>> made(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            std::vector<qv::BoxedString> copies;
            for (int c = 0; c < kCalls; ++c) {
                const int call = (c + t * 7) % kCalls;
                for (int k = 0; k < kPerCall; ++k) made[size_t(t)].emplace_back(std::string_view(idOf(call)));
                copies.push_back(pool[size_t(call)]);
                if (copies.size() > 16) copies.erase(copies.begin());
            }
        });
    }
    for (auto& th : threads) th.join();

    int wrong = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int c = 0; c < kCalls; ++c) {
            const std::string id = idOf((c + t * 7) % kCalls);
            const qv::BoxedString* call = &made[size_t(t)][size_t(c * kPerCall)];
            for (int k = 0; k < kPerCall; ++k)
                if (call[k] != id || call[k].str().data() != call[0].str().data()) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    for (int c = 0; c < kCalls; ++c) wrong += pool[size_t(c)] != idOf(c);
    EXPECT_EQ(wrong, 0);
    made.clear();
    pool.clear();
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), start);
}

TEST(CompactString, AThreadThatLivesOnForgetsTheBoxesItRemembered) {
    // A worker kept for later tasks: the boxes it remembered for sharing go
    // when it forgets them, not when it ends; what it made and still holds
    // stays, and a text boxed again after that gets a new box.
    const size_t start = qv::BoxedString::LiveBoxes();
    std::thread([&] {
        qv::BoxedString kept("kept-id@example.com");
        for (int i = 0; i < 50; ++i) qv::BoxedString dropped(std::string_view("dropped-" + std::to_string(i)));
        EXPECT_EQ(qv::BoxedString::LiveBoxes(), start + 51);
        qv::BoxedString::ForgetRecent();
        EXPECT_EQ(qv::BoxedString::LiveBoxes(), start + 1);
        qv::BoxedString again("kept-id@example.com");
        EXPECT_EQ(again, kept);
        EXPECT_NE(again.str().data(), kept.str().data());
        qv::BoxedString::ForgetRecent();
        qv::BoxedString::ForgetRecent();  // twice: nothing left to let go
        EXPECT_EQ(qv::BoxedString::LiveBoxes(), start + 2);
    }).join();
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), start);
    // A thread that never boxed has nothing to forget, nor to let go at its end.
    std::thread([] { qv::BoxedString::ForgetRecent(); }).join();
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), start);
}

TEST(CompactString, TextsInternedAsAThreadEndsNeedNoTable) {
    // A thread-local made before the thread's first intern goes after the
    // thread's table of recent texts: what its destructor interns is found
    // or made without it. (It is made after the thread's first box, so that
    // the boxes it makes go before the thread's box block is given up.)
    struct AtEnd {
        std::string* out = nullptr;
        ~AtEnd() {
            qv::InternedString late("interned-as-the-thread-ends");
            qv::InternedString again("interned-as-the-thread-ends");
            qv::BoxedString box("boxed-as-the-thread-ends");
            if (out) *out = std::string(late.str()) + "|" + std::string(again.str()) + "|" + std::string(box.str());
        }
    };
    std::string seen;
    const size_t boxes = qv::BoxedString::LiveBoxes();
    std::thread([&] {
        qv::BoxedString box("boxed-before-the-end");
        static thread_local AtEnd atEnd;
        atEnd.out = &seen;
        qv::InternedString early("interned-before-the-end");
    }).join();
    EXPECT_EQ(seen, "interned-as-the-thread-ends|interned-as-the-thread-ends|boxed-as-the-thread-ends");
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxes);
}

}  // namespace compact_string_test
}  // namespace
