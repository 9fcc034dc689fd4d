// Classic pcap capture files: the 24-byte file header, the 16-byte record
// header of each captured packet, and the decoding of an Ethernet frame down
// to the SIP payload it carries.
//
// Every word of the file headers is in the file's byte order; frame bytes are
// in network order. Nothing here trusts a length from the file: every offset
// is checked against the bytes actually captured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decoders/sip/PcapHeaderData.h"

namespace qv {

struct PcapFileHeader {
    static constexpr size_t kSize = 24;
    static constexpr uint32_t kMagic = 0xA1B2C3D4u;
    static constexpr uint32_t kLinkEthernet = 1;

    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t thiszone = 0;
    uint32_t sigfigs = 0;
    uint32_t snaplen = 0;
    uint32_t network = 0;

    // Reads the six words; false when fewer than kSize bytes are given.
    bool Read(std::string_view bytes, bool littleEndian);
};

// One record as stored: header words, the captured bytes as a view into the
// reader's buffer (valid until the reader moves on).
struct PcapPacket {
    static constexpr size_t kHeaderSize = 16;
    // Largest captured length accepted; anything above is taken as damage.
    static constexpr uint32_t kMaxCapturedLength = 256 * 1024;

    int64_t ts_sec = 0;
    int64_t ts_usec = 0;
    int64_t incl_len = 0;
    int64_t orig_len = 0;
    std::string_view packet_data;

    // Reads the four header words; false when fewer than kHeaderSize bytes are given.
    bool ReadHeader(std::string_view bytes, bool littleEndian);
    // Whether the record can be read, `left` bytes lying after its header:
    // its captured bytes fit both the bound on a record and the file. What
    // the header says of the packet on the wire (orig_len) counts for
    // nothing: tools write 0 there, or less than they captured, and the
    // bytes are there all the same.
    bool Fits(uint64_t left) const {
        return incl_len <= int64_t(kMaxCapturedLength) && uint64_t(incl_len) <= left;
    }
};

// Why a frame yielded no SIP payload.
enum class FrameVerdict {
    kPayload,       // an IPv4 datagram; payload set
    kIpv6,          // an IPv6 packet (EtherType 0x86DD)
    kNotIpv4,       // another EtherType (ARP, ...) or IP version
    kFragment,      // a later IPv4 fragment: no transport header in it
    kOtherProtocol, // IPv4 carrying neither UDP nor TCP (after one tunnel level)
    kTruncated,     // a header cut short or a length pointing past the captured bytes
};

struct DecodedFrame {
    FrameVerdict verdict = FrameVerdict::kTruncated;
    sip::PcapHeaderData header;    // addresses, ports, transport (times left to the caller)
    std::string_view payload; // transport payload, cut at the IP total length
};

// Decodes an Ethernet frame (at most one 802.1Q tag) carrying IPv4, with UDP
// or TCP directly or inside one IPv4-in-IPv4 tunnel.
DecodedFrame DecodeEthernetFrame(std::string_view frame);

// Four address bytes to dotted decimal; "invalid IP" when all are zero or
// fewer than four bytes are given.
std::string BinaryStringToIpString(std::string_view bytes);

}  // namespace qv
