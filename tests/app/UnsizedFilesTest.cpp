// Files whose size says nothing of what they hold: /proc files (size 0),
// /sys attributes (size 4096, a few bytes), and a trace on such a file
// system. Each is read for what it gives, and only while that looks like a
// trace of a kind that is read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "app/ParserDispatch.h"
#include "app/UnsizedReads.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "parsers/LoadContext.h"
#include "parsers/PseudoFiles.h"
#include "../support/KernelFiles.h"

namespace {
namespace unsized_files_test {

using namespace qvtest;
using qv::arrayIterator;
using qv::FileRef;
using qv::LoadContext;
using qv::ReaderCall;

const std::string kHead = "Some files were not read, or not read to the end:\n\n";

// Kind 8 ("Request received at"): one message per non-empty line.
void MessagePerLine(LoadContext& ctx, arrayIterator* lines, const FileRef&, const ReaderCall&) {
    while (lines && !lines->eof()) {
        auto line = lines->ReadLine();
        if (line.empty()) continue;
        auto m = qv::MakeMessage<qv::Message>(std::string(line));
        m->msgType = qv::kMsgTypeSip;
        ctx.AddMessage(m, nullptr);
    }
}

// A trace of kind 8 of `lines` messages.
std::string Trace(int lines) {
    std::string text = "Request received at 1\n";
    for (int i = 2; i <= lines; ++i) text += "INVITE sip:" + std::to_string(i) + "@example.com SIP/2.0\n";
    return text;
}

struct Readers {
    explicit Readers(qv::ReaderFn reader = MessagePerLine) { qv::app::SetReaderOverrideForTesting(8, reader); }
    ~Readers() {
        qv::app::SetReaderOverrideForTesting(8, nullptr);
        qv::app::SetStreaming({});
        qv::SetPseudoFileSystemForTesting({});
    }
};

// What such a file gives, read through reads that stand in for the
// kernel's: its first bytes, and more only when they show a kind that is
// read; a read that would wait ends what it holds, one that fails keeps what
// came before.
TEST(UnsizedFiles, TheFirstBytesDecideWhetherTheRestIsRead) {
    qv::app::StreamingSizes sizes;
    sizes.unsizedLookBytes = 4096;
    sizes.unsizedAtOnceBytes = 16384;
    sizes.unsizedBytes = 65536;
    const std::string known = Trace(5000);  // about 180 KB
    struct Case {
        const char* name;
        std::string gives;  // over and over, without end, unless `then`
        int then;           // 0: gives it again; else: the errno of every read after it once
        size_t read;        // the text read
        bool more;
        int readErrno;
    };
    const std::vector<Case> cases = {
        {"binary, without end", std::string(8, '\0'), 0, 4096, false, 0},
        {"text of no kind, without end", "Name:\tquorvane\n", 0, 4096, false, 0},
        {"a trace, without end", known, 0, 65536, true, 0},
        {"a trace, then a read that would wait", known.substr(0, 30000), EAGAIN, 30000, false, 0},
        {"a trace, then a read that fails", known.substr(0, 30000), EIO, 30000, false, EIO},
        {"text of no kind, then a read that would wait", "Name:\tquorvane\n", EAGAIN, 15, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t at = 0;
        bool once = false;
        auto read = [&](char* p, size_t n) -> ssize_t {
            if (c.then && once) {
                errno = c.then;
                return -1;
            }
            const size_t k = std::min(n, c.gives.size() - at);
            std::memcpy(p, c.gives.data() + at, k);
            at += k;
            if (at == c.gives.size()) at = 0, once = true;
            return ssize_t(k);
        };
        const qv::app::UnsizedText got = qv::app::ReadUnsized(read, false, sizes);
        EXPECT_EQ(got.text.size(), c.read);
        EXPECT_EQ(got.more, c.more);
        EXPECT_EQ(got.readErrno, c.readErrno);
    }
    EXPECT_EQ(qv::app::UnsizedHeldSoFar().now, 0u);
}

// Sixteen links to /proc/self/pagemap (its size reads 0; it gives 8 bytes
// for every page of the address space, gigabytes) on eight workers: the file
// they lead to is read once, no further than its first bytes, which are no
// text, and the load ends with the trace beside them. Named by hand, it is no
// trace, named twice.
TEST(UnsizedFiles, PagemapLinksAreReadNoFurtherThanTheirFirstBytes) {
    if (!PagemapReadable()) GTEST_SKIP() << "/proc/self/pagemap cannot be read here";
    if (BytesReadByProcess() < 0) GTEST_SKIP() << "the kernel does not count the bytes read (/proc/self/io)";
    Readers readers;
    TempDir dir;
    std::vector<FileRef> links;
    for (int i = 10; i < 26; ++i) {
        links.push_back(dir / ("pagemap-" + std::to_string(i)));
        ASSERT_EQ(::symlink("/proc/self/pagemap", links.back().c_str()), 0);
    }
    WriteFile(dir / "good.log", Trace(3));
    const int64_t most = 16 * (int64_t(64) << 10) + (int64_t(4) << 20);  // their first bytes, and slack
    {
        Fixture fx;
        fx.app.SetLoadWorkers(8);
        const int64_t before = BytesReadByProcess();
        qv::app::FolderReadOptions all;
        all.readFiles = "All Files";
        ASSERT_TRUE(fx.app.OpenFolder(all, dir.path()));
        EXPECT_LT(BytesReadByProcess() - before, most);
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 3);
        // The walk's links are one file, read once; what a walk finds again
        // is told in the debug log, not in a box.
        EXPECT_EQ(fx.ui->messages, std::vector<std::string>{});
        EXPECT_TRUE(fx.HasRow("pagemap-10: it was found 16 times (also as pagemap-11, pagemap-12, pagemap-13 and 12 "
                              "more): it is read once"));
    }
    Fixture fx;
    fx.app.SetLoadWorkers(8);
    const int64_t before = BytesReadByProcess();
    ASSERT_TRUE(fx.app.ParseFiles({links[0], links[1], dir / "good.log"}, true));
    EXPECT_LT(BytesReadByProcess() - before, most);
    EXPECT_EQ(fx.ui->messages, std::vector<std::string>{kHead +
                                                        "pagemap-10: it is not a trace that Quorvane reads\n"
                                                        "pagemap-10: it was named twice (also as pagemap-11): it is "
                                                        "read once"});
}

// A /sys attribute says 4096 bytes and gives a few: it is read for what it
// gives and named for what it is, not as a file that got shorter.
TEST(UnsizedFiles, ASysAttributeIsNotAFileThatGotShorter) {
    const std::string attribute = ShortSysAttribute();
    if (attribute.empty()) GTEST_SKIP() << "no /sys attribute to read here";
    Readers readers;
    TempDir dir;
    const FileRef good = WriteFile(dir / "good.log", Trace(3));
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({attribute, good}, true));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 3);
    EXPECT_EQ(fx.ui->messages, std::vector<std::string>{kHead + FileRef(attribute).filename().string() +
                                                        ": it is not a trace that Quorvane reads"});
}

// A trace on a file system whose sizes say nothing (a temporary folder's,
// taken for one) is read whole, past its first bytes, up to the most such a
// file is read; past that it is named with how much was read.
TEST(UnsizedFiles, ATraceWhoseSizeSaysNothingIsReadToItsEnd) {
    Readers readers;
    TempDir dir;
    const FileRef trace = WriteFile(dir / "trace.log", Trace(2000));  // about 80 KB
    const uint64_t size = std::filesystem::file_size(trace);
    qv::SetPseudoFileSystemForTesting(dir.path());
    qv::app::StreamingSizes small;
    small.unsizedLookBytes = 4096;
    small.unsizedAtOnceBytes = 16384;
    struct Case {
        const char* name;
        uint64_t most;          // unsizedBytes
        int64_t messages;
        std::vector<std::string> says;
    };
    const std::string cut = std::to_string(size / 2);
    const std::vector<Case> cases = {
        {"read whole", size + 1, 2000, {}},
        {"longer than the most read", size / 2, 0,
         {kHead + "trace.log: it holds more than " + cut + " bytes: only its first " + cut + " bytes were read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        small.unsizedBytes = c.most;
        qv::app::SetStreaming(small);
        Fixture fx;
        fx.app.SetLoadWorkers(4);
        ASSERT_TRUE(fx.app.ParseFiles({trace}, true));
        const int64_t messages = fx.app.Working().msgList->GetNumMessages();
        if (c.messages) EXPECT_EQ(messages, c.messages);
        else EXPECT_TRUE(messages > 900 && messages < 1100) << messages;
        EXPECT_EQ(fx.ui->messages, c.says);
    }
}

// Readers of kind 8 that came, those inside at once, and the most there were.
std::mutex inside;
std::condition_variable changed;
int readersCame = 0;
int readersIn = 0;
int mostIn = 0;

// The first stays a while for another reader to come in beside it.
void MessagePerLineSlowly(LoadContext& ctx, arrayIterator* lines, const FileRef& file, const ReaderCall& call) {
    {
        std::unique_lock<std::mutex> lock(inside);
        ++readersCame;
        mostIn = std::max(mostIn, ++readersIn);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(1), [] { return readersCame > 1; });
    }
    MessagePerLine(ctx, lines, file, call);
    std::lock_guard<std::mutex> lock(inside);
    --readersIn;
}

// Such traces on several workers: each reads the first bytes of its own,
// but past what each may hold only one is read on (and held, while its
// reader reads it) at a time, so the memory they take together is bounded
// whatever the workers.
TEST(UnsizedFiles, OnlyOneIsReadOnPastWhatEachMayHold) {
    Readers readers(MessagePerLineSlowly);
    TempDir dir;
    const std::vector<FileRef> traces = {WriteFile(dir / "a.log", Trace(2000)), WriteFile(dir / "b.log", Trace(2000))};
    const uint64_t size = std::filesystem::file_size(traces[0]);
    qv::SetPseudoFileSystemForTesting(dir.path());
    qv::app::StreamingSizes small;
    small.unsizedLookBytes = 4096;
    small.unsizedAtOnceBytes = 16384;
    qv::app::SetStreaming(small);
    qv::app::ResetMostUnsizedHeld();
    Fixture fx;
    fx.app.SetLoadWorkers(4);
    ASSERT_TRUE(fx.app.ParseFiles(traces, true));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 4000);
    EXPECT_EQ(mostIn, 1);
    EXPECT_LE(qv::app::UnsizedHeldSoFar().most, size + small.unsizedAtOnceBytes);
    EXPECT_EQ(qv::app::UnsizedHeldSoFar().now, 0u);
}

}  // namespace unsized_files_test
}  // namespace
