// Classic pcap captures: one SIP message per captured Ethernet frame that
// carries SIP over IPv4 in UDP or TCP (directly or through one IPv4 tunnel).
// Frames are not reassembled.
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
        ctx.NoteFileProblem(file.string(), "the capture is damaged: the file ends inside its 24-byte header; nothing was read.");
        return;
    }
    if (header.magic != PcapFileHeader::kMagic) return;
    if (header.network != PcapFileHeader::kLinkEthernet) {
        logRow("link-layer type " + std::to_string(header.network) +
               " is not Ethernet (1); its packets are not decoded");
        return;
    }

    int64_t skippedNotIpv4 = 0, skippedFragments = 0, skippedDamaged = 0;
    int64_t record = 0;               // number of the record being read, from 1
    bool previousWasEmpty = false;    // the record before held no captured bytes
    uint64_t priorOffset = 0;         // where the record before began
    PcapPacket packet;
    // A record that cannot be one ends the file: what follows it has no
    // record boundary to go by. The user is told which record and that the
    // ones before it were read. A record with no captured bytes just before
    // is where such damage usually starts (a length of 0 followed by junk).
    auto damaged = [&](uint64_t recordOffset, const std::string& logText, const std::string& how) {
        logRow(logText + "; the rest of the file is not read");
        const int64_t at = previousWasEmpty ? record - 1 : record;
        const uint64_t offset = previousWasEmpty ? priorOffset : recordOffset;
        ctx.NoteFileProblem(file.string(), "the capture is damaged from record " + std::to_string(at) + " (at byte " +
                                      std::to_string(offset) + "; " + how + "). " +
                                      (at <= 1   ? std::string("No record of the file was read.")
                                       : at == 2 ? std::string("The record before it was read; the rest of the file was not.")
                                                 : "The " + std::to_string(at - 1) +
                                                       " records before it were read; the rest of the file was not."));
    };
    while (in.Remaining() > 0) {
        const uint64_t recordOffset = in.Offset();
        ++record;
        if (!in.Take(PcapPacket::kHeaderSize, bytes) || !packet.ReadHeader(bytes, littleEndian)) {
            damaged(recordOffset,
                    "record header at byte " + std::to_string(recordOffset) + " cut short by the end of the file",
                    "the file ends inside record " + std::to_string(record) + "'s header");
            break;
        }
        if (uint64_t(packet.incl_len) > PcapPacket::kMaxCapturedLength || uint64_t(packet.incl_len) > in.Remaining()) {
            damaged(recordOffset,
                    "record at byte " + std::to_string(recordOffset) + " claims " + std::to_string(packet.incl_len) +
                        " captured bytes, " + std::to_string(in.Remaining()) + " remain in the file",
                    "record " + std::to_string(record) + " claims " + std::to_string(packet.incl_len) +
                        " captured bytes, " +
                        (uint64_t(packet.incl_len) > in.Remaining()
                             ? "more than the " + std::to_string(in.Remaining()) + " left in the file"
                             : "more than a record may hold"));
            break;
        }
        if (!in.Take(size_t(packet.incl_len), packet.packet_data)) {
            damaged(recordOffset, "read failed at byte " + std::to_string(in.Offset()),
                    "reading record " + std::to_string(record) + " failed");
            break;
        }
        previousWasEmpty = packet.incl_len == 0;
        priorOffset = recordOffset;
        // Frames of other traffic cost one search and nothing else.
        if (!HoldsSip(packet.packet_data)) continue;

        DecodedFrame frame = DecodeEthernetFrame(packet.packet_data);
        switch (frame.verdict) {
            case FrameVerdict::kPayload: break;
            case FrameVerdict::kNotIpv4: ++skippedNotIpv4; continue;
            case FrameVerdict::kOtherProtocol: ++skippedNotIpv4; continue;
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
        logRow(std::to_string(skippedNotIpv4) +
               " frame(s) holding \"SIP/2.0\" are not UDP or TCP over IPv4 and were skipped");
    if (skippedFragments > 0)
        logRow(std::to_string(skippedFragments) + " later IPv4 fragment(s) holding \"SIP/2.0\" were skipped");
    if (skippedDamaged > 0)
        logRow(std::to_string(skippedDamaged) + " frame(s) holding \"SIP/2.0\" had headers cut short and were skipped");
}
