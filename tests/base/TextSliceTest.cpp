#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/TaskScope.h"
#include "base/TextSlice.h"
#include "base/WorkerPool.h"

namespace {
namespace text_slice_test {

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

namespace {

using qv::TextPackingScope;

// Texts of many sizes, some of them just short of a frame, so that texts
// meet the frame ends at every kind of place.
std::string NumberedText(size_t i) {
    static const size_t kSizes[] = {1, 17, 300, 1499, 4096, 40000, 65535 - 24, 65535};
    std::string s = "text " + std::to_string(i) + " ";
    s.resize(kSizes[i % std::size(kSizes)], char('a' + i % 26));
    return s;
}

TEST(TextSlicePacking, TextsReadBackAfterTheScopeOnAnyThread) {
    if (!TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    const size_t blocksBefore = TextSlice::LiveBlocks();
    const size_t bytesBefore = TextSlice::LiveBlockBytes();
    std::vector<TextSlice> kept;
    size_t plainBytes = 0;
    std::thread([&] {
        TextPackingScope pack;
        {
            TextPackingScope inner;  // nested scopes: only the outermost one finishes
            for (size_t i = 0; i < 500; ++i) {
                kept.emplace_back(NumberedText(i));
                plainBytes += kept.back().size();
            }
        }
        EXPECT_EQ(kept[499], NumberedText(499));  // read back inside the scope, packed or not
        EXPECT_EQ(kept[0], NumberedText(0));
    }).join();
    EXPECT_GT(plainBytes, size_t(8) << 20);
    EXPECT_LT(TextSlice::LiveBlockBytes() - bytesBefore, plainBytes / 4);  // repetitive texts pack well
    auto check = [&] {
        for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], NumberedText(i)) << i;
        for (size_t i = kept.size(); i-- > 0;) ASSERT_EQ(kept[i].str(), NumberedText(i)) << i;
    };
    check();
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) readers.emplace_back(check);
    for (auto& r : readers) r.join();
    std::thread([&] { kept.clear(); }).join();
    EXPECT_EQ(TextSlice::LiveBlocks(), blocksBefore);
    EXPECT_EQ(TextSlice::LiveBlockBytes(), bytesBefore);
}

TEST(TextSlicePacking, ViewsOfPackedTextsLastForTheThreadsFrames) {
    if (!TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    // One text per frame: each read below unpacks a frame of its own.
    std::vector<TextSlice> kept;
    std::thread([&] {
        TextPackingScope pack;
        for (size_t i = 0; i < 3 * TextSlice::ViewFrames(); ++i)
            kept.emplace_back(std::string(40000, char('A' + i % 26)) + std::to_string(i));
    }).join();
    std::vector<std::string_view> views;
    for (size_t i = 0; i < TextSlice::ViewFrames(); ++i) views.push_back(kept[i]);
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i], std::string(40000, char('A' + i % 26)) + std::to_string(i));
    // A comparison of two packed texts reads both at once.
    EXPECT_FALSE(kept[5] == kept[6]);
    EXPECT_TRUE(kept[70] == kept[70].str());
}

TEST(TextSlicePacking, WriterThreadViewsStayValidAcrossTheNextBlocks) {
    if (!TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    std::thread([] {
        TextPackingScope pack;
        std::vector<TextSlice> filler;
        TextSlice c("0123456789");
        for (int round = 0; round < 40; ++round) {
            // Fill up to the block's end, then assign from the slice's own bytes:
            // the copy lands in a new block while the old one is still read.
            const std::string_view before = c;
            for (int i = 0; i < 30; ++i) filler.emplace_back(std::string(30000 + round, 'f'));
            EXPECT_EQ(before, "0123456789");
            c = std::string_view(c).substr(0, 10);
            EXPECT_EQ(c, "0123456789");
            filler.erase(filler.begin(), filler.begin() + 25);  // some blocks lose every text
        }
    }).join();
}

TEST(TextSlicePacking, ReleasedViewsKeepTheFramesReadLast) {
    if (!TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    auto text = [](size_t i) { return std::string(40000, char('a' + i % 26)) + std::to_string(i); };
    std::vector<TextSlice> kept;
    std::thread([&] {
        TextPackingScope pack;
        for (size_t i = 0; i < 2 * TextSlice::ViewFrames(); ++i) kept.emplace_back(text(i));
    }).join();
    std::thread([&] {
        // One frame per text: a full set is unpacked, then all but the last four go.
        std::vector<std::string_view> views;
        for (size_t i = 0; i < kept.size(); ++i) views.push_back(kept[i]);
        EXPECT_EQ(TextSlice::HeldViewFrames(), TextSlice::ViewFrames());
        TextSlice::ReleaseViews(4);
        EXPECT_EQ(TextSlice::HeldViewFrames(), 4u);
        for (size_t i = kept.size() - 4; i < kept.size(); ++i) EXPECT_EQ(views[i], text(i)) << i;
        TextSlice::ReleaseViews();
        EXPECT_EQ(TextSlice::HeldViewFrames(), 0u);
        // Read again, each text is unpacked anew.
        for (size_t i = 0; i < kept.size(); i += 7) EXPECT_EQ(kept[i], text(i)) << i;
        EXPECT_EQ(kept.front(), text(0));
    }).join();
}

TEST(TextSlicePacking, AWriterKeepsLittleOfItsTextsPlain) {
    if (!TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    // Every thread of a large load writes at once: what each keeps plain
    // while it writes is paid as many times over at the load's peak.
    std::thread([] {
        const size_t before = TextSlice::LiveBlockBytes();
        TextPackingScope pack;
        std::vector<TextSlice> made;
        for (size_t i = 0; i < 8000; ++i) made.emplace_back(std::string(1000, char('a' + i % 3)));
        EXPECT_LT(TextSlice::LiveBlockBytes() - before, size_t(2) << 20);
    }).join();
}

TEST(TextSlicePacking, OnlyTheWrittenBytesArePacked) {
    if (!TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    // Texts of 40,000 bytes: one a 64 KiB frame (the rest of a frame is
    // zeroed, a text never crossing into the next), four a 256 KiB block.
    // Each block is left with its last 25,536 bytes unwritten, which are
    // stale heap or, in a buffer used again, an earlier block's texts.
    constexpr size_t kText = 40000, kFrame = size_t(64) << 10, kBlocks = 10;
    constexpr size_t kWrittenPerBlock = 3 * kFrame + kText;
    auto text = [](size_t i) { return std::string(kText - 8, char('a' + i % 26)) + std::to_string(10000000 + i); };
    std::vector<TextSlice> kept;
    const uint64_t before = TextSlice::PackedInputBytes();
    std::thread([&] {
        TextPackingScope pack;
        for (size_t i = 0; i < 4 * kBlocks; ++i) kept.emplace_back(text(i));
    }).join();
    EXPECT_EQ(TextSlice::PackedInputBytes() - before, kBlocks * kWrittenPerBlock);
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], text(i)) << i;
}

TEST(TextSlicePacking, NothingIsPackedOutsideAScope) {
    TextSlice a(std::string(500, 'p'));
    TextSlice b = a;
    const char* at = a.data();
    for (int i = 0; i < 5000; ++i) TextSlice dropped{std::string(1000, 'q')};
    EXPECT_EQ(a.data(), at);  // still the block's own bytes
    EXPECT_EQ(b.data(), at);
}

}  // namespace

// A worker keeps its plain buffers for its next texts and gives their pages
// back while it waits: texts made before, while and after it waited read
// back exactly, however many scopes and waits come in between.
TEST(TextSlicePacking, AWorkerThatWaitedMakesItsNextTextsExactly) {
    if (!TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    qv::WorkerPool pool(1);
    std::vector<TextSlice> kept;
    size_t made = 0;
    for (int round = 0; round < 4; ++round) {
        qv::TaskGroup group(pool);
        group.Post(qv::TaskSettings::Shared(), [&] {
            TextPackingScope pack;
            for (size_t i = 0; i < 300; ++i) kept.emplace_back(NumberedText(made++));
        });
        group.Wait();
        // Between rounds the worker finds nothing to do and waits; asked
        // again inside a scope, it keeps what it writes into.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        qv::TaskGroup inside(pool);
        inside.Post(qv::TaskSettings::Shared(), [&] {
            TextPackingScope pack;
            kept.emplace_back(NumberedText(made++));
            TextSlice::HandBackIdleBuffers();
            kept.emplace_back(NumberedText(made++));
        });
        inside.Wait();
    }
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], NumberedText(i)) << i;
}

}  // namespace text_slice_test
}  // namespace
