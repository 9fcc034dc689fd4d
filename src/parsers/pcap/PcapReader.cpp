// Classic pcap captures: one SIP message per captured Ethernet frame that
// carries SIP over IPv4 in UDP or TCP. Frames are not reassembled.
#include "parsers/pcap/PcapReader.h"
#include "base/Clock.h"

#include <cstring>
#include <memory>
#include <string>

#include "text/TraceFields.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/pcap/PcapPacket.h"
#include "parsers/BinaryFileReader.h"
#include "parsers/SourceFile.h"

using qv::SourceFile;
using qv::StampSource;
using qv::BinaryFileReader;

namespace {

constexpr std::string_view kSipMarker = "SIP/2.0";

bool HoldsSip(std::string_view bytes) {
    return bytes.size() >= kSipMarker.size() &&
           memmem(bytes.data(), bytes.size(), kSipMarker.data(), kSipMarker.size()) != nullptr;
}

}  // namespace

void ParsePcap(LoadContext& ctx, const FileRef& file, bool littleEndian) {
    BinaryFileReader in(file);
    const SourceFile source(file);
    auto logRow = [&](const std::string& what) {
        ctx.Log(qv::DateTimeText() + " Capture " + source.name + ": " + what);
    };

    std::string_view bytes;
    PcapFileHeader header;
    if (!in.Take(PcapFileHeader::kSize, bytes) || !header.Read(bytes, littleEndian)) {
        logRow("file header cut short; nothing read");
        return;
    }
    if (header.magic != PcapFileHeader::kMagic) return;
    if (header.network != PcapFileHeader::kLinkEthernet) {
        logRow("link-layer type " + std::to_string(header.network) +
               " is not Ethernet (1); its packets are not decoded");
        return;
    }

    int64_t skippedNotIpv4 = 0, skippedFragments = 0, skippedDamaged = 0;
    PcapPacket packet;
    while (in.Remaining() > 0) {
        const uint64_t recordOffset = in.Offset();
        if (!in.Take(PcapPacket::kHeaderSize, bytes) || !packet.ReadHeader(bytes, littleEndian)) {
            logRow("record header at byte " + std::to_string(recordOffset) + " cut short by the end of the file");
            break;
        }
        if (uint64_t(packet.incl_len) > PcapPacket::kMaxCapturedLength || uint64_t(packet.incl_len) > in.Remaining()) {
            logRow("record at byte " + std::to_string(recordOffset) + " claims " + std::to_string(packet.incl_len) +
                   " captured bytes, " + std::to_string(in.Remaining()) +
                   " remain in the file; the rest of the file is not read");
            break;
        }
        if (!in.Take(size_t(packet.incl_len), packet.packet_data)) {
            logRow("read failed at byte " + std::to_string(in.Offset()) + "; the rest of the file is not read");
            break;
        }
        // Frames of other traffic cost one search and nothing else.
        if (!HoldsSip(packet.packet_data)) continue;

        DecodedFrame frame = DecodeEthernetFrame(packet.packet_data);
        switch (frame.verdict) {
            case FrameVerdict::kPayload: break;
            case FrameVerdict::kNotIpv4: ++skippedNotIpv4; continue;
            case FrameVerdict::kFragment: ++skippedFragments; continue;
            case FrameVerdict::kTruncated: ++skippedDamaged; continue;
        }
        // "SIP/2.0" only in headers or padding: no SIP text in this datagram.
        if (!HoldsSip(frame.payload)) continue;

        frame.header.timestamp = uint32_t(packet.ts_sec);
        frame.header.timestamp_usec = uint32_t(packet.ts_usec);
        auto msg = std::make_shared<SIPMessage>(frame.payload, frame.header);
        ctx.NoteSipIdentifiers(*msg);
        StampSource(*msg, source, 0);
        if (msg->GetMessageName().empty()) continue;
        ctx.AddMessage(msg, &containsMessageType::containsSIPMessage);
        ctx.AddGuidCall(msg);
    }

    if (skippedNotIpv4 > 0)
        logRow(std::to_string(skippedNotIpv4) + " frame(s) holding \"SIP/2.0\" are not IPv4 and were skipped");
    if (skippedFragments > 0)
        logRow(std::to_string(skippedFragments) + " later IPv4 fragment(s) holding \"SIP/2.0\" were skipped");
    if (skippedDamaged > 0)
        logRow(std::to_string(skippedDamaged) + " frame(s) holding \"SIP/2.0\" had headers cut short and were skipped");
}
