// Shared pieces of the gateway reader tests: a fresh application with the
// load objects a reader writes, builders for capture and event-trace files,
// and a private temporary folder for the binary files built on the fly.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/UiHost.h"
#include "cdr/record/CdrDataStruct.h"
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/PcapHeaderData.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"

namespace gwtest {

struct AppFixture {
    AppFixture() : app(qv::app::App::ResetForTesting()) {
        ui = std::make_shared<qv::app::HeadlessUi>();
        app.SetUi(ui);
        app.Working().msgList = std::make_shared<qv::MessageList>();
        app.Working().messageTypesFound = std::make_shared<qv::containsMessageType>();
    }
    std::vector<qv::MessagePtr> Messages() const {
        std::vector<qv::MessagePtr> out;
        for (int64_t n = 1; n <= app.Working().msgList->GetNumMessages(); ++n)
            out.push_back(app.Working().msgList->GetMessageN(n));
        return out;
    }
    qv::MessageRef<qv::sip::SIPMessage> Sip(size_t i) const {
        return qv::dynamic_pointer_cast<qv::sip::SIPMessage>(Messages().at(i));
    }
    int CountRows(const std::string& part) const {
        int n = 0;
        for (auto& r : ui->debugRows) n += r.find(part) != std::string::npos;
        return n;
    }
    qv::app::App& app;
    std::shared_ptr<qv::app::HeadlessUi> ui;
};

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvgw-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
        auto p = path_ / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }

private:
    std::filesystem::path path_;
};

// ---- byte builders ----
inline void PutBe(std::string& s, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}
inline void PutLe(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}

struct FrameSpec {
    std::string payload;
    uint8_t protocol = 17;  // 17 UDP, 6 TCP, 47 GRE, 132 SCTP
    uint8_t src[4] = {10, 0, 0, 1};
    uint8_t dst[4] = {10, 0, 0, 2};
    uint16_t srcPort = 5060;
    uint16_t dstPort = 5070;
    bool vlan = false;
    int ipOptionBytes = 0;   // multiple of 4
    int tcpOptionBytes = 0;  // multiple of 4
    int padding = 0;         // bytes after the IP datagram (Ethernet filler)
    uint16_t fragmentField = 0;
    int tunnels = 0;         // IPv4-in-IPv4 levels around the datagram (protocol 4)
};

// An IPv4 datagram: header (with options) and body.
inline std::string Ipv4Packet(uint8_t protocol, const uint8_t* src, const uint8_t* dst, const std::string& body,
                              int optionBytes = 0, uint16_t fragmentField = 0) {
    std::string ip;
    const int ihl = 20 + optionBytes;
    ip += char(0x40 | (ihl / 4));
    ip += char(0);
    PutBe(ip, ihl + body.size(), 2);
    PutBe(ip, 1, 2);
    PutBe(ip, fragmentField, 2);
    ip += char(64);
    ip += char(protocol);
    PutBe(ip, 0, 2);
    ip.append(reinterpret_cast<const char*>(src), 4);
    ip.append(reinterpret_cast<const char*>(dst), 4);
    ip.append(size_t(optionBytes), char(1));
    return ip + body;
}

// The transport segment of the frame's protocol (FrameSpec::protocol), carrying its payload.
inline std::string TransportSegment(const FrameSpec& f) {
    std::string t;
    if (f.protocol == 17) {
        PutBe(t, f.srcPort, 2);
        PutBe(t, f.dstPort, 2);
        PutBe(t, 8 + f.payload.size(), 2);
        PutBe(t, 0, 2);
    } else if (f.protocol == 6) {
        PutBe(t, f.srcPort, 2);
        PutBe(t, f.dstPort, 2);
        PutBe(t, 1, 4);  // sequence
        PutBe(t, 0, 4);  // ack
        t += char(((20 + f.tcpOptionBytes) / 4) << 4);
        t += char(0x18);  // PSH ACK
        PutBe(t, 65535, 2);
        PutBe(t, 0, 4);
        t.append(size_t(f.tcpOptionBytes), char(1));  // NOPs
    } else if (f.protocol == 47) {
        // GRE carrying an IPv4 datagram with the payload in UDP.
        FrameSpec inner = f;
        inner.protocol = 17;
        PutBe(t, 0, 2);       // no checksum, key or sequence
        PutBe(t, 0x0800, 2);  // IPv4 inside
        return t + Ipv4Packet(17, f.src, f.dst, TransportSegment(inner));
    } else if (f.protocol == 132) {
        // SCTP common header and one DATA chunk holding the payload.
        PutBe(t, f.srcPort, 2);
        PutBe(t, f.dstPort, 2);
        PutBe(t, 0x01020304, 4);  // verification tag
        PutBe(t, 0, 4);           // checksum
        t += char(0);             // DATA
        t += char(3);             // first and last fragment
        PutBe(t, 16 + f.payload.size(), 2);
        PutBe(t, 1, 4);  // TSN
        PutBe(t, 0, 2);  // stream
        PutBe(t, 0, 2);  // stream sequence
        PutBe(t, 0, 4);  // payload protocol
    }
    return t + f.payload;
}

// An Ethernet frame carrying IPv4 and the transport it describes, inside
// `tunnels` levels of IPv4-in-IPv4 (outer addresses 192.0.2.1 to 192.0.2.2).
inline std::string EthernetFrame(const FrameSpec& f) {
    std::string ip = Ipv4Packet(f.protocol, f.src, f.dst, TransportSegment(f), f.ipOptionBytes, f.fragmentField);
    const uint8_t outerSrc[4] = {192, 0, 2, 1}, outerDst[4] = {192, 0, 2, 2};
    for (int i = 0; i < f.tunnels; ++i) ip = Ipv4Packet(4, outerSrc, outerDst, ip);

    std::string eth(12, char(0x02));
    if (f.vlan) {
        PutBe(eth, 0x8100, 2);
        PutBe(eth, 100, 2);
    }
    PutBe(eth, 0x0800, 2);
    return eth + ip + std::string(size_t(f.padding), char(0));
}

// An Ethernet frame carrying IPv6/UDP (not decoded by the reader).
inline std::string Ipv6Frame(const std::string& payload) {
    std::string eth(12, char(0x02));
    PutBe(eth, 0x86DD, 2);
    std::string ip;
    PutBe(ip, 0x60000000, 4);
    PutBe(ip, 8 + payload.size(), 2);
    ip += char(17);
    ip += char(64);
    ip.append(32, char(0x20));
    std::string udp;
    PutBe(udp, 5060, 2);
    PutBe(udp, 5060, 2);
    PutBe(udp, 8 + payload.size(), 2);
    PutBe(udp, 0, 2);
    return eth + ip + udp + payload;
}

struct PcapRecord {
    uint32_t sec = 1700000000;
    uint32_t usec = 123456;
    std::string frame;
    int64_t inclLenOverride = -1;  // write this captured length instead of the frame's
    int64_t origLenOverride = -1;  // write this length on the wire instead of the frame's
};

inline std::string PcapFile(const std::vector<PcapRecord>& records, bool littleEndian, uint32_t linkType = 1) {
    std::string s;
    auto put = [&](uint64_t v, int bytes) { littleEndian ? PutLe(s, v, bytes) : PutBe(s, v, bytes); };
    put(0xA1B2C3D4u, 4);
    put(2, 2);
    put(4, 2);
    put(0, 4);
    put(0, 4);
    put(65535, 4);
    put(linkType, 4);
    for (const auto& r : records) {
        put(r.sec, 4);
        put(r.usec, 4);
        put(r.inclLenOverride >= 0 ? uint64_t(r.inclLenOverride) : r.frame.size(), 4);
        put(r.origLenOverride >= 0 ? uint64_t(r.origLenOverride) : r.frame.size(), 4);
        s += r.frame;
    }
    return s;
}

// ---- event-trace dumps ----
struct TraceRecord {
    uint64_t timestamp = 1700000000123ULL;
    std::string data;  // up to 499 bytes, zero-filled
    uint32_t isComplete = 1;
    uint32_t isSent = 1;
};

inline std::string EventTraceRecord(const TraceRecord& r) {
    std::string s;
    PutBe(s, r.timestamp, 8);
    PutBe(s, 42, 8);
    s += char(1);
    s += char(2);
    std::string data = r.data.substr(0, 499);
    data.resize(499, '\0');
    s += data;
    s.append(3, char(0x55));
    PutBe(s, r.isComplete, 4);
    PutBe(s, r.isSent, 4);
    return s;
}

inline std::string EventTraceFile(const std::vector<TraceRecord>& records) {
    std::string s;
    PutBe(s, 184, 4);
    PutBe(s, 528, 4);
    PutBe(s, 0, 4);
    for (const auto& r : records) s += EventTraceRecord(r);
    return s;
}

// A small SIP request / response with CRLF line ends.
inline std::string SipInvite(const std::string& callId = "call-1@10.0.0.1", const std::string& guid = "",
                             const std::string& toUser = "2000") {
    std::string s = "INVITE sip:" + toUser + "@10.0.0.2:5060 SIP/2.0\r\n"
                    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
                    "From: <sip:1000@10.0.0.1>;tag=abc\r\n"
                    "To: <sip:" + toUser + "@10.0.0.2>\r\n"
                    "Call-ID: " + callId + "\r\n"
                    "CSeq: 101 INVITE\r\n";
    if (!guid.empty()) s += "Raviv-Guid: " + guid + "\r\n";
    s += "Content-Length: 0\r\n\r\n";
    return s;
}

inline std::string SipResponse(const std::string& status, const std::string& callId = "call-1@10.0.0.1",
                               const std::string& guid = "", const std::string& toUser = "2000") {
    std::string s = "SIP/2.0 " + status + "\r\n"
                    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
                    "From: <sip:1000@10.0.0.1>;tag=abc\r\n"
                    "To: <sip:" + toUser + "@10.0.0.2>;tag=def\r\n"
                    "Call-ID: " + callId + "\r\n"
                    "CSeq: 101 INVITE\r\n";
    if (!guid.empty()) s += "Raviv-Guid: " + guid + "\r\n";
    s += "Content-Length: 0\r\n\r\n";
    return s;
}

}  // namespace gwtest
