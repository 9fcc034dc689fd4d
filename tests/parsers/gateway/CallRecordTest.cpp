/*
 * Exercises the call records that are keyed by GUID and built from SIP messages. Messages go into
 * a record list directly, or first into GuidCallMessages, which keeps the first and last message
 * of each GUID and can be joined to another part; both ways must end in equal records. Users can
 * also be read ahead into the entries, so the tests compare that path too, with packed texts and
 * with users too long to keep. The last tests set such records beside CDR-file records and load
 * five files of different kinds through the application.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/LoadSink.h"
#include "base/TextSlice.h"
#include "base/CivilTime.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrTime.h"
#include "parsers/gateway/GatewayReaders.h"
#include "parsers/LoadContext.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "GatewayTestSupport.h"
#include "model/MessageBlocks.h"

namespace {
namespace call_record_test {

using qv::LoadContext;

using namespace gwtest;

using qv::app::RecordingLoadSink;
using qv::cdr::CdrDataStruct;
using qv::sip::PcapHeaderData;
using qv::sip::SIPMessage;

namespace {

// Wraps SIP text in a message as a capture reader would deliver it, with the time split into
// seconds and microseconds. The addresses are fixed, so tests vary only text and time.
qv::MessageRef<SIPMessage> CaptureMessage(const std::string& sip, uint32_t sec, uint32_t usec) {
    PcapHeaderData h;
    h.srcIp = "10.0.0.1";
    h.dstIp = "10.0.0.2";
    h.protocol = "UDP";
    h.timestamp = sec;
    h.timestamp_usec = usec;
    return qv::MakeMessage<SIPMessage>(sip, h);
}

}  // namespace

// The second message is older than the first by its timestamp, which separates order of arrival
// from order in time: the record must follow arrival.
TEST(IosGuidCallRecords, FirstMessageMakesTheRecordLaterOnesUpdateIt) {
    qv::gateway::GuidCallRecords records;
    auto first = CaptureMessage(SipResponse("180 Ringing", "c1", "11-22-33-44", "2000"), 1700000000, 999999);
    auto second = CaptureMessage(SipInvite("c1", "11-22-33-44", "2099"), 1600000000, 0);  // earlier in time
    auto noGuid = CaptureMessage(SipInvite("c2"), 1700000000, 0);

    // A message without a GUID has no key to be filed under, so the list must stay empty.
    qv::gateway::AddIosGuidCallRecord(records, *noGuid);
    ASSERT_TRUE(records.Empty());

    qv::gateway::AddIosGuidCallRecord(records, *first);
    // r shares the record with the list, so the later update is expected to show through it
    // without another Find.
    auto r = *records.Find("11-22-33-44");
    EXPECT_EQ(r->callingPartyNumber(), "1000");
    EXPECT_EQ(r->originalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->finalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->IncomingProtocolID(), "1");
    EXPECT_FALSE(first->GetAnalysisCallId().empty());
    // The call reference is the message's own analysis call ID, which must not be empty or the
    // comparison would prove little.
    EXPECT_EQ(r->IncomingProtocolCallRef(), first->GetAnalysisCallId());
    EXPECT_EQ(r->OutgoingProtocolID(), "");
    // Origination on the scale of CDR-file records: milliseconds on the 1904
    // scale, whole seconds since 1970 (milliseconds dropped, not rounded).
    EXPECT_EQ(r->dateTimeOriginationMsec, 1700000000999LL + qv::kMsec1904To1970);
    // 999999 microseconds give 999 milliseconds above, while the seconds stay 1700000000; rounding
    // would have given 1700000001.
    EXPECT_EQ(r->dateTimeOrigination(), "1700000000");
    EXPECT_EQ(r->dateTimeOriginationFormatted(), "11/14/2023 22:13:20");
    EXPECT_EQ(r->dateTimeOriginationFormatted(), qv::cdr::ConvertUtcDateTimeToString(r->dateTimeOrigination()));

    qv::gateway::AddIosGuidCallRecord(records, *second);
    EXPECT_EQ(records.Size(), 1u);
    // Only the final called number moves to 2099; the original one keeps the 2000 of the first
    // message.
    EXPECT_EQ(r->finalCalledPartyNumber(), "2099");
    EXPECT_EQ(r->originalCalledPartyNumber(), "2000");
    EXPECT_EQ(r->OutgoingProtocolID(), "1");
    // Both messages carry Call-ID c1, so the outgoing side, filled by the second one, gets the
    // same reference as the incoming side.
    EXPECT_EQ(r->OutgoingProtocolCallRef(), r->IncomingProtocolCallRef());
    EXPECT_EQ(r->dateTimeOrigination(), "1700000000");  // an earlier later message does not move it
}

// The records made from the first and last message of each GUID equal those
// made from every message in turn, also when the messages come in parts
// (capture ranges, files) that are joined afterwards.
TEST(IosGuidCallRecords, FirstAndLastMessageOfEachGuidMakeTheSameRecords) {
    std::vector<qv::MessageRef<SIPMessage>> all;
    // g-1 comes three times, with called users 2000, 2002 and 2004. Its middle message can be left
    // out because 2004 overwrites 2002 as the final called number.
    const char* guids[] = {"g-1", "g-2", "g-1", "g-3", "g-1", "g-2", "g-4"};
    for (int i = 0; i < 7; ++i)
        all.push_back(CaptureMessage(SipInvite("c" + std::to_string(i), guids[i], std::to_string(2000 + i)),
                                     1700000000 + uint32_t(i), 0));
    // The message without a GUID sits between the others to show that it makes no entry and does
    // not disturb its neighbours. It also makes the list eight long, which the cuts below count
    // on.
    all.insert(all.begin() + 3, CaptureMessage(SipInvite("c-none"), 1700000000, 0));

    // Flattens each record to one string in list order, so comparing two results checks the order
    // of the GUIDs as well as the values.
    auto fields = [](const qv::gateway::GuidCallRecords& records) {
        std::vector<std::string> out;
        for (const auto& [guid, r] : records)
            out.push_back(guid + " " + std::string(r->callingPartyNumber()) + " " +
                          std::string(r->originalCalledPartyNumber()) + " " +
                          std::string(r->finalCalledPartyNumber()) + " " + std::string(r->OutgoingProtocolID()) + " " +
                          std::string(r->OutgoingProtocolCallRef()) + " " + std::string(r->IncomingProtocolCallRef()) +
                          " " + r->dateTimeOrigination());
        return out;
    };
    qv::gateway::GuidCallRecords each;
    for (const auto& m : all) qv::gateway::AddIosGuidCallRecord(each, *m);

    // Cuts 0 and 8 leave one part empty. Cut 2 gives 2 entries in the head (g-1, g-2) and 4 in the
    // tail; cut 5 gives 3 and 3, so both joins hold 6.
    for (size_t cut : {size_t(0), size_t(2), size_t(5), all.size()}) {
        SCOPED_TRACE(cut);
        qv::GuidCallMessages head, tail;
        for (size_t i = 0; i < all.size(); ++i) (i < cut ? head : tail).Add(all[i]);
        // The head must hold the earlier messages: its entries are replayed first, and the first
        // message of a GUID fixes the original called number.
        head.AppendFrom(tail);
        EXPECT_TRUE(tail.empty());
        // One entry per GUID within a part; a GUID found in both parts has one in each.
        EXPECT_EQ(head.Entries().size(), cut == 0 || cut == all.size() ? 4u : 6u);
        qv::gateway::GuidCallRecords kept;
        for (const auto& e : head.Entries()) {
            qv::gateway::AddIosGuidCallRecord(kept, *e.first);
            // last is null when a part holds a single message of the GUID, as with g-3 and g-4.
            // After a join, the tail's first message for a known GUID acts as one more update.
            if (e.last) qv::gateway::AddIosGuidCallRecord(kept, *e.last);
        }
        EXPECT_EQ(fields(kept), fields(each));
        // The same from the users read ahead into the entries, as the merge makes them.
        head.ReadRecordValues();
        qv::gateway::GuidCallRecords readAhead;
        for (const auto& e : head.Entries()) {
            // The users may be taken from an entry only when its read flag is set; otherwise they
            // have to come from the messages.
            ASSERT_TRUE(e.read);
            qv::gateway::AddIosGuidCallRecord(readAhead, *e.first, head.FirstFromUser(e), head.FirstToUser(e));
            // No calling user is passed for the last message, and the comparison below requires
            // that the empty text does not replace the calling number already in the record.
            if (e.last) qv::gateway::AddIosGuidCallRecord(readAhead, *e.last, "", head.LastToUser(e));
        }
        EXPECT_EQ(fields(readAhead), fields(each));
    }
}

// The values are read ahead on each reading thread, from texts packed by
// then; all those threads do it at once, so none keeps the frames it unpacked.
TEST(IosGuidCallRecords, ValuesReadAheadLeaveNoTextsUnpacked) {
    if (!qv::TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    qv::GuidCallMessages calls;
    std::thread([&] {
        // The scope has to be alive while the messages are made, since it is what gets their texts
        // packed on this thread.
        qv::TextPackingScope pack;
        // Three messages in a row share a GUID, giving 100 entries. Entry 7 comes from i = 21, 22
        // and 23, hence the users 2021 and 2023 expected below.
        for (int i = 0; i < 300; ++i)
            calls.Add(CaptureMessage(SipInvite("c" + std::to_string(i), "g-" + std::to_string(i / 3),
                                               std::to_string(2000 + i)),
                                     1700000000, 0));
    }).join();
    ASSERT_EQ(calls.Entries().size(), 100u);
    std::thread([&] {
        calls.ReadRecordValues();
        // Asked on the reading thread itself, before it ends, because the main thread did none of
        // this unpacking.
        EXPECT_EQ(qv::TextSlice::HeldViewFrames(), 0u);
    }).join();
    EXPECT_EQ(calls.FirstToUser(calls.Entries()[7]), "2021");
    EXPECT_EQ(calls.LastToUser(calls.Entries()[7]), "2023");
    EXPECT_EQ(calls.FirstFromUser(calls.Entries()[7]), "1000");
    // The messages themselves must still give the same users, now unpacked on another thread than
    // the one that packed them.
    EXPECT_EQ(calls.Entries()[7].first->GetToHeaderUser(), "2021");
    EXPECT_EQ(calls.Entries()[7].last->GetToHeaderUser(), "2023");
}

// Users are kept with a size byte each: a longer one is left to its message,
// and the users of the entries around it still read right, also once the
// list is joined after another.
TEST(IosGuidCallRecords, UsersTooLongToKeepAreLeftToTheirMessages) {
    // 300 characters exceed 255, the largest length one size byte can hold.
    const std::string longUser(300, '7');
    qv::GuidCallMessages head, tail;
    head.Add(CaptureMessage(SipInvite("c0", "g-0", "2000"), 1700000000, 0));
    tail.Add(CaptureMessage(SipInvite("c1", "g-1", "2001"), 1700000000, 0));
    tail.Add(CaptureMessage(SipInvite("c2", "g-2", longUser), 1700000000, 0));
    tail.Add(CaptureMessage(SipInvite("c3", "g-3", "2003"), 1700000000, 0));
    tail.Add(CaptureMessage(SipInvite("c4", "g-3", longUser), 1700000000, 0));
    // g-1 gets its last message after the long users were added, so its values must be read right
    // although the entries behind it cannot be kept.
    tail.Add(CaptureMessage(SipInvite("c5", "g-1", "2005"), 1700000000, 0));
    head.ReadRecordValues();
    tail.ReadRecordValues();
    // Joining after both reads moves the tail's entries behind the head's: g-1 goes from index 0
    // to index 1, and its kept users must still be found from there.
    head.AppendFrom(tail);
    const auto& e = head.Entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(e[0].read && e[1].read);
    EXPECT_FALSE(e[2].read);
    // g-3 starts with the short user 2003, but its last one is too long, and that alone leaves the
    // whole entry unread.
    EXPECT_FALSE(e[3].read);
    EXPECT_EQ(head.FirstToUser(e[0]), "2000");
    EXPECT_EQ(head.FirstFromUser(e[1]), "1000");
    EXPECT_EQ(head.FirstToUser(e[1]), "2001");
    EXPECT_EQ(head.LastToUser(e[1]), "2005");
    EXPECT_EQ(e[2].first->GetToHeaderUser(), longUser);
}

// The three times are one second apart, 1699999999, 1700000000 and 1700000001, so a record on
// another scale or with another epoch would fall out of order.
TEST(IosGuidCallRecords, SortWithCdrFileRecords) {
    AppFixture fx;
    auto m = CaptureMessage(SipInvite("c1", "1-2-3-4"), 1700000000, 0);
    auto sipRecord = qv::gateway::NewSipCallRecord(*m);
    auto before = CdrDataStruct::FromCdrFileLine("1,1,1,1,1699999999");
    auto after = CdrDataStruct::FromCdrFileLine("1,1,1,1,1700000001");
    ASSERT_TRUE(before && after);
    EXPECT_LT(before->dateTimeOriginationMsec, sipRecord->dateTimeOriginationMsec);
    EXPECT_LT(sipRecord->dateTimeOriginationMsec, after->dateTimeOriginationMsec);
    EXPECT_EQ(std::stoll(before->dateTimeOrigination()) + 1, std::stoll(sipRecord->dateTimeOrigination()));
}

TEST(GatewayReaders, OneLoadOfEveryKindThroughTheParseDriver) {
    AppFixture fx;
    auto sink = std::make_shared<RecordingLoadSink>();
    fx.app.SetLoadSink(sink);
    TempDir dir;
    FrameSpec f;
    f.payload = SipInvite("c-pcap", "5-6-7-8");
    FrameSpec tcp = f;
    tcp.protocol = 6;
    tcp.payload = SipResponse("200 OK", "c-pcap", "5-6-7-8");
    // The UDP request and the TCP response share one GUID, and the same two records are written in
    // both byte orders, so four messages lead to a single call record.
    const std::vector<PcapRecord> recs = {{1700000000, 0, EthernetFrame(f)}, {1700000001, 0, EthernetFrame(tcp)}};
    const std::vector<std::filesystem::path> files = {
        dir.Write("le.pcap", PcapFile(recs, true)),
        dir.Write("be.pcap", PcapFile(recs, false)),
        dir.Write("trace.dat", EventTraceFile({{1700000002000ULL, SipInvite("c-ev", "9-9-9-9"), 1, 0}})),
        std::filesystem::path(QV_FIXTURE_DIR) / "gateway" / "ios_debug.txt",
        std::filesystem::path(QV_FIXTURE_DIR) / "gateway" / "rivozur.txt",
    };
    ASSERT_TRUE(fx.app.ParseFiles(files, true));
    // 2 + 2 capture, 1 event trace, 6 gateway debug, 2 second flavour.
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 13);
    // CountRows matches part of a row, so a kind whose number begins another, such as 1 beside 10,
    // would be counted too often here.
    for (const char* kind : {"Detected File Type: 10", "Detected File Type: 11", "Detected File Type: 5",
                             "Detected File Type: 4", "Detected File Type: 16"})
        EXPECT_EQ(fx.CountRows(kind), 1) << kind;
    // Records by GUID: 5-6-7-8 (both captures), 9-9-9-9, 1-2-3-4 (second flavour).
    ASSERT_TRUE(fx.app.Working().iosGuidList);
    EXPECT_EQ(fx.app.Working().iosGuidList->Size(), 3u);
    ASSERT_TRUE(fx.app.Working().parseCallList);
    EXPECT_GE(fx.app.Working().parseCallList->GetNumCalls(), 3);
}

}  // namespace call_record_test
}  // namespace
