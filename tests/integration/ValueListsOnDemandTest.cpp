// The filter editor's pick lists are made after a load, when first asked
// for, from the load's messages in the order they were read. They must be
// exactly the lists of a load that handed every message to the value sets
// the moment its reader listed it: that load is played here beside the real
// one, with lists that feed the sets as messages are added, and the two are
// compared list by list, value by value, in order.
//
// The traces are those where the lists' order is easiest to get wrong: a
// capture, SDL traces, SDI traces whose H.225 dumps are paired and taken out
// and whose SCCP addresses are completed after the read, and a soft-client
// log read after the calling-environment file listed after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/FileKinds.h"
#include "app/LoadResult.h"
#include "app/ParserDispatch.h"
#include "base/Clock.h"
#include "base/CivilTime.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/LoadContext.h"
#include "parsers/Readers.h"

namespace {
namespace value_lists_on_demand_test {

using qv::LoadContext;

namespace fs = std::filesystem;

using qv::app::App;
using qv::app::FilterValueLists;
using qv::arrayIterator;
using qv::MessageList;
using qv::MessagePtr;
using qv::MessageValueSets;
using qv::SharedTexts;
using qv::messagesToRead;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;

fs::path F(const std::string& rel) { return kFixtures / rel; }

// A list that hands each message added to it to the sets at once.
class FeedingList : public MessageList {
public:
    explicit FeedingList(std::shared_ptr<MessageValueSets> sets) : sets_(std::move(sets)) {}
    void AddMessage(const MessagePtr& message) override {
        MessageList::AddMessage(message);
        if (message) message->HandOverValues(*sets_);
    }

private:
    std::shared_ptr<MessageValueSets> sets_;
};

// The files read as a load reads them (the kinds held back for the calling
// environment after the others), each whole into a context whose lists feed
// `sets` as the reader lists its messages. `reference` keeps what a file
// leaves for the next (the calling-environment tokens).
void ReadFeeding(App& reference, const std::vector<fs::path>& files, const std::shared_ptr<MessageValueSets>& sets) {
    std::vector<fs::path> later;
    auto read = [&](const fs::path& file, bool holdBack) {
        std::unique_ptr<qv::LoadContext> ctx = reference.Loads().MakeFileContext(messagesToRead::All());
        ctx->messages = std::make_shared<FeedingList>(sets);
        ctx->h225Dumps = std::make_shared<FeedingList>(sets);
        qv::Clock::YearScope year(ctx->year);
        int64_t kind = -1;
        std::shared_ptr<arrayIterator> lines = qv::app::DetermineFileType(*ctx, file, kind);
        const qv::ReaderRow* row = qv::RowOf(kind);
        if (holdBack && row && row->deferred) {
            later.push_back(file);
            return;
        }
        // The fixtures are small: read whole, never forward.
        ASSERT_TRUE(!lines || !lines->unread) << file;
        qv::app::ReadFile(*ctx, file, lines.get(), kind);
        reference.Loads().MergeContext(*ctx);
    };
    for (const fs::path& f : files) read(f, true);
    for (const fs::path& f : later) read(f, false);
}

using Lists = std::vector<std::vector<std::string>>;

const char* const kNames[] = {"deviceIp", "callRef", "callId",      "sessionId",
                              "fromTag",  "tcpHandle", "messageName", "nodeId"};

Lists Of(const FilterValueLists& v) {
    Lists out;
    for (const SharedTexts* t : {&v.deviceIp, &v.callRef, &v.callId, &v.sessionId, &v.fromTag, &v.tcpHandle,
                                 &v.messageName, &v.nodeId})
        out.push_back(t->Get());
    return out;
}

Lists Of(const MessageValueSets& s) {
    Lists out;
    for (const auto* set : {&s.deviceIp, &s.callRef, &s.callId, &s.sessionId, &s.fromTag, &s.tcpHandle,
                            &s.messageName, &s.nodeId})
        out.push_back((*set)->GetList());
    return out;
}

void ExpectSame(const Lists& made, const Lists& fed, const std::string& what) {
    for (size_t i = 0; i < fed.size(); ++i) EXPECT_EQ(made[i], fed[i]) << what << ": list " << kNames[i];
}

struct Group {
    std::string name;
    std::vector<fs::path> files;
};

std::vector<Group> Groups() {
    return {
        {"capture", {F("generated/capture.pcap")}},
        {"sdl", {F("callmanager/sdl-cluster.txt"), F("generated/sdl-generated.txt")}},
        {"sdi with dumps", {F("callmanager/sdi-8x.txt"), F("generated/sdi-h225-deferred.txt"),
                            F("callmanager/sdi-pre8.txt")}},
        {"gateway and soft client",
         {F("gateway/ios_debug.txt"), F("sip_logs/softclient.log"), F("sip_logs/callenv.dat"),
          F("generated/event-trace.dat")}},
    };
}

class ValueListsOnDemand : public ::testing::Test {
protected:
    void SetUp() override {
        qv::Clock::SetFixedYear(2021);
        qv::Clock::SetFixedNow(qv::ToMsec1904(2021, 6, 1, 12, 0, 0, 0));
        app_ = &App::ResetForTesting();
        app_->SetLoadWorkers(4);
        reference_ = std::make_unique<App>();
    }
    void TearDown() override {
        reference_.reset();
        qv::Clock::SetFixedYear(std::nullopt);
        qv::Clock::SetFixedNow(std::nullopt);
        App::ResetForTesting();
    }
    App* app_ = nullptr;
    std::unique_ptr<App> reference_;
    std::shared_ptr<MessageValueSets> fed_ = MessageValueSets::MakeEmpty();
};

}  // namespace

TEST_F(ValueListsOnDemand, EachTraceAloneGivesTheListsOfAReadThatFedThem) {
    for (const Group& g : Groups()) {
        app_ = &App::ResetForTesting();
        app_->SetLoadWorkers(4);
        reference_ = std::make_unique<App>();
        fed_ = MessageValueSets::MakeEmpty();
        ASSERT_TRUE(app_->ParseFiles(g.files, true));
        ReadFeeding(*reference_, g.files, fed_);
        const Lists fed = Of(*fed_);
        ASSERT_FALSE(fed[0].empty()) << g.name;
        ASSERT_FALSE(fed[6].empty()) << g.name;
        ExpectSame(Of(app_->Shown()->values.Get()), fed, g.name);
    }
}

// Loads one after another, appended and replacing: each result's lists are
// the sets as they stood after its own load, even when asked for only after
// later loads, and from another thread.
TEST_F(ValueListsOnDemand, EveryResultKeepsTheListsOfItsOwnLoad) {
    std::vector<std::shared_ptr<const qv::app::LoadResult>> results;
    std::vector<Lists> expected;
    const std::vector<Group> groups = Groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        // Appending, except the third, which replaces what was loaded.
        ASSERT_TRUE(app_->ParseFiles(groups[i].files, i == 0 || i == 2));
        results.push_back(app_->Shown());
        ReadFeeding(*reference_, groups[i].files, fed_);
        expected.push_back(Of(*fed_));
    }
    // The last first, then the others, one of them from another thread.
    ExpectSame(Of(results.back()->values.Get()), expected.back(), groups.back().name);
    Lists second;
    std::thread window([&] { second = Of(results[1]->values.Get()); });
    window.join();
    ExpectSame(second, expected[1], groups[1].name);
    ExpectSame(Of(results[0]->values.Get()), expected[0], groups[0].name);
    ExpectSame(Of(results[2]->values.Get()), expected[2], groups[2].name);
    EXPECT_NE(expected[0], expected[1]);
}

}  // namespace value_lists_on_demand_test
}  // namespace
