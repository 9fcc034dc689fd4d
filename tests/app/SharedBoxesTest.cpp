// A load shares one box per identifier among the messages of a call, and
// whatever the load's threads remembered for that sharing goes with them: once
// the trace is released, no box of it is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "AppTestSupport.h"
#include "base/CompactString.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"

namespace {
namespace shared_boxes_test {

using namespace qvtest;

using qv::sip::SIPMessage;
using qv::StringList;

namespace {

const std::filesystem::path kBench = std::filesystem::path(QV_FIXTURE_DIR) / "app" / "bench";

}  // namespace

TEST(SharedBoxes, ACallsMessagesShareTheirIdsAndTheReleasedLoadLeavesNone) {
    for (int workers : {1, 2}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        Fixture fx;
        fx.app.SetLoadWorkers(workers);
        const size_t start = qv::BoxedString::LiveBoxes();
        ASSERT_TRUE(fx.app.ParseFiles({kBench / "cusp_sip.log", kBench / "cusp_sip2.log.gz"}, true));

        // Each file is read on one thread: within it, one box per Call-ID.
        std::map<std::pair<std::string, std::string>, std::set<const char*>> boxes;
        size_t messages = 0;
        for (int64_t n = 1; n <= fx.app.Working().msgList->GetNumMessages(); ++n) {
            auto* sip = dynamic_cast<SIPMessage*>(fx.app.Working().msgList->GetMessageN(n).get());
            if (!sip || sip->GetCallId().empty()) continue;
            ++messages;
            boxes[{sip->GetFileName(), std::string(sip->GetCallId())}].insert(sip->GetCallId().data());
        }
        ASSERT_GT(messages, boxes.size());  // calls of more than one message
        for (const auto& [call, seen] : boxes) EXPECT_EQ(seen.size(), 1u) << call.first << " " << call.second;
        EXPECT_GT(qv::BoxedString::LiveBoxes(), start);

        fx.app.ParseFiles({}, true);
        fx.app.Releaser().Drain();
        // The filter editor's pick lists keep the values of every trace read,
        // in the boxes of the messages they came from: emptied, they hold none.
        // (They take the trace's values after its load: all of them first.)
        fx.app.CompleteValueSets();
        for (const auto& set :
             {fx.app.Working().msgDeviceIpList, fx.app.Working().msgCallRefList, fx.app.Working().msgFromTagList,
              fx.app.Working().msgTcpHandleList, fx.app.Working().msgMessageNameList, fx.app.Working().msgNodeIdList,
              fx.app.Working().msgCallIdList, fx.app.Working().msgSessionIdList}) {
            StringList dropped;
            dropped.TakeFrom(*set);
        }
        // The shown result lists them until the next hand-over.
        fx.app.ParseFiles({}, true);
        fx.app.Releaser().Drain();
        fx.sink->values = {};
        fx.sink->valuesWithMessages.clear();
        EXPECT_EQ(qv::BoxedString::LiveBoxes(), start);
    }
}

}  // namespace shared_boxes_test
}  // namespace
