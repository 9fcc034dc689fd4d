// A load's result is handed to the windows and never written after: an
// appending load builds the next one beside it, copying what it changes;
// another thread may read the shown result while a load runs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "../callflow/FakeMeasure.h"
#include "AppTestSupport.h"
#include "app/LoadResult.h"
#include "app/MessageExport.h"
#include "app/LoadServices.h"
#include "app/LoadState.h"
#include "app/ShownResult.h"
#include "app/passes/AddressCompletionPass.h"
#include "app/passes/GatewayCallsPass.h"
#include "app/passes/H225MatchPass.h"
#include "base/BackgroundReleaser.h"
#include "callflow/Chart.h"
#include "callflow/ChartBuilder.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/AddressMaps.h"
#include "correlation/H323Maps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageList.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "model/MessageBlocks.h"

namespace {
namespace shown_result_test {

using namespace qvtest;
namespace fs = std::filesystem;

using qv::app::App;
using qv::app::FilterValueLists;
using qv::app::FolderReadOptions;
using qv::app::RecordingLoadSink;
using qv::cdr::CallList;
using qv::cdr::CallListNode;
using qv::cdr::CdrDataStruct;
using qv::IpAddrDescriptionMap;
using qv::SkinnyMessage;
using qv::h323::H225ASNMessage;
using qv::q931::Q931Message;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::SharedTexts;
using qv::kMsgTypeSccp;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;

// Everything a window shows of a result, as text.
std::string Shown(const qv::app::LoadResult& r) {
    std::string out = qv::app::SummaryExportText(qv::app::BuildMessageRows(*r.messages));
    out += qv::app::DetailExportText(*r.messages);
    for (const CallListNode& n : r.calls->callNumDictionary)
        for (const auto& p : CdrDataStruct::ColumnProperties()) out += n.GetCall()->Text(p.column) + "|";
    for (const auto& a : r.deviceAliases->GetAllItems()) out += a->ipAddr + "=" + a->description + "\n";
    return out;
}

// A sink another thread may take the shown result from, as a window would
// read it on its own thread.
class SharedSink : public RecordingLoadSink {
public:
    void TakeResult(std::shared_ptr<const qv::app::LoadResult> r) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            current_ = r;
        }
        RecordingLoadSink::TakeResult(std::move(r));
    }
    std::shared_ptr<const qv::app::LoadResult> Current() {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const qv::app::LoadResult> current_;
};

std::vector<fs::path> MixedInputs() {
    return {kFixtures / "callmanager/sdi-8x.txt",     kFixtures / "callmanager/sdl-cluster.txt",
            kFixtures / "gateway/ios_debug.txt",      kFixtures / "generated/capture.pcap",
            kFixtures / "sip_logs/proxy_trace.log",   kFixtures / "generated/sdi-h225-deferred.txt",
            kFixtures / "sip_logs/softclient.log",    kFixtures / "sip_logs/callenv.dat"};
}

// The parts a load runs over, as the application composes them: the working
// state, the services, and the shown result a pass asks what it must not
// write. The passes are then called as the load calls them.
struct LoadParts {
    qv::app::LoadState state;
    qv::app::LoadServices services;
    qv::app::ShownResult shown{state, services, releaser};
    qv::BackgroundReleaser releaser;

    void MatchH225() {
        qv::passes::MatchH225Messages(state.msgList.get(), state.h225msgList.get(),
                                      state.h245TransportToH225MessageMap.get(), state.h225ConfIdToCallRefMap.get(),
                                      [this](const Message* m) { return shown.IsShownMessage(m); });
    }
    void FindIosCalls() {
        const qv::passes::GatewayCallMaps maps{
            .calls = state.parseCallList.get(),
            .guidRecords = state.iosGuidList.get(),
            .correlationIds = state.iosCorrelationIdToSipCallid.get(),
            .legRecords = state.tempIosCdrData.get(),
            .analysisIds = state.sipAnalysisIdToCallId.get(),
        };
        qv::passes::FindIosCalls(maps, state.callListRun,
                                 [this](std::shared_ptr<CdrDataStruct>& slot) { shown.MakeCallWritable(slot); });
    }
    const std::shared_ptr<const qv::app::LoadResult>& Shown() const { return shown.Current(); }
};

}  // namespace

TEST(ShownResult, AnAppendingLoadLeavesTheHandedOverResultAsItWas) {
    Fixture fx;
    fx.app.SetLoadWorkers(4);
    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "callmanager/sdi-8x.txt", kFixtures / "gateway/ios_debug.txt"}, true));
    const std::shared_ptr<const qv::app::LoadResult> first = fx.app.Shown();
    ASSERT_TRUE(first->HasMessages());
    ASSERT_EQ(fx.sink->result, first);
    const std::string before = Shown(*first);
    const int64_t count = first->messages->GetNumMessages();

    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "callmanager/sdl-cluster.txt", kFixtures / "generated/event-trace.dat",
                                   kFixtures / "gateway/ios_debug.txt"},
                                  false));
    const std::shared_ptr<const qv::app::LoadResult> second = fx.app.Shown();
    ASSERT_NE(second, first);
    EXPECT_NE(second->messages, first->messages);
    EXPECT_NE(second->calls, first->calls);
    EXPECT_GT(second->messages->GetNumMessages(), count);
    // The first result is exactly what was handed over: not a row, a call or an alias more.
    EXPECT_EQ(first->messages->GetNumMessages(), count);
    EXPECT_TRUE(Shown(*first) == before);
}

TEST(ShownResult, AReplacingLoadEmptiesTheWindowsFirst) {
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "sip_logs/proxy_trace.log"}, true));
    const auto first = fx.app.Shown();
    fx.sink->calls.clear();
    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "sip_logs/expressway.log"}, true));
    EXPECT_EQ(fx.sink->calls, (std::vector<std::string>{"ButtonsDisabled", "TakeResult", "ClearDetailPane",
                                                         "ClearActiveFilters", "ButtonsEnabled", "TakeResult"}));
    EXPECT_GT(first->messages->GetNumMessages(), 0);  // what was handed over stays whole
}

TEST(ShownResult, ALatePairingChangesACopyOfAShownMessage) {
    LoadParts fx;
    auto q = qv::MakeMessage<Q931Message>("IsdnMsgData=0802000105", true, "H225", "10.0.0.1", "", true, 0, true);
    q->epochMsecTimestamp = 1000;
    fx.state.msgList = std::make_shared<MessageList>();
    fx.state.msgList->AddMessage(q);
    fx.shown.HandOver(fx.shown.BuildFromWorking());
    fx.shown.CopyForAppend();
    // The appended file brings the dump the shown message waited for.
    auto d = qv::MakeMessage<H225ASNMessage>();
    d->messageType = "H323-UserInformation";
    d->messageName = "setup";
    d->epochMsecTimestamp = 1001;
    d->msgText = "the dump";
    fx.state.h225msgList->AddMessage(d);
    fx.MatchH225();
    EXPECT_EQ(q->GetUuieData(), "");  // the shown one is untouched
    EXPECT_FALSE(q->UuiePaired());
    auto* copy = dynamic_cast<Q931Message*>(fx.state.msgList->GetMessageN(1).get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, q.get());
    EXPECT_EQ(copy->GetUuieData(), "the dump");
    EXPECT_EQ(fx.Shown()->messages->GetMessageN(1), q);
}

TEST(ShownResult, AddressCompletionCopiesAShownMessageBeforeChangingIt) {
    App::ResetForTesting();
    auto make = [](const char* addr, const char* dev) {
        auto s = qv::MakeMessage<SkinnyMessage>();
        s->msgType = kMsgTypeSccp;
        s->nodeId = "1";
        s->tcpHandle = "7";
        s->messageName = "CallState";
        s->ipAddress = addr;
        s->deviceName = dev;
        return s;
    };
    auto shown = make("", "");
    auto complete = make("10.0.0.1", "SEP1");
    auto alreadyDone = make("10.0.0.1", "SEP1");
    MessageList list;
    for (auto& m : {shown, complete, alreadyDone}) list.AddMessage(m);
    IpAddrDescriptionMap aliases;
    qv::passes::CompleteAddresses(&list, &aliases, nullptr, nullptr, [&](const Message* m) {
        return m == shown.get() || m == alreadyDone.get();
    });
    EXPECT_EQ(shown->GetIPAddress(), "");
    EXPECT_EQ(shown->GetDeviceName(), "");
    const MessagePtr replaced = list.GetMessageN(1);
    ASSERT_NE(replaced, shown);
    EXPECT_EQ(replaced->GetIPAddress(), "10.0.0.1");
    EXPECT_EQ(replaced->GetDeviceName(), "SEP1");
    EXPECT_EQ(list.GetMessageN(3), alreadyDone);  // nothing to change: not copied
}

TEST(ShownResult, AShownCallRecordIsChangedInACopyEverywhere) {
    LoadParts fx;
    fx.state.parseCallList = std::make_shared<CallList>();
    auto leg1 = std::make_shared<CdrDataStruct>();
    leg1->finalCalledPartyNumber("1000");
    leg1->IncomingProtocolCallRef("AAAA");
    auto leg2 = std::make_shared<CdrDataStruct>();
    leg2->finalCalledPartyNumber("2000");
    fx.state.tempIosCdrData->AssignCdrToSipCallid("c1", leg1);
    fx.state.iosCorrelationIdToSipCallid->AssignCallIdToIosCorrelationId("g1", "c1");
    fx.FindIosCalls();  // one leg: listed as it is
    ASSERT_EQ(fx.state.parseCallList->GetNumCalls(), 1);
    fx.shown.HandOver(fx.shown.BuildFromWorking());
    ASSERT_EQ(fx.Shown()->calls->GetCallN(1), leg1);

    // The appended file brings the second leg: the call's record changes.
    fx.shown.CopyForAppend();
    fx.state.tempIosCdrData->AssignCdrToSipCallid("c2", leg2);
    fx.state.iosCorrelationIdToSipCallid->AssignCallIdToIosCorrelationId("g1", "c2");
    fx.FindIosCalls();
    fx.shown.PlaceCopiedCalls();
    EXPECT_EQ(leg1->finalCalledPartyNumber(), "1000");  // the shown record as it was
    const auto copy = fx.state.tempIosCdrData->GetCdrDataForSipCallid("c1");
    ASSERT_NE(copy, leg1);
    EXPECT_EQ(copy->finalCalledPartyNumber(), "2000");  // the second leg's
    EXPECT_EQ(copy->OutgoingProtocolCallRef(), "AAAA");
    ASSERT_EQ(fx.state.parseCallList->GetNumCalls(), 1);  // in the shown one's place, not a second row
    EXPECT_EQ(fx.state.parseCallList->GetCallN(1), copy);
    EXPECT_EQ(fx.Shown()->calls->GetCallN(1), leg1);
}

TEST(ShownResult, ChangesBetweenLoadsHandANewResultOver) {
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "callmanager/sdl-cluster.txt"}, true));
    const auto first = fx.app.Shown();
    ASSERT_TRUE(fx.app.SetDeviceAlias("10.9.9.9", "lab phone"));
    const auto second = fx.app.Shown();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->messages, first->messages);  // shared, not copied
    EXPECT_EQ(second->deviceAliases->GetDescriptionForIp("10.9.9.9"), "lab phone");
    EXPECT_EQ(first->deviceAliases->GetDescriptionForIp("10.9.9.9"), "");
    // The next load starts from the edited aliases.
    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "sip_logs/proxy_trace.log"}, false));
    EXPECT_EQ(fx.app.Shown()->deviceAliases->GetDescriptionForIp("10.9.9.9"), "lab phone");

    // While a load runs, such changes are refused.
    ASSERT_TRUE(fx.app.TryBeginLoad());
    EXPECT_FALSE(fx.app.SetDeviceAlias("10.9.9.9", "other"));
    fx.app.EndLoad();
    EXPECT_TRUE(fx.app.RetimeShown(3600));
    EXPECT_NE(fx.app.Shown()->messages, second->messages);
}

// What the windows do while a load runs, on a thread of their own: row
// texts, details, alias look-ups, call rows, a call-flow header and the
// filter pick lists, always of the result last handed over. Under
// ThreadSanitizer (scripts/test.sh --with-tsan) any write of the load to what
// this thread reads is a failure.
TEST(ShownResult, LoadsWhileAnotherThreadReadsTheShownResult) {
    TempDir dir;
    std::vector<fs::path> files;
    for (const fs::path& f : MixedInputs()) {
        files.push_back(dir / f.filename().string());
        fs::copy_file(f, files.back());
    }
    Fixture fx;
    auto sink = std::make_shared<SharedSink>();
    fx.app.SetLoadSink(sink);
    fx.app.SetLoadWorkers(4);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::thread window([&] {
        cftest::FakeMeasure measure;
        while (!stop.load()) {
            std::shared_ptr<const qv::app::LoadResult> r = sink->Current();
            if (!r) {
                std::this_thread::yield();
                continue;
            }
            const MessageList& list = *r->messages;
            int64_t n = 0;
            list.ForEachMessage([&](const MessagePtr& m) {
                if (++n > 400) return;
                (void)qv::app::BuildMessageRow(*m);
                if (n % 16 == 0) (void)m->Decode(true);
                (void)r->deviceAliases->GetDescriptionForIp(m->GetIPAddress());
            });
            for (const CallListNode& c : r->calls->callNumDictionary) (void)c.GetCall()->dateTimeOriginationFormatted();
            if (list.GetNumMessages() > 0) {
                auto chart = qv::callflow::BuildChart(list, false);
                qv::callflow::Surface surface(800, 60, measure);
                chart->DrawHeader(surface, r->deviceAliases.get());
            }
            if (r->sessions) (void)r->sessions->GetSessionDataForCallId("x");
            // The filter editor's lists: made when first asked for, while
            // a later load may queue its own.
            const FilterValueLists& v = r->values.Get();
            for (const SharedTexts* t : {&v.deviceIp, &v.callId, &v.messageName, &v.tcpHandle})
                if (!t->empty()) (void)(*t)[t->size() - 1].size();
            ++reads;
        }
    });
    fx.app.ParseFiles(files, true);
    fx.app.ParseFiles({files[1], files[2], files[5]}, false);
    FolderReadOptions all;
    all.readFiles = "All Files";
    fx.app.OpenFolder(all, dir.path());
    fx.app.ParseFiles({files[0], files[3]}, false);
    stop = true;
    window.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(fx.app.Shown()->HasMessages());
}

}  // namespace shown_result_test
}  // namespace
