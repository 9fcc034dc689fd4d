/*
 * Feeds damaged capture and event-trace files to their readers. Each round takes one of two
 * well-formed files, overwrites some bytes after the file header, sometimes cuts the end, and
 * reads the result into a fresh application. A round passes when nothing is thrown and no more
 * messages appear than the file had records.
 */
#include <gtest/gtest.h>

#include <random>

#include "parsers/gateway/GatewayReaders.h"
#include "parsers/pcap/PcapReader.h"
#include "GatewayTestSupport.h"
#include "../ReadIntoApp.h"

namespace {
namespace corrupt_input_test {

using qv::LoadContext;
using qv::gateway::ParseIosBinaryEventTrace;
using qv::ParsePcap;

using namespace gwtest;

// Flipped bytes and cut files never crash a reader or make it read past the data.
TEST(GatewayReaders, CorruptedBinaryInputIsReadSafely) {
    FrameSpec udp, tcp;
    udp.payload = SipInvite("c1", "1-2-3-4");
    tcp.payload = SipResponse("200 OK", "c1", "1-2-3-4");
    tcp.protocol = 6;
    tcp.vlan = true;
    const std::string capture =
        PcapFile({{1700000000, 0, EthernetFrame(udp)}, {1700000001, 0, EthernetFrame(tcp)}}, true);
    const std::string dump = EventTraceFile({{1, udp.payload.substr(0, 200), 0, 1}, {2, udp.payload.substr(200), 1, 1}});

    TempDir dir;
    // The fixed seed makes every run produce the same damage, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        const bool pcap = round % 2 == 0;
        std::string bytes = pcap ? capture : dump;
        // Overwriting starts behind the header, so damage reaches the records instead of ending at
        // a rejected header.
        const size_t headerSize = pcap ? 24 : 12;
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) bytes[headerSize + rng() % (bytes.size() - headerSize)] = char(rng());
        // The new length can be anything from 0 to one less than the full size, so a cut may also
        // fall inside the header.
        if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
        AppFixture fx;
        auto path = dir.Write("f.bin", bytes);
        if (pcap)
            EXPECT_NO_THROW(qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParsePcap(ctx, path, true); }));
        else
            EXPECT_NO_THROW(qvtest::ReadInto(fx.app, [&](LoadContext& ctx) { ParseIosBinaryEventTrace(ctx, path); }));
        EXPECT_LE(fx.app.Working().msgList->GetNumMessages(), 2);
    }
}

}  // namespace corrupt_input_test
}  // namespace
