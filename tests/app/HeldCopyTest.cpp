// A message the windows hold reads its own texts for as long as it is held,
// whichever thread of the load made it: an appending load completes shown
// messages in copies, on the load's workers for a big trace, and those
// copies outlive the loads that follow.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/LoadResult.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageList.h"

namespace {
namespace held_copy_test {

namespace {

constexpr const char* kHead =
    "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00, AppName: CallManager, ClusterID: "
    "StandAloneCluster, NodeID: cucm1, HostName: cucm1, HostIPAddress: ::ffff:10.1.1.10, AppVersion: 10.5\n";

constexpr int kHandles = 1000;

std::string Line(int number, int millis, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "%08d.000 |10:%02d:%02d.%03d |AppInfo  |", number, millis / 60000 % 60,
                  millis / 1000 % 60, millis % 1000);
    return head + text + "\n";
}

std::string Handle(int h) {
    char text[16];
    std::snprintf(text, sizeof text, "%07d", 100000 + h);
    return text;
}

// `count` station messages of kHandles connections, none naming its address.
std::string Unnamed(int count) {
    std::string t = kHead;
    t.reserve(size_t(count) * 90);
    for (int i = 0; i < count; ++i)
        t += Line(i + 1, i / 8, "StationD: " + Handle(i % kHandles) + " DisplayText text='n" + std::to_string(i) + "'");
    return t;
}

// One message a connection naming its address and device: `prefix` + h.
std::string Named(const std::string& ipPrefix, const std::string& devicePrefix) {
    std::string t = kHead;
    for (int h = 0; h < kHandles; ++h)
        t += Line(h + 1, 1000000 + h, "StationInit: " + Handle(h) + " OffHook <IP::" + ipPrefix +
                                          std::to_string(h / 250) + "." + std::to_string(h % 250) + "> <DEV::" +
                                          devicePrefix + std::to_string(h) + ">");
    return t;
}

}  // namespace

TEST(HeldCopies, CopiesTheThreadedAddressPassMadeReadTheirTextsAfterTwoMoreOpens) {
    qvtest::TempDir dir;
    // Enough station messages that the appending load's address pass parts
    // its work among the workers.
    const auto unnamed = qvtest::WriteFile(dir / "SDL001_100_000001.txt", Unnamed(140000));
    const auto named = qvtest::WriteFile(dir / "SDL001_100_000002.txt", Named("10.7.", "SEP"));
    const auto other = qvtest::WriteFile(dir / "SDL002_100_000001.txt", Named("192.168.", "OTHER") + Unnamed(3000));
    qvtest::Fixture fx;
    fx.app.SetLoadWorkers(4);
    ASSERT_TRUE(fx.app.ParseFiles({unnamed}, true));
    ASSERT_TRUE(fx.app.ParseFiles({named}, false));
    // What a window keeps of the appended load: station messages of the
    // first trace, completed in copies by the pass.
    std::vector<qv::MessagePtr> held;
    std::vector<std::string> expected;
    {
        const auto& shown = fx.app.Shown();
        ASSERT_TRUE(shown && shown->messages);
        const qv::MessageList& list = *shown->messages;
        for (int64_t n = 1; n <= list.GetNumMessages() && held.size() < 3000; n += 37) {
            const qv::MessagePtr m = list.GetMessageN(n);
            auto* s = dynamic_cast<qv::SkinnyMessage*>(m.get());
            if (!s || s->GetMessageName() != "DisplayText") continue;
            held.push_back(m);
            expected.push_back(s->GetTcpHandle() + " " + s->GetIPAddress() + " " + s->GetDeviceName());
        }
    }
    ASSERT_GT(held.size(), 1000u);
    EXPECT_NE(expected.front().find(" 10.7."), std::string::npos) << expected.front();
    // Two more loads replace it, and their texts take the freed memory.
    ASSERT_TRUE(fx.app.ParseFiles({other}, true));
    ASSERT_TRUE(fx.app.ParseFiles({other, unnamed}, true));
    // What the loads let go is freed before the copies are read.
    fx.app.Releaser().Drain();
    for (size_t i = 0; i < held.size(); ++i) {
        auto* s = static_cast<qv::SkinnyMessage*>(held[i].get());
        ASSERT_EQ(s->GetTcpHandle() + " " + s->GetIPAddress() + " " + s->GetDeviceName(), expected[i]) << i;
    }
}

}  // namespace held_copy_test
}  // namespace
