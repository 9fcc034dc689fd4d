// The ordered reading of a load's files on worker threads, big files in
// ranges: what it keeps to when a file changes after the load listed it,
// when a step of the merge throws, and at the limits of its pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/WorkerPool.h"
#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "app/MessageExport.h"
#include "app/ParserDispatch.h"
#include "app/RangeReads.h"
#include "model/MessageList.h"
#include "parsers/LineStream.h"
#include "parsers/LoadContext.h"
#include "../support/Sanitized.h"

namespace {
namespace range_reads_test {

using qv::LoadContext;

using namespace qvtest;
namespace fs = std::filesystem;

using qv::FileRef;

namespace {

std::string FixtureText(const std::string& rel) {
    std::ifstream in(fs::path(QV_FIXTURE_DIR) / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every file is read forward (none is too small) and cut into ranges of
// about `rangeBytes`.
struct RangeSizes {
    explicit RangeSizes(uint64_t rangeBytes) { qv::app::SetStreaming({0, 4096, 4096, true, rangeBytes}); }
    ~RangeSizes() { qv::app::SetStreaming({}); }
};

// When a test changes a file: once the load listed it (before it is read or
// its ranges planned), or once its ranges are planned (before any is read).
enum class When { kListed, kPlanned };

// What a load's worker does with file i (see qv::app::ReadIntoContext): the file
// recognised (its size listed), then read, its ranges planned when `ranges`;
// `change` acts on it `when` asked.
qv::app::OrderedReadCalls Calls(const std::vector<fs::path>& files, bool ranges, When when,
                                const std::function<void()>& change, LoadContext& into) {
    qv::app::OrderedReadCalls calls;
    calls.read = [&files, ranges, when, change](size_t i) {
        qv::app::FileRead read;
        read.ctx = std::make_unique<LoadContext>();
        int64_t kind = 0;
        auto lines = qv::app::DetermineFileType(*read.ctx, files[i], kind);
        if (change && when == When::kListed) change();
        qv::app::ReadFile(*read.ctx, files[i], lines.get(), kind, ranges ? &read.ranges : nullptr);
        if (change && when == When::kPlanned) change();
        read.kind = kind;
        return read;
    };
    calls.starting = [](size_t) {};
    calls.merge = [&into](LoadContext& ctx) { into.AppendFrom(ctx); };
    calls.merged = [](size_t, std::optional<int64_t>, bool) {};
    return calls;
}

struct Read {
    std::string exports;  // the messages' list and details
    std::vector<std::string> problems;
    int64_t messages = 0;
};

// Reads `file` as a load does, by four workers, in ranges or forward;
// `change` acts on the file `when` asked.
Read ReadOne(const fs::path& file, bool ranges, When when, const std::function<void()>& change) {
    LoadContext into;
    const std::vector<fs::path> files = {file};
    qv::WorkerPool pool(4);
    qv::app::ReadInOrder(pool, files, Calls(files, ranges, when, change, into));
    Read r;
    r.messages = into.messages->GetNumMessages();
    r.exports = qv::app::SummaryExportText(qv::app::BuildMessageRows(*into.messages)) +
                qv::app::DetailExportText(*into.messages);
    for (const auto& p : into.fileProblems) r.problems.push_back(p.text);
    return r;
}

// Where a file may be cut or fail: at a line's start, one byte into it, and
// right before its line end; every `stride`-th line from the fourth on (the
// kind is told from the first lines).
std::vector<size_t> CutPlaces(const std::string& text, size_t stride) {
    std::vector<size_t> places;
    size_t line = 0;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        if (++line < 3 || line % stride != 0) continue;
        for (size_t p : {at, at + 1, at + 2})
            if (p < text.size()) places.push_back(p);
    }
    return places;
}

const char* const kFixtures[] = {"generated/sdl-generated.txt", "app/bench/cusp_sip.log", "sip_logs/proxy_trace.log",
                                 "gateway/rivozur.txt", "sip_logs/expressway.log"};

// Lines between the places a test cuts at: the SDL trace has hundreds. The
// sanitizer builds cut at every fifth of those places.
size_t StrideOf(const std::string& fixture) {
    const size_t stride = fixture.find("sdl") != std::string::npos ? 23 : 1;
    return qvtest::kSanitized ? stride * 5 : stride;
}

}  // namespace

// A file read in ranges is read up to the size it had when the load listed
// it, as a file read forward is: what is written to it meanwhile is not read
// (the ranges are planned over the listed size, the last one ends there), and
// a file that gets shorter gives what a forward reading of it gives, and is
// named once, in the same words, also when ranges after its new end were
// planned, and when it ends inside the line a range was cut before. SDL
// traces (their own range reader), SIP proxy, CUSP, Rivozur and expressway
// logs (fed forward range by range).
TEST(RangeReads, AFileIsReadUpToItsListedSize) {
    const RangeSizes sizes(1);  // a range per entry
    TempDir dir;
    for (const std::string fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const std::string text = FixtureText(fixture);
        ASSERT_GT(text.size(), 500u);
        const fs::path p = dir / "trace.txt";
        auto read = [&](bool ranges, When when, const std::function<void()>& change) {
            WriteFile(p, text);
            return ReadOne(p, ranges, when, change);
        };
        const uint64_t before = qv::app::RangeCountsSoFar().read;
        const Read as = read(true, When::kListed, {});
        EXPECT_GT(qv::app::RangeCountsSoFar().read - before, 2u);  // it went in ranges
        ASSERT_GT(as.messages, 1);
        EXPECT_TRUE(as.problems.empty());
        EXPECT_TRUE(read(false, When::kListed, {}).exports == as.exports);

        const auto grow = [&] { std::ofstream(p, std::ios::binary | std::ios::app) << text << text; };
        for (When when : {When::kListed, When::kPlanned}) {
            const Read grown = read(true, when, grow);
            EXPECT_TRUE(grown.exports == as.exports);
            EXPECT_TRUE(grown.problems.empty());
        }
        for (size_t size : CutPlaces(text, StrideOf(fixture))) {
            const auto cut = [&] { fs::resize_file(p, size); };
            const Read forward = read(false, When::kListed, cut);
            ASSERT_EQ(forward.problems.size(), 1u) << size;
            EXPECT_EQ(forward.problems[0].rfind("trace.txt: it got shorter while it was read (from " +
                                                    std::to_string(text.size()) + " to " + std::to_string(size) +
                                                    " bytes); the first ",
                                                0),
                      0u)
                << forward.problems[0];
            for (When when : {When::kListed, When::kPlanned}) {
                const Read ranged = read(true, when, cut);
                const std::string what = "cut to " + std::to_string(size) + " bytes once " +
                                         (when == When::kListed ? "listed" : "planned");
                EXPECT_TRUE(ranged.exports == forward.exports)
                    << what << ": " << ranged.messages << " messages, " << forward.messages << " read forward";
                EXPECT_EQ(ranged.problems, forward.problems) << what;
            }
        }
    }
}

// A file emptied and written again (longer) while it is read in ranges is
// named once, in the words a forward reading uses, and read on to its listed
// size: the note ends no range's reading, so every range is merged.
TEST(RangeReads, AFileWrittenAgainIsNamedAndReadToItsEnd) {
    const RangeSizes sizes(1);
    TempDir dir;
    for (const std::string fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const std::string text = FixtureText(fixture);
        // Its first digit changed: the same entries, in the same places.
        std::string again = text;
        const size_t digit = again.find_first_of("0123456789");
        ASSERT_LT(digit, 1000u);
        again[digit] = again[digit] == '1' ? '2' : '1';
        const fs::path p = dir / "trace.txt";
        const auto rewrite = [&] { WriteFile(p, again + again); };
        WriteFile(p, text);
        const Read forward = ReadOne(p, false, When::kListed, rewrite);
        ASSERT_GT(forward.messages, 1);
        ASSERT_EQ(forward.problems, std::vector<std::string>{"trace.txt: " + qv::ChangedWhileReadText()});
        for (When when : {When::kListed, When::kPlanned}) {
            WriteFile(p, text);
            const Read ranged = ReadOne(p, true, when, rewrite);
            EXPECT_TRUE(ranged.exports == forward.exports) << ranged.messages << " messages, " << forward.messages;
            EXPECT_EQ(ranged.problems, forward.problems);
        }
    }
}

// A read that fails inside a range ends the file there, as it ends a forward
// reading: the lines before the failure (the one it cuts short included) are
// read, the ranges after it are not merged, and the file is named once, with
// the place of the failure in the whole file.
TEST(RangeReads, AReadThatFailsEndsTheFileThere) {
    const RangeSizes sizes(1);
    struct NoFault {
        ~NoFault() { qv::SetReadFaultForTesting(0, 0); }
    } noFault;
    TempDir dir;
    for (const std::string fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const std::string text = FixtureText(fixture);
        const fs::path p = WriteFile(dir / "trace.txt", text);
        const int64_t all = ReadOne(p, true, When::kListed, {}).messages;
        for (size_t at : CutPlaces(text, StrideOf(fixture))) {
            qv::SetReadFaultForTesting(at, EIO);
            const Read forward = ReadOne(p, false, When::kListed, {});
            const uint64_t before = qv::app::RangeCountsSoFar().read;
            const Read ranged = ReadOne(p, true, When::kListed, {});
            qv::SetReadFaultForTesting(0, 0);
            const std::string what = "failing at byte " + std::to_string(at);
            EXPECT_GT(qv::app::RangeCountsSoFar().read - before, 1u) << what;
            ASSERT_EQ(forward.problems.size(), 1u) << what;
            EXPECT_EQ(forward.problems[0].rfind("trace.txt: reading it failed at byte " + std::to_string(at) +
                                                    " (Input/output error); the first " + std::to_string(at) +
                                                    " bytes of its text (up to line ",
                                                0),
                      0u)
                << forward.problems[0];
            EXPECT_LE(forward.messages, all) << what;
            EXPECT_TRUE(ranged.exports == forward.exports)
                << what << ": " << ranged.messages << " messages, " << forward.messages << " read forward";
            EXPECT_EQ(ranged.problems, forward.problems) << what;
        }
    }
}

// A step of the merge that throws (here the progress before the second file,
// out of memory) ends the ordered reading with that exception: the workers,
// some of them waiting for ranges they may not read yet, are stopped and
// joined first, so that the load neither hangs nor ends the program.
TEST(ReadInOrder, AStepThatThrowsStopsAndJoinsTheWorkers) {
    const RangeSizes sizes(1000);
    TempDir dir;
    const std::string text = FixtureText("generated/sdl-generated.txt");
    ASSERT_GT(text.size(), 20000u);
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) files.push_back(WriteFile(dir / ("sdl" + std::to_string(i) + ".txt"), text));
    struct NoHook {
        ~NoHook() { qv::app::SetRangeStepHookForTesting({}); }
    } noHook;
    struct Case {
        const char* name;
        std::function<void(size_t)> starting;
        qv::app::RangeStepHook hook;
        size_t failing;  // the file whose step fails
        bool exact;      // every file before it is merged (a failing worker may come first)
    };
    const std::vector<Case> cases = {
        {"the progress before file 1", [](size_t i) { if (i == 1) throw std::bad_alloc(); }, {}, 1, true},
        {"merging range 3 of file 0", {},
         [](bool merging, size_t file, size_t range) { if (merging && file == 0 && range == 3) throw std::bad_alloc(); },
         0, true},
        {"a worker reading range 2 of file 2", {},
         [](bool merging, size_t file, size_t range) { if (!merging && file == 2 && range == 2) throw std::bad_alloc(); },
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadContext into;
        qv::app::OrderedReadCalls calls = Calls(files, true, When::kListed, {}, into);
        std::vector<size_t> merged;
        if (c.starting) calls.starting = c.starting;
        calls.merged = [&](size_t i, std::optional<int64_t>, bool) { merged.push_back(i); };
        qv::app::SetRangeStepHookForTesting(c.hook);
        const uint64_t before = qv::app::RangeCountsSoFar().read;
        auto done = std::async(std::launch::async, [&] {
            qv::WorkerPool pool(4);
            EXPECT_THROW(qv::app::ReadInOrder(pool, files, calls), std::bad_alloc);
        });
        if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            ADD_FAILURE() << "the ordered reading did not end";
            std::_Exit(1);  // its workers wait for ever: nothing else would end the test
        }
        done.get();
        qv::app::SetRangeStepHookForTesting({});
        // Files merged in order, none from the failing one on.
        EXPECT_LE(merged.size(), c.failing);
        for (size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i], i);
        if (!c.exact) continue;
        EXPECT_EQ(merged.size(), c.failing);
        EXPECT_GT(into.messages->GetNumMessages(), 1);
        EXPECT_GT(qv::app::RangeCountsSoFar().read - before, 2u);  // the first file went in ranges
    }
}

// The same in a load: the load ends, keeps what was merged before the
// failure, and its end names the step that failed; the next load reads all.
TEST(ReadInOrder, ALoadWhoseReadingFailsEndsAndSaysSo) {
    const RangeSizes sizes(1000);
    struct NoHook {
        ~NoHook() { qv::app::SetRangeStepHookForTesting({}); }
    } noHook;
    TempDir dir;
    const std::string text = FixtureText("generated/sdl-generated.txt");
    const std::vector<FileRef> files = {WriteFile(dir / "a.txt", text), WriteFile(dir / "b.txt", text)};
    for (bool merging : {true, false}) {
        SCOPED_TRACE(merging ? "the merge fails" : "a worker fails");
        Fixture fx;
        fx.app.SetLoadWorkers(4);
        qv::app::SetRangeStepHookForTesting([merging](bool m, size_t file, size_t range) {
            if (m == merging && file == 1 && range == 2) throw std::bad_alloc();
        });
        auto done = std::async(std::launch::async, [&] { fx.app.ParseFiles(files, true); });
        if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            ADD_FAILURE() << "the load did not end";
            std::_Exit(1);
        }
        done.get();
        qv::app::SetRangeStepHookForTesting({});
        ASSERT_TRUE(fx.app.Working().msgList);
        const int64_t some = fx.app.Working().msgList->GetNumMessages();
        ASSERT_EQ(fx.ui->messages.size(), 1u);
        EXPECT_NE(fx.ui->messages[0].find("Some steps of the load failed (Reading files)"), std::string::npos)
            << fx.ui->messages[0];
        EXPECT_TRUE(fx.HasRow("Reading files failed: std::bad_alloc"));

        fx.ui->messages.clear();
        fx.app.ParseFiles(files, true);
        EXPECT_TRUE(fx.ui->messages.empty());
        const int64_t all = fx.app.Working().msgList->GetNumMessages();
        EXPECT_GT(all, some);
        // The merge failed inside the second file: the first was merged whole.
        if (merging) {
            EXPECT_GT(some * 2, all);
        }
    }
}

namespace {

// Runs `body` on a thread of its own: a reading that never ends fails the
// test and ends the program, since its workers would wait for ever.
void EndsInTime(const std::function<void()>& body) {
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "the ordered reading did not end";
        std::_Exit(1);
    }
    done.get();
}

}  // namespace

// The pump at its limits: no file, one, and around the files a worker reads
// ahead of the merge and the files merged between two pumps (two, eight and
// thirty-two a worker), on the pool of no thread and pools of one and four,
// with a merge faster or slower than the reading. The merge hands light
// jobs to lanes of the same pool, as a load's merge does. Whatever the
// timing, every file is read once and merged once, in order, every lane job
// runs once, in order, and no file is read 32 files a worker or more past
// the files merged (their contexts would wait for the merge).
TEST(ReadInOrder, EveryFileIsReadOnceAndMergedInOrderAtThePumpsLimits) {
    for (unsigned workers : {0u, 1u, 4u}) {
        const size_t w = std::max(workers, 1u);
        for (size_t files : {size_t(0), size_t(1), 2 * w - 1, 2 * w, 2 * w + 1, 8 * w, 32 * w - 1, 32 * w, 32 * w + 1,
                             64 * w + 1}) {
            for (bool slowMerge : {false, true}) {
                SCOPED_TRACE(std::to_string(files) + " files, " + std::to_string(workers) + " worker(s), merge " +
                             (slowMerge ? "slower" : "faster"));
                const std::vector<FileRef> names(files, FileRef("f"));
                std::vector<std::atomic<int>> reads(files);
                std::vector<size_t> merged, contexts, joined;
                std::atomic<size_t> mergedCount{0}, mostAhead{0};
                EndsInTime([&] {
                    std::unique_ptr<qv::WorkerPool> own = workers ? std::make_unique<qv::WorkerPool>(workers) : nullptr;
                    qv::WorkerPool& pool = own ? *own : qv::WorkerPool::Here();
                    qv::SerialLanes lanes(pool, 2);
                    qv::app::OrderedReadCalls calls;
                    calls.read = [&](size_t i) {
                        reads[i].fetch_add(1);
                        const size_t ahead = i - std::min(i, mergedCount.load());
                        for (size_t m = mostAhead.load(); ahead > m && !mostAhead.compare_exchange_weak(m, ahead);) {
                        }
                        // A few microseconds, more for some files: the workers end out of order.
                        std::this_thread::sleep_for(std::chrono::microseconds(i % 7 == 3 ? 300 : 5));
                        qv::app::FileRead read;
                        read.ctx = std::make_unique<LoadContext>();
                        read.ctx->listedBytes = i;  // which file the context is
                        read.kind = 0;
                        return read;
                    };
                    calls.starting = [](size_t) {};
                    calls.merge = [&](LoadContext& ctx) {
                        contexts.push_back(size_t(ctx.listedBytes));
                        lanes.Post(0, [&joined, i = size_t(ctx.listedBytes)] { joined.push_back(i); }, true);
                        if (slowMerge) std::this_thread::sleep_for(std::chrono::microseconds(100));
                    };
                    calls.done = [&](std::unique_ptr<LoadContext> ctx) {
                        std::shared_ptr<LoadContext> held(std::move(ctx));
                        lanes.Post(1, [held] {}, true);
                    };
                    calls.merged = [&](size_t i, std::optional<int64_t>, bool) {
                        merged.push_back(i);
                        mergedCount.fetch_add(1);
                    };
                    qv::app::ReadInOrder(pool, names, calls);
                    EXPECT_TRUE(lanes.Finish().empty());
                });
                std::vector<size_t> inOrder(files);
                for (size_t i = 0; i < files; ++i) {
                    inOrder[i] = i;
                    EXPECT_EQ(reads[i].load(), 1) << "file " << i;
                }
                EXPECT_EQ(merged, inOrder);
                EXPECT_EQ(contexts, inOrder);
                EXPECT_EQ(joined, inOrder);
                EXPECT_LT(mostAhead.load(), 32 * w);
            }
        }
    }
}

// Big files read in ranges on the pool of no thread and on pools of one
// and four: each range is read ahead of the merge, as far as the merge lets
// it, and the files give what reading them forward gives.
TEST(ReadInOrder, RangesOnAPoolOfOneOrFourGiveTheForwardReading) {
    const RangeSizes sizes(1);
    TempDir dir;
    const std::string text = FixtureText("generated/sdl-generated.txt");
    std::vector<fs::path> files;
    for (int i = 0; i < 3; ++i) files.push_back(WriteFile(dir / ("sdl" + std::to_string(i) + ".txt"), text));
    auto read = [&](unsigned workers, bool ranges) {
        LoadContext into;
        std::vector<size_t> merged;
        qv::app::OrderedReadCalls calls = Calls(files, ranges, When::kListed, {}, into);
        calls.merged = [&](size_t i, std::optional<int64_t>, bool) { merged.push_back(i); };
        EndsInTime([&] {
            std::unique_ptr<qv::WorkerPool> own = workers ? std::make_unique<qv::WorkerPool>(workers) : nullptr;
            qv::app::ReadInOrder(own ? *own : qv::WorkerPool::Here(), files, calls);
        });
        EXPECT_EQ(merged, (std::vector<size_t>{0, 1, 2}));
        return qv::app::SummaryExportText(qv::app::BuildMessageRows(*into.messages)) +
               qv::app::DetailExportText(*into.messages);
    };
    const std::string forward = read(4, false);
    ASSERT_FALSE(forward.empty());
    for (unsigned workers : {0u, 1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " worker(s)");
        const uint64_t before = qv::app::RangeCountsSoFar().read;
        EXPECT_TRUE(read(workers, true) == forward);
        EXPECT_GT(qv::app::RangeCountsSoFar().read - before, 3u * 8);  // many ranges a file
    }
}

}  // namespace range_reads_test
}  // namespace
