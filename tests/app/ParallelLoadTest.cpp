// A load read on many workers lists what a load on one lists: files whose
// messages share their times keep file order, addresses learnt in one file
// complete messages of another, and the address pass walked in stretches on
// several threads gives what one walk gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/WorkerPool.h"
#include "AppTestSupport.h"
#include "app/MessageExport.h"
#include "app/passes/AddressCompletionPass.h"
#include "correlation/AddressMaps.h"
#include "correlation/H323Maps.h"
#include "decoders/h323/H245Message.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageList.h"
#include "model/MessageBlocks.h"

namespace {
namespace parallel_load_test {

using qv::app::App;
using qv::H245IpPortH225MessageMap;
using qv::H245PidIpPortMap;
using qv::IpAddrDescriptionMap;
using qv::SkinnyMessage;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::kMsgTypeH245;
using qv::kMsgTypeSccp;

namespace {

constexpr const char* kHead =
    "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00, AppName: CallManager, ClusterID: "
    "StandAloneCluster, NodeID: cucm1, HostName: cucm1, HostIPAddress: ::ffff:10.1.1.10, AppVersion: 10.5\n";

std::string Line(int number, const char* time, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "%08d.000 |10:00:%s |AppInfo  |", number, time);
    return head + text + "\n";
}

struct Loaded {
    std::string list, details, aliases;
    std::vector<std::string> stations;  // "handle name address device" in list order
};

Loaded LoadWith(const std::vector<std::filesystem::path>& files, int workers) {
    qvtest::Fixture fx;
    fx.app.SetLoadWorkers(workers);
    EXPECT_TRUE(fx.app.ParseFiles(files, true));
    Loaded out;
    if (!fx.app.Working().msgList) return out;
    out.list = qv::app::SummaryExportText(qv::app::BuildMessageRows(*fx.app.Working().msgList));
    out.details = qv::app::DetailExportText(*fx.app.Working().msgList);
    if (fx.app.Working().deviceAliasList)
        for (const auto& [ip, rec] : fx.app.Working().deviceAliasList->Descriptions)
            out.aliases += ip + "=" + (rec ? std::string(rec->description) : std::string()) + "\n";
    for (int64_t n = 1; n <= fx.app.Working().msgList->GetNumMessages(); ++n)
        if (auto* s = dynamic_cast<SkinnyMessage*>(fx.app.Working().msgList->GetMessageN(n).get()))
            out.stations.push_back(s->GetTcpHandle() + " " + s->GetMessageName() + " " + s->GetIPAddress() + " " +
                                   s->GetDeviceName());
    return out;
}

}  // namespace

// Three traces of one node written at the same moments: at equal times the
// earlier file's message comes first, and a connection takes the values of
// its last message in that order, from whichever file it came. Handle 777
// gets its address last from the third file, handle 888 from the first.
TEST(ParallelLoad, EqualTimesKeepFileOrderAndAddressesCrossFiles) {
    qvtest::TempDir dir;
    const std::vector<std::string> texts = {
        Line(100, "00.100", "StationD: 0000777 DisplayText text='first'") +
            Line(101, "00.200", "StationInit: 0000888 OffHook <IP::10.8.8.1> <DEV::SEPA888>"),
        Line(100, "00.100", "StationInit: 0000777 OffHook <IP::10.7.7.7> <DEV::SEP777>") +
            Line(101, "00.200", "StationD: 0000888 DisplayText text='second'"),
        Line(100, "00.100", "StationInit: 0000777 OnHook <IP::10.7.7.9> <DEV::SEP779>") +
            Line(101, "00.200", "StationD: 0000888 DisplayText text='third'"),
    };
    std::vector<std::filesystem::path> files;
    for (size_t i = 0; i < texts.size(); ++i)
        files.push_back(qvtest::WriteFile(dir / ("SDL001_100_00000" + std::to_string(i + 1) + ".txt"), kHead + texts[i]));

    const Loaded one = LoadWith(files, 1);
    EXPECT_EQ(one.stations, (std::vector<std::string>{
                                "0000777 DisplayText 10.7.7.9 SEP779",  // completed from the third file
                                "0000777 OffHook 10.7.7.7 SEP777",
                                "0000777 OnHook 10.7.7.9 SEP779",
                                "0000888 OffHook 10.8.8.1 SEPA888",
                                "0000888 DisplayText 10.8.8.1 SEPA888",  // completed from the first file
                                "0000888 DisplayText 10.8.8.1 SEPA888",
                            }));
    for (int workers : {2, 4}) {
        const Loaded many = LoadWith(files, workers);
        EXPECT_EQ(many.stations, one.stations) << workers;
        EXPECT_TRUE(many.list == one.list) << workers;
        EXPECT_TRUE(many.details == one.details) << workers;
        EXPECT_EQ(many.aliases, one.aliases) << workers;
    }
}

namespace {

// A list of SCCP and H.245 messages drawn from `seed`, with the maps and
// aliases the address pass reads: many connections and processes, each
// seen all over the list.
struct Drawn {
    MessageList list;
    std::vector<MessagePtr> all;
    IpAddrDescriptionMap aliases;
    H245PidIpPortMap pids;
    H245IpPortH225MessageMap transports;
};

std::unique_ptr<Drawn> Draw(unsigned seed, size_t count) {
    auto d = std::make_unique<Drawn>();
    std::mt19937 r(seed);
    auto pick = [&](unsigned n) { return unsigned(r() % n); };
    for (unsigned p = 0; p < 400; ++p) {
        const std::string ip = "10.9." + std::to_string(p / 200) + "." + std::to_string(p % 200);
        d->pids.AssignIpPortToH245Pid(std::to_string(p), ip, std::to_string(2000 + p));
        if (p % 4 == 3) continue;  // a transport without its H.225 message
        auto q = qv::MakeMessage<Q931Message>("IsdnMsgData=0802" + std::to_string(1000 + p) + "05", true, "H225",
                                               "10.5.0." + std::to_string(p % 250), "", true, 0, true);
        d->transports.AssignH225MessageToIpPort(ip, std::to_string(2000 + p), q);
    }
    for (unsigned a = 0; a < 5000; a += 97) d->aliases.SetDescriptionForIp("10.2." + std::to_string(a), "typed");
    for (size_t i = 0; i < count; ++i) {
        if (pick(10) == 0) {
            auto h = qv::MakeMessage<H245Message>();
            h->msgType = kMsgTypeH245;
            h->pid = "(" + std::to_string(pick(450)) + ")";
            d->all.push_back(h);
            continue;
        }
        auto s = qv::MakeMessage<SkinnyMessage>();
        s->msgType = kMsgTypeSccp;
        s->nodeId = std::to_string(1 + pick(3));
        s->tcpHandle = std::to_string(pick(3000));
        s->messageName = pick(20) == 0 ? "Keepalive" : "CallState";
        const unsigned a = pick(100);
        s->ipAddress = a < 40 ? "10.2." + std::to_string(pick(5000)) : a < 45 ? std::string("not found") : "";
        const unsigned n = pick(100);
        s->deviceName = n < 40 ? "SEP" + std::to_string(pick(5000)) : n < 45 ? std::string("Unknown Device Name") : "";
        d->all.push_back(s);
    }
    for (const MessagePtr& m : d->all) d->list.AddMessage(m);
    return d;
}

std::string Outcome(const Drawn& d, const qv::passes::AddressNotes& noted) {
    std::string out;
    for (int64_t n = 1; n <= d.list.GetNumMessages(); ++n) {
        const MessagePtr m = const_cast<MessageList&>(d.list).GetMessageN(n);
        out += m->GetIPAddress() + "|" + m->GetDeviceName();
        if (auto* h = dynamic_cast<const H245Message*>(m.get())) (out += '|') += h->GetCallRefText();
        out += "\n";
    }
    for (const auto& [ip, rec] : d.aliases.Descriptions) out += ip + "=" + std::string(rec->description) + "\n";
    // The messages announced as changed, by their place in the drawn list,
    // with the address each was read with.
    std::unordered_map<const Message*, size_t> place;
    for (size_t i = 0; i < d.all.size(); ++i) place[d.all[i].get()] = i;
    std::vector<std::pair<size_t, std::string>> notes;
    for (const auto& [m, address] : noted) notes.emplace_back(place.at(m), std::string(address.str()));
    std::sort(notes.begin(), notes.end());
    for (const auto& [p, address] : notes) out += std::to_string(p) + "=" + address + ",";
    return out;
}

}  // namespace

TEST(AddressCompletion, StretchesOnThreadsGiveWhatOneWalkGives) {
    App::ResetForTesting();
    // Enough messages for three stretches of the pass's size.
    constexpr size_t kCount = 3 * 65536 + 5000;
    std::string outcomes[2];
    size_t changed = 0;
    qv::WorkerPool pool(4);
    for (int run = 0; run < 2; ++run) {
        auto d = Draw(7, kCount);
        qv::passes::AddressNotes noted;
        qv::passes::CompleteAddresses(
            &d->list, &d->aliases, &d->pids, &d->transports, {},
            [&](qv::passes::AddressNotes& n) { noted.insert(noted.end(), n.begin(), n.end()); },
            run == 0 ? qv::WorkerPool::Here() : pool);
        changed = noted.size();
        outcomes[run] = Outcome(*d, noted);
    }
    EXPECT_GT(changed, 10000u);  // the draw gives the pass work to do
    EXPECT_TRUE(outcomes[0] == outcomes[1]);
}

// The aliases the pass adds on several threads follow the rule of one walk:
// in list order, the first name read with an address of its own becomes the
// address's alias unless it has one; a typed alias stays, an address only
// listed takes the name in its first place, and an address whose text two
// readers' tables hold (under different numbers) takes the first name of
// either. The outcome is checked against that rule walked by hand.
TEST(AddressCompletion, AliasesFromThreadsFollowListOrderAcrossTextTables) {
    App::ResetForTesting();
    constexpr size_t kCount = 3 * 65536 + 5000;
    for (unsigned threads : {1u, 4u}) {
        // Two tables, as two files' readers keep: the same address text has
        // a number in each.
        std::shared_ptr<qv::LoadTexts> tables[2] = {std::make_shared<qv::LoadTexts>(),
                                                     std::make_shared<qv::LoadTexts>()};
        std::unique_ptr<Drawn> d;
        {
            qv::LoadTextScope first(tables[0]);
            d = Draw(11, kCount);
        }
        {
            qv::LoadTextScope second(tables[1]);
            for (size_t i = 1; i < d->all.size(); i += 2)
                if (auto* s = dynamic_cast<SkinnyMessage*>(d->all[i].get())) {
                    s->ipAddress = std::string(s->ipAddress.str());
                    s->deviceName = std::string(s->deviceName.str());
                }
        }
        std::vector<std::string> listed;
        for (unsigned a = 1; a < 5000; a += 89) listed.push_back("10.2." + std::to_string(a));
        d->aliases.AddIpList(listed);

        // The rule, from the messages as read.
        IpAddrDescriptionMap expected = d->aliases;
        for (const MessagePtr& m : d->all) {
            auto* s = dynamic_cast<SkinnyMessage*>(m.get());
            if (!s) continue;
            const std::string_view ip = s->ipAddress.str();
            const std::string_view name = s->deviceName.str();
            if (ip.empty() || ip == qv::passes::kNoAddress || name.empty() || name == qv::passes::kNoDeviceName)
                continue;
            if (!expected.HasDescriptionForIp(ip)) expected.SetDescriptionForIp(ip, name);
        }
        auto text = [](const IpAddrDescriptionMap& map) {
            std::string out;
            for (const auto& [ip, rec] : map.Descriptions) out += ip + "=" + std::string(rec->description) + "\n";
            return out;
        };
        qv::WorkerPool pool(threads);
        qv::passes::CompleteAddresses(&d->list, &d->aliases, &d->pids, &d->transports, {}, {}, pool);
        EXPECT_GT(d->aliases.Descriptions.Size(), 2000u) << threads;  // the draw names many addresses
        EXPECT_TRUE(text(d->aliases) == text(expected)) << threads;
    }
}

}  // namespace parallel_load_test
}  // namespace
