// Writes a classic pcap capture (little-endian, Ethernet) of SIP calls for
// benchmarking the capture reader: each call is INVITE (with SDP), 100, 180,
// 200 (with SDP), ACK, BYE, 200 - seven packets, one in ten calls over TCP
// and one in five frames with an 802.1Q tag.
//
//   gen-pcap [--orig-len N] [OUTPUT [CALLS]]     (defaults: /tmp/big.pcap, 100000)
//
// --orig-len N writes N as every packet's length on the wire instead of its
// captured length, as capture tools that leave it out (0) or that cut
// packets short do.
//
// The capture is written whole or not at all: a run that cannot write it (a
// full disk) says why, ends with status 1 and leaves no part of it behind.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "base/AtomicFile.h"
#include "base/BrokenPipe.h"

namespace {

void PutLe(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void PutBe(std::string& s, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

struct Endpoint {
    uint32_t ip;
    uint16_t port;
};

std::string Ip(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." + std::to_string((ip >> 8) & 255) +
           "." + std::to_string(ip & 255);
}

std::string Frame(const std::string& payload, Endpoint src, Endpoint dst, bool tcp, bool vlan, uint32_t seq) {
    std::string transport;
    PutBe(transport, src.port, 2);
    PutBe(transport, dst.port, 2);
    if (tcp) {
        PutBe(transport, seq, 4);
        PutBe(transport, 0, 4);
        transport += char(5 << 4);
        transport += char(0x18);
        PutBe(transport, 65535, 2);
        PutBe(transport, 0, 4);
    } else {
        PutBe(transport, 8 + payload.size(), 2);
        PutBe(transport, 0, 2);
    }
    std::string ip;
    ip += char(0x45);
    ip += char(0);
    PutBe(ip, 20 + transport.size() + payload.size(), 2);
    PutBe(ip, seq & 0xFFFF, 2);
    PutBe(ip, 0x4000, 2);
    ip += char(64);
    ip += char(tcp ? 6 : 17);
    PutBe(ip, 0, 2);
    PutBe(ip, src.ip, 4);
    PutBe(ip, dst.ip, 4);
    std::string eth = std::string("\x00\x1b\x54\x11\x22\x33\x00\x1b\x54\x44\x55\x66", 12);
    if (vlan) {
        PutBe(eth, 0x8100, 2);
        PutBe(eth, 42, 2);
    }
    PutBe(eth, 0x0800, 2);
    return eth + ip + transport + payload;
}

std::string Sdp(const std::string& host, int port) {
    return "v=0\r\no=SIP-GW-UserAgent 1234 5678 IN IP4 " + host +
           "\r\ns=SIP Call\r\nc=IN IP4 " + host + "\r\nt=0 0\r\nm=audio " + std::to_string(port) +
           " RTP/AVP 0 8 18 101"
           "\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:18 G729/8000\r\n"
           "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\na=ptime:20\r\n";
}

// Hands the capture to `sink` a few megabytes at a time: its header, then
// `calls` calls of seven packets each.
void WriteCalls(const qv::TextSink& sink, long calls, long long origLen, uint64_t& packets, uint64_t& bytes) {
    std::string buf;
    PutLe(buf, 0xA1B2C3D4u, 4);
    PutLe(buf, 2, 2);
    PutLe(buf, 4, 2);
    PutLe(buf, 0, 4);
    PutLe(buf, 0, 4);
    PutLe(buf, 262144, 4);
    PutLe(buf, 1, 4);

    uint64_t usecClock = 1700000000ULL * 1000000ULL;
    for (long c = 0; c < calls; ++c) {
        const Endpoint a{0x0A000000u | uint32_t(1 + c % 250), 5060};
        const Endpoint b{0x0A010000u | uint32_t(1 + (c / 250) % 250), 5060};
        const std::string ha = Ip(a.ip), hb = Ip(b.ip);
        const std::string callId = std::to_string(100000000 + c) + "-" + std::to_string(c * 7919 % 1000003) + "@" + ha;
        const std::string guid = std::to_string(1000000 + c) + "-" + std::to_string(c % 4096) + "-" +
                                 std::to_string(3000000000u - c) + "-" + std::to_string(c * 31 % 100000);
        const std::string from = "<sip:" + std::to_string(4000000 + c) + "@" +
                                 ha + ">;tag=" + std::to_string(c * 13 + 1);
        const std::string toBare = "<sip:" + std::to_string(6000000 + c) + "@" + hb + ">";
        const std::string to = toBare + ";tag=" + std::to_string(c * 17 + 3);
        const std::string via = "Via: SIP/2.0/UDP " + ha + ":5060;branch=z9hG4bK" + std::to_string(c * 101) + "\r\n";
        const std::string common = "Call-ID: " + callId + "\r\nRaviv-Guid: " + guid +
                                   "\r\n";
        const std::string reqUri = "sip:" + std::to_string(6000000 + c) + "@" + hb + ":5060";
        const bool tcp = c % 10 == 0;

        auto request = [&](const std::string& method, int cseq, const std::string& toHdr, const std::string& body) {
            return method + " " + reqUri + " SIP/2.0\r\n" + via + "From: " + from + "\r\nTo: " + toHdr + "\r\n" +
                   common + "CSeq: " + std::to_string(cseq) + " " + method + "\r\nContact: <sip:" +
                   std::to_string(4000000 + c) + "@" + ha + ":5060>\r\n" +
                   (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        };
        auto response = [&](const std::string& status, int cseq, const std::string& method, const std::string& toHdr,
                            const std::string& body) {
            return "SIP/2.0 " + status + "\r\n" + via + "From: " + from + "\r\nTo: " + toHdr + "\r\n" + common +
                   "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" +
                   (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        };
        const std::string msgs[7] = {
            request("INVITE", 101, toBare, Sdp(ha, 16384 + int(c % 10000) * 2)),
            response("100 Trying", 101, "INVITE", toBare, ""),
            response("180 Ringing", 101, "INVITE", to, ""),
            response("200 OK", 101, "INVITE", to, Sdp(hb, 20000 + int(c % 10000) * 2)),
            request("ACK", 101, to, ""),
            request("BYE", 102, to, ""),
            response("200 OK", 102, "BYE", to, ""),
        };
        const bool fromA[7] = {true, false, false, false, true, true, false};
        for (int i = 0; i < 7; ++i) {
            const std::string frame = Frame(msgs[i], fromA[i] ? a : b, fromA[i] ? b : a, tcp, (packets % 5) == 0,
                                            uint32_t(packets));
            usecClock += 1000 + (packets * 7919) % 20000;
            PutLe(buf, usecClock / 1000000, 4);
            PutLe(buf, usecClock % 1000000, 4);
            PutLe(buf, frame.size(), 4);
            PutLe(buf, origLen >= 0 ? uint64_t(origLen) : frame.size(), 4);
            buf += frame;
            ++packets;
        }
        if (buf.size() > (4u << 20)) {
            bytes += buf.size();
            sink(buf);
            buf.clear();
        }
    }
    bytes += buf.size();
    sink(buf);
}

int Usage() {
    std::fprintf(stderr, "usage: gen-pcap [--orig-len N] [OUTPUT [CALLS]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    constexpr const char* kMe = "gen-pcap";
    long long origLen = -1;  // the frame's own length
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--orig-len" && i + 1 < argc) {
            // A record's length field holds 32 bits.
            const auto v = qvbench::WholeNumber(kMe, a, argv[++i], 0, 0xFFFFFFFFLL);
            if (!v) return Usage();
            origLen = *v;
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.size() > 2) {
        std::fprintf(stderr, "gen-pcap: it takes at most OUTPUT and CALLS, not \"%s\" after them\n", args[2].c_str());
        return Usage();
    }
    const std::string out = args.size() > 0 ? args[0] : "/tmp/big.pcap";
    long calls = 100000;
    if (args.size() > 1) {
        // No calls is a capture of its header alone.
        const auto v = qvbench::WholeNumber(kMe, "CALLS", args[1], 0, 100000000);
        if (!v) return Usage();
        calls = long(*v);
    }
    // A capture cut short is no capture to measure with: it is written whole
    // or not at all, and a failed run leaves no part of it behind.
    uint64_t packets = 0, bytes = 0;
    const bool written = qv::WriteFileWholeOrNothing(out, [&](const qv::TextSink& sink) {
        WriteCalls(sink, calls, origLen, packets, bytes);
    });
    if (!written) {
        const int err = errno;
        std::fprintf(stderr, "gen-pcap: writing %s failed: %s\n", out.c_str(),
                     qv::WriteFailureReason(out, err ? err : EIO).c_str());
        return 1;
    }
    std::printf("wrote %s: %ld calls, %llu packets, %llu bytes\n", out.c_str(), calls, (unsigned long long)packets,
                (unsigned long long)bytes);
    return 0;
}
