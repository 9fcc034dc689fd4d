// Files whose size says nothing of what they hold: /proc files (size 0),
// /sys attributes (size 4096, a few bytes), and a trace on such a file
// system. Each is read for what it gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "app/ParserDispatch.h"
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
// taken for one) is read whole, up to the most such a file is read; past
// that it is named with how much was read.
TEST(UnsizedFiles, ATraceWhoseSizeSaysNothingIsReadToItsEnd) {
    Readers readers;
    TempDir dir;
    const FileRef trace = WriteFile(dir / "trace.log", Trace(2000));  // about 80 KB
    const uint64_t size = std::filesystem::file_size(trace);
    qv::SetPseudoFileSystemForTesting(dir.path());
    qv::app::StreamingSizes small;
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

}  // namespace unsized_files_test
}  // namespace
