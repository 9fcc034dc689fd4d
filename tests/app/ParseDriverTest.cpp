#include <gtest/gtest.h>

#include <future>

#include "AppTestSupport.h"
#include "../support/ReleaserGate.h"
#include "app/FileKinds.h"
#include "app/ParserDispatch.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/SipIdentifierMaps.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "model/MessageBlocks.h"

namespace {
namespace parse_driver_test {

using qv::LoadContext;
using qv::ReaderCall;
using qv::ReaderFn;

using namespace qvtest;
using qv::app::SetReaderOverrideForTesting;
using qv::app::App;
using qv::app::FolderReadOptions;
using qv::app::TheApp;
using qv::FileRef;
using qv::arrayIterator;
using qv::cdr::CdrDataStruct;
using qv::SkinnyMessage;
using qv::Message;
using qv::MessageList;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;
using qv::messagesToRead;

namespace {

// Every reader installed here records what it was called with.
struct Call {
    int64_t code;
    std::string file;
    std::string firstLine;
    std::string phone;
    bool littleEndian;
    bool hadLines;
};
std::vector<Call>& Calls() {
    static std::vector<Call> c;
    return c;
}

void Record(int64_t code, LoadContext&, arrayIterator* lines, const FileRef& f, const ReaderCall& c) {
    std::string first;
    if (lines && !lines->eof()) first = std::string(lines->ReadLine());
    Calls().push_back({code, qv::FileName(f), first, c.phoneAddress, c.littleEndian, lines != nullptr});
}

// Messages made by MessagePerLine since the readers were installed.
int64_t g_made = 0;

// A reader that turns each line into one message and counts the lines.
void MessagePerLine(LoadContext& ctx, arrayIterator* lines, const FileRef& f, const ReaderCall&) {
    Record(8, ctx, nullptr, f, {});
    while (lines && !lines->eof()) {
        auto line = lines->ReadLine();
        ++ctx.linesProcessed;
        if (line.empty()) continue;
        auto m = qv::MakeMessage<Message>(std::string(line));
        m->msgType = kMsgTypeSip;
        m->epochMsecTimestamp = 1000 - g_made;
        m->SetNewGmtOffset(0);
        m->ipAddress = "10.0.0." + std::to_string(++g_made);
        ctx.AddMessage(m, nullptr);
    }
    if (f.filename().string().find("boom") != std::string::npos) throw std::runtime_error("reader failed");
}

void Throwing(LoadContext&, arrayIterator*, const FileRef&, const ReaderCall&) { throw std::runtime_error("bad input"); }

void Reentrant(LoadContext&, arrayIterator*, const FileRef& f, const ReaderCall&) {
    EXPECT_FALSE(TheApp().ParseFiles({f}, true));
    EXPECT_FALSE(TheApp().OpenFolder(FolderReadOptions{}, f.parent_path()));
}

// Kind 22: records the file; kinds 12 and 21: record too.
void Rec12(LoadContext& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { Record(12, a, l, f, c); }
void Rec21(LoadContext& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { Record(21, a, l, f, c); }
void Rec22(LoadContext& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { Record(22, a, l, f, c); }
void Rec10(LoadContext& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { Record(10, a, l, f, c); }
void Rec11(LoadContext& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { Record(11, a, l, f, c); }
void Rec19(LoadContext& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { Record(19, a, l, f, c); }

struct Readers {
    Readers() {
        Calls().clear();
        g_made = 0;
        SetReaderOverrideForTesting(8, MessagePerLine);
        for (auto [code, fn] : std::vector<std::pair<int64_t, ReaderFn>>{
                 {10, Rec10}, {11, Rec11}, {12, Rec12}, {19, Rec19}, {21, Rec21}, {22, Rec22}})
            SetReaderOverrideForTesting(code, fn);
    }
    ~Readers() {
        for (int64_t c : {8, 10, 11, 12, 19, 21, 22, 4}) SetReaderOverrideForTesting(c, nullptr);
    }
};

const std::string kSip = "Request received at 1\nINVITE a\nACK b\n";  // kind 8, three messages

}  // namespace

TEST(ParserDispatch, RowsReaderArgumentsAndLabel) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    fx.app.Working().msgList = std::make_shared<MessageList>();
    // One file read as a load's worker reads it: into its own context, merged.
    auto parseFile = [&](const FileRef& file, const messagesToRead& toRead, arrayIterator* lines, int64_t kind) {
        auto ctx = fx.app.Loads().MakeFileContext(toRead);
        qv::app::ReadFile(*ctx, file, lines, kind);
        ctx->LogLinesProcessed();
        fx.app.Loads().MergeContext(*ctx);
    };
    using namespace std::string_literals;
    auto le = WriteFile(dir / "le.pcap", "\xD4\xC3\xB2\xA1\x02\x00\x04\x00"s);
    auto be = WriteFile(dir / "be.pcap", "\xA1\xB2\xC3\xD4\x00\x02\x00\x04"s);
    auto mpp = WriteFile(dir / "mpp.log", "head\nvoice- =====> Send\nVia: SIP/2.0/TLS 10.1.2.3:5061;branch=z\n");
    messagesToRead toRead = messagesToRead::All();
    for (auto f : {le, be, mpp}) {
        int64_t code = 0;
        qv::LoadContext kindCtx;
        auto lines = qv::app::DetermineFileType(kindCtx, f, code);
        fx.app.Loads().MergeContext(kindCtx);
        parseFile(f, toRead, lines.get(), code);
    }
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_TRUE(Calls()[0].littleEndian);
    EXPECT_FALSE(Calls()[0].hadLines);
    EXPECT_FALSE(Calls()[1].littleEndian);
    EXPECT_EQ(Calls()[2].phone, "10.1.2.3");
    EXPECT_EQ(Calls()[2].firstLine, "head");  // rewound after the address search
    EXPECT_TRUE(fx.HasRow(" *** Parsing File mpp.log"));
    EXPECT_TRUE(fx.HasRow(" ***** Detected File Type: 19"));
    EXPECT_EQ(fx.sink->linesProcessedText, "Lines Processed: 0");

    // Codes without a reader still write their rows and return their code.
    for (int64_t code : {0, 9, 20, 23, -1, 99}) parseFile(le, toRead, nullptr, code);
    EXPECT_TRUE(fx.HasRow(" ***** Detected File Type: -1"));
}

TEST(ParseDriver, ClearFirstLoadsSortsAndHandsOver) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    auto a = WriteFile(dir / "a.log", kSip);
    ASSERT_TRUE(fx.app.ParseFiles({a}, true));
    ASSERT_TRUE(fx.app.Working().msgList);
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 3);
    EXPECT_EQ(fx.app.Working().linesProcessed, 4);
    EXPECT_EQ(fx.sink->linesProcessedText, "Lines Processed: 4");
    // Sorted by time: the reader gave falling times.
    EXPECT_EQ(fx.app.Working().msgList->GetMessageN(1)->GetMsgText(), "ACK b");
    EXPECT_EQ(fx.sink->messageList, fx.app.Working().msgList);
    EXPECT_EQ(fx.sink->callList, fx.app.Working().parseCallList);
    EXPECT_TRUE(fx.sink->buttonsEnabled);
    EXPECT_EQ(fx.sink->ValueLists().deviceIp.size(), 3u);
    EXPECT_FALSE(fx.ui->progressOpen);
    // The windows are emptied first, then take the load's result whole.
    const std::vector<std::string> order = {"ButtonsDisabled",    "TakeResult",     "ClearDetailPane",
                                            "ClearActiveFilters", "ButtonsEnabled", "TakeResult"};
    EXPECT_EQ(fx.sink->calls, order);
    EXPECT_EQ(fx.ui->progress.front().textLine1, "Opening file 1 of 1");
    EXPECT_EQ(fx.ui->progress.back().textLine1, "Finished");

    // Append keeps the earlier messages; a second clear-first keeps the value sets.
    ASSERT_TRUE(fx.app.ParseFiles({a}, false));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 6);
    ASSERT_TRUE(fx.app.ParseFiles({a}, true));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 3);
    EXPECT_EQ(fx.app.Working().linesProcessed, 4);
}

TEST(ParseDriver, OneFailingFileCostsOnlyThatFile) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    SetReaderOverrideForTesting(4, Throwing);
    auto a = WriteFile(dir / "a.log", kSip);
    auto bad = WriteFile(dir / "bad.log", "ccsipDisplayMsg\n");
    auto boom = WriteFile(dir / "boom.log", kSip);
    auto c = WriteFile(dir / "c.log", kSip);
    ASSERT_TRUE(fx.app.ParseFiles({a, bad, dir / "missing.log", boom, c}, true));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 9);  // boom's messages before its failure stay
    EXPECT_TRUE(fx.HasRow(" Error parsing file bad.log: bad input"));
    EXPECT_TRUE(fx.HasRow(" Error parsing file boom.log: reader failed"));
    EXPECT_FALSE(fx.ui->progressOpen);
    EXPECT_EQ(fx.sink->messageList, fx.app.Working().msgList);
    // After the hand-off, one word names each file not read to its end.
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    EXPECT_EQ(fx.ui->messages[0], "Some files were not read, or not read to the end:\n\n"
                                  "bad.log: reading stopped at an error (bad input); the messages found in it before "
                                  "that were kept\n"
                                  "missing.log: it could not be opened (No such file or directory)\n"
                                  "boom.log: reading stopped at an error (reader failed); the messages found in it "
                                  "before that were kept");
}

TEST(ParseDriver, NothingFoundShowsTheBoxAndStillHandsOverTheEmptiedCallList) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    auto oldCalls = fx.app.Working().parseCallList;
    ASSERT_TRUE(fx.app.ParseFiles({WriteFile(dir / "x.txt", "nothing known\n")}, true));
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    EXPECT_EQ(fx.ui->messages[0].rfind("No known messages found in files.", 0), 0u);
    EXPECT_NE(fx.app.Working().parseCallList, oldCalls);
    EXPECT_EQ(fx.sink->callList, fx.app.Working().parseCallList);
    EXPECT_FALSE(fx.sink->buttonsEnabled);
    EXPECT_FALSE(fx.ui->progressOpen);

    // An empty list of files: the passes run, the box is shown.
    Fixture fx2;
    ASSERT_TRUE(fx2.app.ParseFiles({}, true));
    EXPECT_EQ(fx2.ui->progress.front().textLine1, "Opening file 1 of 0");
    EXPECT_EQ(fx2.ui->messages.size(), 1u);
}

// Nothing shown to append to: the files are read into a new list all the
// same, as an opening load would read them.
TEST(ParseDriver, AppendWithoutAListReadsItsFiles) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({WriteFile(dir / "a.log", kSip)}, false));
    ASSERT_TRUE(fx.app.Working().msgList);
    EXPECT_TRUE(fx.app.Working().h225msgList && fx.app.Working().parseCallList &&
                fx.app.Working().pendingMGCPTransactions && fx.app.Working().messageTypesFound &&
                fx.app.Working().iosGuidList);
    EXPECT_FALSE(fx.ui->progress.empty());
    EXPECT_EQ(Calls().size(), 1u);
}

TEST(ParseDriver, SoftClientLogsWaitForTheCallingEnvironment) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    auto csf = WriteFile(dir / "csf.log", "[platform_print_sip_msg]\n");
    auto wx = WriteFile(dir / "wx.log", ":BWC:INTERNAL: x\n");
    auto env = WriteFile(dir / "cenv.dat", "{}");
    ASSERT_TRUE(fx.app.ParseFiles({csf, wx, env}, true));
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0].code, 22);
    EXPECT_EQ(Calls()[1].code, 12);
    EXPECT_EQ(Calls()[2].code, 21);
    // Only a calling-environment file and no message: no "no known messages" box, hand-offs run; the logs
    // named, which gave no message, say so.
    EXPECT_EQ(fx.ui->messages, std::vector<std::string>{"Some files were not read, or not read to the end:\n\n"
                                                        "csf.log: it holds no message\nwx.log: it holds no message"});
    EXPECT_TRUE(fx.sink->buttonsEnabled);
    std::vector<std::string> lines;
    for (auto& p : fx.ui->progress) lines.push_back(p.textLine1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Processing deferred file 2 of 3"), lines.end());
    // The passes and sorts are work of their own: the bar fills with the end.
    const auto sorting = std::find_if(fx.ui->progress.begin(), fx.ui->progress.end(), [](const auto& p) {
        return p.textLine1 == "Sorting Messages by Timestamp...";
    });
    ASSERT_NE(sorting, fx.ui->progress.end());
    EXPECT_GT(sorting->value, 0);
    EXPECT_LT(sorting->value, sorting->maximum);
    EXPECT_EQ(fx.ui->progress.back().textLine1, "Finished");
    EXPECT_EQ(fx.ui->progress.back().value, fx.ui->progress.back().maximum);
}

TEST(ParseDriver, SecondLoadIsRefusedWhileOneRuns) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    SetReaderOverrideForTesting(4, Reentrant);
    auto f = WriteFile(dir / "gw.log", "ccsipDisplayMsg\n");
    ASSERT_TRUE(fx.app.ParseFiles({f}, true));
    EXPECT_TRUE(fx.HasRow("A load is already running"));
    EXPECT_FALSE(fx.app.IsLoading());
    EXPECT_TRUE(fx.app.ParseFiles({f}, true));  // free again afterwards
}

TEST(ParseDriver, ClearFirstEmptiesTheGatewayCallRecordsWithTheMaps) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    fx.app.Working().tempIosCdrData->AssignCdrToSipCallid("call-1", std::make_shared<CdrDataStruct>());
    fx.app.Working().iosCorrelationIdToSipCallid->AssignCallIdToIosCorrelationId("g", "call-1");
    ASSERT_TRUE(fx.app.ParseFiles({WriteFile(dir / "a.log", kSip)}, true));
    EXPECT_EQ(fx.app.Working().tempIosCdrData->GetCdrDataForSipCallid("call-1"), nullptr);
    EXPECT_TRUE(fx.app.Working().iosCorrelationIdToSipCallid->theMap.Empty());
}

// A clear-first load starts from new lists and maps (the windows may still
// read the old ones, which nobody writes) and leaves the freeing of the old
// ones to the application's releaser, not to the thread that asked for the load.
TEST(ParseDriver, ClearFirstFreesThePreviousLoadOnTheReleaser) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({WriteFile(dir / "a.log", kSip)}, true));
    std::shared_ptr<MessageList> shown = fx.app.Working().msgList;
    ASSERT_GT(shown->GetNumMessages(), 0);
    qv::MessagePtr oldMessage = shown->GetMessageN(1);  // held here only to see who else holds it
    auto record = std::make_shared<CdrDataStruct>();
    std::weak_ptr<CdrDataStruct> oldRecord = record;
    fx.app.Working().tempIosCdrData->AssignCdrToSipCallid("call-1", std::move(record));
    fx.app.Working().sipAnalysisIdToCallId->AssignCallIdToAnalysisId("a-1", "call-1");
    auto records = fx.app.Working().tempIosCdrData;
    auto analysisIds = fx.app.Working().sipAnalysisIdToCallId;

    // The releasing thread is held until the load has returned.
    qv::test::ReleaserGate gate(fx.app.Releaser());
    ASSERT_TRUE(fx.app.ParseFiles({WriteFile(dir / "b.log", kSip)}, true));
    EXPECT_EQ(shown->GetNumMessages(), 3);  // as it was handed over
    EXPECT_NE(fx.app.Working().msgList, shown);
    EXPECT_NE(fx.app.Working().tempIosCdrData, records);
    EXPECT_EQ(fx.app.Working().tempIosCdrData->GetCdrDataForSipCallid("call-1"), nullptr);
    EXPECT_NE(fx.app.Working().sipAnalysisIdToCallId, analysisIds);
    EXPECT_EQ(fx.app.Working().sipAnalysisIdToCallId->GetCallIdGivenAnalysisId("a-1"), nullptr);
    shown.reset();
    records.reset();
    analysisIds.reset();
    EXPECT_GT(oldMessage.use_count(), 1);
    EXPECT_FALSE(oldRecord.expired());

    gate.Open();
    EXPECT_EQ(oldMessage.use_count(), 1);
    EXPECT_TRUE(oldRecord.expired());
}

// A listener told of a load's start may register listeners itself (a window
// made on the first load): the others are still told, and nothing is read
// from storage the new ones moved.
TEST(ParseDriver, AListenerMayAddListenersWhileTheyAreTold) {
    Fixture fx;
    static int added = 0;
    static int toldAfter = 0;
    App::OnLoadingChanged([](bool loading) {
        if (!loading || added > 0) return;
        for (int i = 0; i < 64; ++i) App::OnLoadingChanged([](bool) {});
        added = 64;
    });
    App::OnLoadingChanged([](bool loading) {
        if (loading) ++toldAfter;
    });
    ASSERT_TRUE(fx.app.TryBeginLoad());
    fx.app.EndLoad();
    EXPECT_EQ(added, 64);
    EXPECT_EQ(toldAfter, 1);
}

namespace {
// An SCCP message whose keepalive test fails: the address pass asks it.
class FailingSccp : public SkinnyMessage {
public:
    bool IsKeepalive() const override { throw std::runtime_error("no keepalive flag"); }
};
void SccpThatBreaksThePass(LoadContext& ctx, arrayIterator* lines, const FileRef& f, const ReaderCall& c) {
    MessagePerLine(ctx, lines, f, c);
    auto m = qv::MakeMessage<FailingSccp>();
    m->msgType = kMsgTypeSccp;
    ctx.AddMessage(m, nullptr);
}
}  // namespace

// A pass that fails after the readers costs its own work only, and the
// end-of-load message says which step failed (not only the debug log).
TEST(ParseDriver, AFailingPassIsNamedAtTheEndOfTheLoad) {
    Readers readers;
    TempDir dir;
    Fixture fx;
    SetReaderOverrideForTesting(8, SccpThatBreaksThePass);
    ASSERT_TRUE(fx.app.ParseFiles({WriteFile(dir / "a.log", kSip)}, true));
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 4);  // the load itself went on and handed over
    EXPECT_TRUE(fx.sink->buttonsEnabled);
    EXPECT_TRUE(fx.HasRow("Completing addresses failed: no keepalive flag"));
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    EXPECT_NE(fx.ui->messages[0].find("Some steps of the load failed (Completing addresses)"), std::string::npos)
        << fx.ui->messages[0];
    // The next load starts without the old failure.
    SetReaderOverrideForTesting(8, MessagePerLine);
    fx.ui->messages.clear();
    ASSERT_TRUE(fx.app.ParseFiles({WriteFile(dir / "b.log", kSip)}, true));
    EXPECT_TRUE(fx.ui->messages.empty());
}

}  // namespace parse_driver_test
}  // namespace
