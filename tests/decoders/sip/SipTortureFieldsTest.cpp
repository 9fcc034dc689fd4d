// Every field the SIP constructors read, for every message of the public SIP
// torture set, through a capture, a call-manager dump and a log record: the
// readers are tuned for speed, and these odd messages are where a faster scan
// most easily reads a field differently. The expected fields were written by
// the readers as they were before that tuning, and are kept as a digest per
// message: the fixture names each message and holds none of its text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "decoders/sip/PcapHeaderData.h"
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/SipHeaderText.h"
#include "../../support/FileText.h"

namespace {
namespace sip_torture_fields_test {

using qv::app::App;
using qv::sip::PcapHeaderData;
using qv::sip::SIPMessage;
using qv::sip::SipBlockLayout;

namespace {

const std::string kTortureFolder = std::string(QV_CORPUS_DIR) + "/rfc4475";
const std::string kExpected = std::string(QV_FIXTURE_DIR) + "/sip/torture-fields.txt";

std::string Hex(std::string_view raw) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

// One line of fields; the text and its digest as MD5s, so that a changed
// byte anywhere shows without the lines growing to the messages' size.
std::string Fields(SIPMessage& m) {
    std::string out;
    auto add = [&](std::string_view v) {
        out += '|';
        out += v;
    };
    add(m.GetMessageName());
    add(m.IsRequest() ? "req" : "resp");
    add(m.GetDirectionText());
    add(m.GetIPAddress());
    add(m.GetNodeId());
    add(m.GetPortNumber());
    add(m.GetFromHeaderUser());
    add(m.GetDeviceTag());
    add(m.GetToHeaderUser());
    add(m.GetToTag());
    add(m.GetViaHeaderIp());
    add(m.GetCallId());
    add(m.GetCSeqNumAndMethod());
    add(m.GetContentType());
    add(m.hasRavivGuid ? std::string("guid:") + std::string(m.RavivGuid) : std::string("-"));
    add(m.GetSessionIdLocal());
    add(m.GetSessionIdRemote());
    add(m.GetRemoteCcCallId());
    add(std::to_string(m.GetEpochTimestamp()));
    add(Hex(qv::sip::Md5Raw(m.GetMsgText())));
    add(Hex(m.GetMsgHash()));
    // Field values of these messages hold no line ends of their own but may
    // hold other control bytes: keep the file one line per message.
    for (char& c : out)
        if (c == '\n' || c == '\r') c = '~';
    return out;
}

std::vector<std::string> TortureFiles() {
    std::vector<std::string> files;
    std::istringstream index(qvtest::ReadFileText(kTortureFolder + "/INDEX.tsv"));
    std::string line;
    std::getline(index, line);  // column names
    while (std::getline(index, line))
        if (!line.empty()) files.push_back(line.substr(0, line.find('\t')));
    return files;
}

TEST(SipTortureFields, EveryConstructorReadsWhatItDidBefore) {
    if (!std::ifstream(kTortureFolder + "/INDEX.tsv")) GTEST_SKIP() << "corpus folder " << kTortureFolder << " not found";
    PcapHeaderData capture;
    capture.srcIp = "192.0.2.10";
    capture.dstIp = "192.0.2.20";
    capture.protocol = "UDP";
    capture.srcPort = 5060;
    capture.dstPort = 5062;
    const std::string udpHead = "00000100.001 |10:00:00.101 |AppInfo  |SIPUdp - wait_SdlReadRsp: Incoming SIP UDP "
                                "message size 512 from 10.1.2.20:[5060]:\r[1,NET]\r";
    const std::string tcpHead = "00000102.000 |10:00:00.300 |AppInfo  |SIPTcp - wait_SdlSPISignal: Outgoing SIP TCP "
                                "message to 10.1.2.21 on port 5061 index 1\r[2,NET]\r";

    std::string got;
    for (const std::string& file : TortureFiles()) {
        App::ResetForTesting();
        const std::string text = qvtest::ReadFileText(kTortureFolder + "/" + file);
        SIPMessage fromCapture(text, capture);
        SIPMessage fromUdpDump(udpHead + text, "03/05/2023", true, 3600, nullptr, false, nullptr, "",
                               SipBlockLayout::kCallManager);
        SIPMessage fromTcpDump(tcpHead + text, "03/05/2023", true, 3600, nullptr, false, nullptr, "",
                               SipBlockLayout::kCallManager);
        SIPMessage fromRecord(text, "192.0.2.10", "5060", "192.0.2.20", "5060", 1700000000000, "RX");
        auto line = [&](const char* how, SIPMessage& m) {
            got += file + " " + how + " " + Hex(qv::sip::Md5Raw(Fields(m))) + "\n";
        };
        line("capture", fromCapture);
        line("udp-dump", fromUdpDump);
        line("tcp-dump", fromTcpDump);
        line("record", fromRecord);
    }
    const std::string want = qvtest::ReadFileText(kExpected);
    ASSERT_FALSE(want.empty()) << kExpected;
    // Line by line, so a difference names its message.
    std::istringstream g(got), w(want);
    std::string gl, wl;
    while (std::getline(w, wl)) {
        ASSERT_TRUE(std::getline(g, gl)) << "missing: " << wl;
        EXPECT_EQ(gl, wl);
    }
    EXPECT_FALSE(std::getline(g, gl)) << "extra: " << gl;
}

}  // namespace

}  // namespace sip_torture_fields_test
}  // namespace
