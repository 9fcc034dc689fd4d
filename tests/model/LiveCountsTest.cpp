// The live-object counters of the message kinds, the call record and the
// lists follow every object made and destroyed, each under its own class name.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/LiveObjects.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/SipIdentifierMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "filtering/FilterData.h"
#include "model/MessageList.h"
#include "model/MessageBlocks.h"

namespace {
namespace live_counts_test {

using qv::filtering::FilterData;
using qv::cdr::CallList;
using qv::cdr::CdrDataStruct;
using qv::IosTempCdrData;
using qv::SipAnalysisIdToCallIdMap;
using qv::MGCPBackhaulMessage;
using qv::MGCPMessage;
using qv::SkinnyMessage;
using qv::h323::H225ASNMessage;
using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::MessageList;

namespace {

std::map<std::string, int64_t> Counts() {
    std::map<std::string, int64_t> out;
    for (const auto& [name, count] : qv::TakeLiveObjectSnapshot().classes) out[name] = count;
    return out;
}

// Counts now less counts before, only where they differ.
std::map<std::string, int64_t> Diff(const std::map<std::string, int64_t>& before) {
    std::map<std::string, int64_t> out;
    for (const auto& [name, count] : Counts()) {
        auto it = before.find(name);
        const int64_t was = it == before.end() ? 0 : it->second;
        if (count != was) out[name] = count - was;
    }
    return out;
}

SIPMessage MakeSip() {
    return SIPMessage("INVITE sip:1001@10.0.0.2 SIP/2.0\nCall-ID: abc@10.0.0.1\nCSeq: 1 INVITE\n", "10.0.0.1", "5060",
                      "10.0.0.2", "5060", 0, "TX");
}

// A message held as the other objects are, for the table below.
template <class T>
std::shared_ptr<void> Held(qv::MessageRef<T> m) {
    T* p = m.get();
    return std::shared_ptr<void>(p, [m = std::move(m)](void*) mutable { m.reset(); });
}

}  // namespace

TEST(LiveCounts, EachKindCountsUnderItsOwnName) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> make;
    };
    const std::vector<Case> cases = {
        {"SIPMessage", [] { return Held(qv::MakeMessage<SIPMessage>(MakeSip())); }},
        {"Q931Message", [] { return Held(qv::MakeMessage<Q931Message>()); }},
        {"SkinnyMessage", [] { return Held(qv::MakeMessage<SkinnyMessage>()); }},
        {"MGCPMessage", [] { return Held(qv::MakeMessage<MGCPMessage>()); }},
        {"MGCPBackhaulMessage", [] { return Held(qv::MakeMessage<MGCPBackhaulMessage>()); }},
        {"H245Message", [] { return Held(qv::MakeMessage<H245Message>()); }},
        {"H225Message", [] { return Held(qv::MakeMessage<H225Message>()); }},
        {"H225ASNMessage", [] { return Held(qv::MakeMessage<H225ASNMessage>()); }},
        {"CdrDataStruct", [] { return std::make_shared<CdrDataStruct>(); }},
        {"CallList", [] { return std::make_shared<CallList>(); }},
        {"MessageList", [] { return std::make_shared<MessageList>(); }},
        {"FilterData", [] { return std::make_shared<FilterData>(); }},
        {"SipAnalysisIdToCallIdMap", [] { return std::make_shared<SipAnalysisIdToCallIdMap>(); }},
        {"IosTempCdrData", [] { return std::make_shared<IosTempCdrData>(); }},
    };
    // A SIP message writes into the run's maps: the first one brings them into being.
    (void)MakeSip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Counts();
        auto object = c.make();
        // Exactly one more object, of this class only (a subclass does not
        // also count as its base).
        EXPECT_EQ(Diff(before), (std::map<std::string, int64_t>{{c.name, 1}}));
        object.reset();
        EXPECT_TRUE(Diff(before).empty());
    }
}

// Copy and move make objects of their own; assignment makes none.
TEST(LiveCounts, MessageAndCallRecordFollowCopyMoveAndDestruction) {
    struct Case {
        const char* name;
        std::function<void(const std::function<void(int64_t)>&)> run;
    };
    auto script = [](auto make) {
        return [make](const std::function<void(int64_t)>& expect) {
            auto a = make();
            expect(1);
            {
                auto b = a;
                expect(2);
                auto c = std::move(b);
                expect(3);
                a = c;
                expect(3);
            }
            expect(1);
        };
    };
    const std::vector<Case> cases = {
        {"SIPMessage", script([] { return MakeSip(); })},
        {"CdrDataStruct", script([] { return CdrDataStruct(); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t base = Counts()[c.name];
        c.run([&](int64_t live) { EXPECT_EQ(Counts()[c.name], base + live); });
        EXPECT_EQ(Counts()[c.name], base);
    }
}

}  // namespace live_counts_test
}  // namespace
