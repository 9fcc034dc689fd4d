/*
 * Reads the headers of a pcap file and its records, and decodes an Ethernet frame down to its UDP
 * or TCP payload. DecodeEthernetFrame steps over the link header and passes the rest to
 * DecodeIpv4, which fills the same DecodedFrame and may call itself once for a tunnel. The verdict
 * starts as kTruncated, so a plain return at a failed length check reports just that.
 */
#include "parsers/pcap/PcapPacket.h"

#include "base/BinaryWords.h"
#include "text/Text.h"

using namespace qv::bytes;

namespace qv {

bool PcapFileHeader::Read(std::string_view bytes, bool littleEndian) {
    if (bytes.size() < kSize) return false;
    const char* p = bytes.data();
    magic = Word32(p, littleEndian);
    // The format's two 16-bit version numbers are read as one word, so version 2.4 gives
    // 0x00040002 in a little-endian file and 0x00020004 in a big-endian one.
    version = Word32(p + 4, littleEndian);
    thiszone = Word32(p + 8, littleEndian);
    sigfigs = Word32(p + 12, littleEndian);
    snaplen = Word32(p + 16, littleEndian);
    network = Word32(p + 20, littleEndian);
    return true;
}

bool PcapPacket::ReadHeader(std::string_view bytes, bool littleEndian) {
    if (bytes.size() < kHeaderSize) return false;
    const char* p = bytes.data();
    ts_sec = Word32(p, littleEndian);
    ts_usec = Word32(p + 4, littleEndian);
    incl_len = Word32(p + 8, littleEndian);
    orig_len = Word32(p + 12, littleEndian);
    // Drops the view left from the previous record when the object is reused; the caller sets it
    // once the captured bytes are read.
    packet_data = {};
    return true;
}

std::string BinaryStringToIpString(std::string_view bytes) {
    if (bytes.size() < 4) return "invalid IP";
    const char* p = bytes.data();
    const uint32_t b1 = Byte(p, 0), b2 = Byte(p, 1), b3 = Byte(p, 2), b4 = Byte(p, 3);
    if (b1 + b2 + b3 + b4 == 0) return "invalid IP";
    std::string out;
    out.reserve(15);
    for (uint32_t b : {b1, b2, b3, b4}) {
        if (!out.empty()) out += '.';
        out += std::to_string(b);
    }
    return out;
}

namespace {
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeVlan = 0x8100;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr size_t kEthernetHeader = 14;
constexpr size_t kVlanTag = 4;
constexpr size_t kIpv4MinHeader = 20;
constexpr uint8_t kProtoIpInIp = 4;
constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoUdp = 17;

// Decodes the IPv4 datagram at the start of `packet` (which may run on past
// the datagram's end). A tunnel (IPv4 in IPv4) is unwrapped once: the inner
// datagram gives the addresses, ports and payload, exactly as an outer one.
void DecodeIpv4(std::string_view packet, bool mayUnwrap, DecodedFrame& out) {
    const char* p = packet.data();
    const size_t n = packet.size();
    if (n < kIpv4MinHeader) return;
    if ((Byte(p, 0) >> 4) != 4) {
        out.verdict = FrameVerdict::kNotIpv4;
        return;
    }
    // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, a header
    // without options.
    const size_t headerLen = size_t(Byte(p, 0) & 0x0F) * 4;
    const size_t totalLen = Be16(p + 2);
    if (headerLen < kIpv4MinHeader || totalLen < headerLen) return;
    // The datagram ends at its stated length; bytes after it (Ethernet
    // padding of a short frame) belong to no layer above.
    const size_t end = totalLen;
    if (end > n) return;

    const uint16_t fragmentField = Be16(p + 6);
    // The mask keeps the 13-bit offset and leaves out the flags. A first fragment (0x2000) is
    // therefore decoded like a whole datagram, while 0x00B9 is a later fragment and stops here.
    if ((fragmentField & 0x1FFF) != 0) {
        out.verdict = FrameVerdict::kFragment;
        return;
    }

    const uint8_t protocol = uint8_t(Byte(p, 9));
    const size_t t = headerLen;
    if (protocol == kProtoIpInIp && mayUnwrap) {
        // The inner datagram sees only the bytes within the outer one's stated length. Passing
        // false makes a second tunnel level end as kOtherProtocol.
        DecodeIpv4(packet.substr(t, end - t), false, out);
        return;
    }
    if (protocol != kProtoUdp && protocol != kProtoTcp) {
        // GRE, SCTP, ESP, a second tunnel level...: their payload is no SIP
        // text we could show as it stands.
        out.verdict = FrameVerdict::kOtherProtocol;
        return;
    }
    // The addresses are set before the transport header is checked, so a kTruncated result may
    // already hold them.
    out.header.srcIp = BinaryStringToIpString(qv::text::Mid(packet, 12, 4));
    out.header.dstIp = BinaryStringToIpString(qv::text::Mid(packet, 16, 4));

    size_t payloadStart = t;
    if (protocol == kProtoUdp) {
        if (end < t + 8) return;
        out.header.protocol = "UDP";
        payloadStart = t + 8;
    } else {
        if (end < t + 20) return;
        // The high four bits count 32-bit words: 0x80 gives 8 * 4 = 32 bytes, of which 12 are
        // options.
        const size_t dataOffset = size_t(Byte(p, t + 12) >> 4) * 4;
        if (dataOffset < 20 || end < t + dataOffset) return;
        out.header.protocol = "TCP";
        payloadStart = t + dataOffset;
    }
    out.header.srcPort = Be16(p + t);
    out.header.dstPort = Be16(p + t + 2);
    out.payload = qv::text::Mid(packet, payloadStart, end - payloadStart);
    out.verdict = FrameVerdict::kPayload;
}

}  // namespace

DecodedFrame DecodeEthernetFrame(std::string_view frame) {
    DecodedFrame out;
    const char* p = frame.data();
    const size_t n = frame.size();

    if (n < kEthernetHeader) return out;
    size_t h = kEthernetHeader;
    uint16_t etherType = Be16(p + 12);
    if (etherType == kEtherTypeVlan) {
        if (n < kEthernetHeader + kVlanTag) return out;
        etherType = Be16(p + 16);
        // With a tag the IPv4 header starts at 14 + 4 = 18. A second tag is not stepped over: its
        // 0x8100 ends as kNotIpv4 below.
        h += kVlanTag;
    }
    if (etherType != kEtherTypeIpv4) {
        out.verdict = etherType == kEtherTypeIpv6 ? FrameVerdict::kIpv6 : FrameVerdict::kNotIpv4;
        return out;
    }
    DecodeIpv4(frame.substr(h), true, out);
    return out;
}

}  // namespace qv
