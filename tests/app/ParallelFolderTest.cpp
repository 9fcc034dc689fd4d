// A folder of call-manager traces whose files share calls, devices and H.245
// endpoints, loaded (and then appended to) with one worker and with many,
// whole and in ranges: every worker count lists the same messages with the
// same details, and leaves the same maps, aliases, calls and value sets.
// Each call begins in one file and ends in the next, so what joins its
// messages (Call-ID, MGCP transaction, H.245 transport, conference id,
// station handle) crosses a file boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/FileKinds.h"
#include "app/MessageExport.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/AddressMaps.h"
#include "correlation/H323Maps.h"
#include "decoders/q931/Q931Message.h"
#include "model/MessageList.h"

namespace {
namespace parallel_folder_test {

namespace {

constexpr const char* kHead =
    "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00, AppName: CallManager, ClusterID: "
    "StandAloneCluster, NodeID: cucm1, HostName: cucm1, HostIPAddress: ::ffff:10.1.1.10, AppVersion: 10.5\n";

// A call's first entries: its SIP INVITE, its Q.931 and H.225 setups (the
// latter announcing the H.245 transport and the conference id), an MGCP
// command and a station going off hook.
constexpr const char* kOpening = R"(@.000 |{t}.100 |AppInfo  |SIPUdp - wait_SdlReadRsp: Incoming SIP UDP message size 300 from {net}.20:[5060]:
[{c},NET]
INVITE sip:2000@10.1.1.10:5060 SIP/2.0
Via: SIP/2.0/UDP {net}.20:5060;branch=z9hG4bK{c}
From: "Caller {c}" <sip:1000@{net}.20>;tag=from{c}
To: <sip:2000@10.1.1.10>
Call-ID: call-{c}@{net}.20
CSeq: 101 INVITE
Content-Length: 0

@.000 |{t}.200 |AppInfo  |In  Message -- PriSetupMsg -- Protocol= PriNi2Protocol
@.001 |{t}.201 |AppInfo  |MMan_Id= 1. (iep= 0 dsl= 0 sapi= 0 ces= 0 IpAddr=1401010a IpPort=2427)
@.002 |{t}.202 |AppInfo  |IsdnMsgData2= 08 02 00 {cr} 05 04 03 80 90 A2 18 03 A9 83 81
@.000 |{t}.300 |AppInfo  |Out Message -- H225SetupMsg -- Protocol= H225Protocol
@.001 |{t}.301 |AppInfo  |IsdnMsgData1= 08 02 00 {cr} 05 04 03 80 90 A2
@.002 |{t}.301 |AppInfo  |MMan_Id= 1. (iep= 0 dsl= 0 IpAddr=1601010a IpPort=1720)
@.003 |{t}.301 |AppInfo  |value H323-UserInformation ::= 
@.004 |{t}.301 |AppInfo  |{
@.005 |{t}.301 |AppInfo  |  h323-uu-pdu 
@.006 |{t}.301 |AppInfo  |  {
@.007 |{t}.301 |AppInfo  |    h323-message-body setup : 
@.008 |{t}.301 |AppInfo  |      conferenceID '{conf}'H,
@.009 |{t}.301 |AppInfo  |      h245Address ipAddress : 
@.010 |{t}.301 |AppInfo  |        ip '{iphex}16'H,
@.011 |{t}.301 |AppInfo  |        port {port}
@.012 |{t}.301 |AppInfo  |  }
@.013 |{t}.301 |AppInfo  |}
@.000 |{t}.400 |AppInfo  |MGCPHandler send msg SUCCESSFULLY to: {net}.30
CRCX {c} S0/DS1-0/1@gw{a} MGCP 0.1
C: A00000000{c}
@.000 |{t}.500 |SdlSig   |StationInputData                       |restart0                       |StationD(1,100,20,{c})           |StationInit(1,100,19,1)         |1,100,20,{c}.1^{net}.50^SEP{a}     |*TraceFlagOverrode
@.001 |{t}.501 |AppInfo  |StationInit: {handle} OffHook <IP::{net}.50> <DEV::SEP{a}>
)";

// Its last entries, a file later: the SIP answer, the H.245 channel's
// transport and a dump on it, the MGCP response and the station's display.
constexpr const char* kClosing = R"(@.000 |{t}.600 |AppInfo  |SIPUdp - wait_SdlSPISignal: Outgoing SIP UDP message to {net}.20:[5060]:
[{c},NET]
SIP/2.0 180 Ringing
Via: SIP/2.0/UDP {net}.20:5060;branch=z9hG4bK{c}
From: "Caller {c}" <sip:1000@{net}.20>;tag=from{c}
To: <sip:2000@10.1.1.10>;tag=to{c}
Call-ID: call-{c}@{net}.20
CSeq: 101 INVITE
Content-Length: 0

@.000 |{t}.650 |AppInfo  |H245Interface-({c})::waitTransportAddress - ip = ({net}.22), port = {port}, status ok
@.000 |{t}.700 |AppInfo  |H245ASN - TtPid=(1,100,60,{c}) -Outgoing -value MultimediaSystemControlMessage ::= request : terminalCapabilitySet : 
@.001 |{t}.700 |AppInfo  |{
@.002 |{t}.700 |AppInfo  |  sequenceNumber 1
@.003 |{t}.700 |AppInfo  |}
@.000 |{t}.800 |AppInfo  |MGCPHandler received msg from: {net}.30
200 {c} OK
@.000 |{t}.900 |AppInfo  |StationD: {handle} DisplayText text='Hello {c}'
)";

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// `shape` filled in for call c at second `second` of minute `minute`; the
// entries take SDL numbers from `number` on.
std::string Entries(const char* shape, int c, int minute, int second, int& number) {
    std::string s = shape;
    char buf[64];
    std::snprintf(buf, sizeof buf, "10:%02d:%02d", minute, second);
    ReplaceAll(s, "{t}", buf);
    // Few subnets, handles and ports: devices, stations and H.245 endpoints
    // come back in call after call, file after file.
    const int a = c % 5 + 1;
    ReplaceAll(s, "{net}", "10.1." + std::to_string(a));
    std::snprintf(buf, sizeof buf, "0A01%02X", a);
    ReplaceAll(s, "{iphex}", buf);
    ReplaceAll(s, "{port}", std::to_string(17000 + c % 3));
    std::snprintf(buf, sizeof buf, "%032X", c);
    ReplaceAll(s, "{conf}", buf);
    std::snprintf(buf, sizeof buf, "%02X", c % 200 + 1);
    ReplaceAll(s, "{cr}", buf);
    std::snprintf(buf, sizeof buf, "%07d", c % 4);
    ReplaceAll(s, "{handle}", buf);
    ReplaceAll(s, "{a}", std::to_string(a));
    ReplaceAll(s, "{c}", std::to_string(c));
    // Each entry ("@" at a line's start) its own SDL number.
    std::string out;
    size_t from = 0;
    while (from < s.size()) {
        size_t end = s.find('\n', from);
        end = end == std::string::npos ? s.size() : end + 1;
        std::string line = s.substr(from, end - from);
        if (line.rfind("@.000", 0) == 0) ++number;
        if (line[0] == '@') {
            std::snprintf(buf, sizeof buf, "%08d", number);
            line.replace(0, 1, buf);
        }
        out += line;
        from = end;
    }
    return out;
}

std::string CallText(const qv::cdr::CdrDataStruct& c) {
    std::string out;
    for (const auto& p : qv::cdr::CdrDataStruct::ColumnProperties())
        if (const std::string v = c.Text(p.column); !v.empty()) out += std::string(p.key) + "=" + v + " ";
    return out + "\n";
}

std::string Lines(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += s + "\n";
    return out;
}

// Everything the load leaves that the window shows or a later load builds on.
std::vector<std::string> Outcome(qv::app::App& app, const qv::app::RecordingLoadSink& sink) {
    std::vector<std::string> out;
    out.push_back(qv::app::SummaryExportText(qv::app::BuildMessageRows(*app.Working().msgList)));
    out.push_back(qv::app::DetailExportText(*app.Working().msgList));
    std::string maps =
        "dumps=" + std::to_string(app.Working().h225msgList ? app.Working().h225msgList->GetNumMessages() : 0) + "\n";
    if (app.Working().deviceAliasList)
        for (const auto& d : app.Working().deviceAliasList->GetAllItems())
            maps += d->ipAddr + " = " + d->description + "\n";
    if (app.Working().h245pidToTransportMap)
        for (const auto& [k, v] : app.Working().h245pidToTransportMap->h245PidToIpPortList)
            maps += k + " -> " + std::string(v.IpAddr()) + ":" + std::string(v.Port()) + "\n";
    if (app.Working().h245TransportToH225MessageMap)
        for (const auto& [k, m] : app.Working().h245TransportToH225MessageMap->h245IpPortToH225Map)
            maps += std::string(k.view()) + " -> " + (m ? m->GetCallRefText() : "-") + "\n";
    if (app.Working().h225ConfIdToCallRefMap)
        for (const auto& [k, r] : app.Working().h225ConfIdToCallRefMap->theMap)
            maps += std::string(k) + " -> " + std::to_string(r) + "\n";
    out.push_back(maps);
    std::string calls;
    if (app.Working().parseCallList)
        for (int64_t n = 1; n <= app.Working().parseCallList->GetNumCalls(); ++n)
            if (auto c = app.Working().parseCallList->GetCallN(n)) calls += CallText(*c);
    out.push_back(calls);
    const qv::app::FilterValueLists& v = sink.ValueLists();
    out.push_back(Lines(v.deviceIp) + Lines(v.callRef) + Lines(v.callId) + Lines(v.tcpHandle) + Lines(v.messageName));
    out.push_back(sink.linesProcessedText);
    return out;
}

}  // namespace

TEST(ParallelFolder, FilesSharingCallsDevicesAndEndpointsLoadAlikeOnAnyWorkerCount) {
    struct Restore {
        ~Restore() { qv::app::SetStreaming({}); }
    } restore;
    qvtest::TempDir dir;
    constexpr int kFiles = 6, kCallsPerFile = 40;
    std::vector<std::filesystem::path> files;
    for (int k = 0; k < kFiles; ++k) {
        std::string text = kHead;
        int number = 100;
        for (int i = 0; i < kCallsPerFile; ++i) {
            // The first half of this file's call i, then the second half of the previous file's.
            text += Entries(kOpening, k * kCallsPerFile + i + 1, k, i, number);
            if (k > 0) text += Entries(kClosing, (k - 1) * kCallsPerFile + i + 1, k, i, number);
        }
        char name[32];
        std::snprintf(name, sizeof name, "SDL001_100_%06d.txt", k + 1);
        files.push_back(qvtest::WriteFile(dir / name, text));
    }
    // Every worker count reads the files forward; the many read them in
    // ranges too, or whole.
    auto load = [&](int workers, uint64_t rangeBytes) {
        qv::app::SetStreaming({0, 4096, 4096, true, rangeBytes});
        qvtest::Fixture fx;
        fx.app.SetLoadWorkers(workers);
        EXPECT_TRUE(fx.app.ParseFiles(files, true));
        std::vector<std::string> out = Outcome(fx.app, *fx.sink);
        // An appending load builds on the list the first one left.
        EXPECT_TRUE(fx.app.ParseFiles({files[1], files[4]}, false));
        for (std::string& part : Outcome(fx.app, *fx.sink)) out.push_back(std::move(part));
        return out;
    };
    const std::vector<std::string> one = load(1, 0);
    // The calls were read, and joined across the files.
    EXPECT_NE(one[0].find("H245"), std::string::npos);
    EXPECT_NE(one[0].find("CRCX"), std::string::npos);
    EXPECT_NE(one[0].find("OffHook"), std::string::npos);
    EXPECT_NE(one[2].find("10.1.3.22:17001 -> "), std::string::npos) << one[2];
    for (int workers : {2, 4, 8}) {
        for (uint64_t rangeBytes : {uint64_t(0), uint64_t(3000)}) {
            const std::vector<std::string> many = load(workers, rangeBytes);
            ASSERT_EQ(many.size(), one.size());
            for (size_t i = 0; i < one.size(); ++i)
                EXPECT_TRUE(many[i] == one[i]) << "part " << i << ", " << workers << " workers, ranges of "
                                               << rangeBytes << " bytes";
        }
    }
}

}  // namespace parallel_folder_test
}  // namespace
