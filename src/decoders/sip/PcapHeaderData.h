// One captured packet as the capture reader hands it to the SIP decoder:
// its endpoints, transport and capture time. A new instance holds empty
// texts and zeros; the reader fills it field by field.
#pragma once

#include <cstdint>
#include <string>

namespace qv::sip {

struct PcapHeaderData {
    // Dotted IPv4 addresses, or "invalid IP" for 0.0.0.0.
    std::string srcIp;
    int64_t srcPort = 0;
    std::string dstIp;
    int64_t dstPort = 0;
    // Transport name, "UDP" or "TCP", or empty for any other IP protocol.
    std::string protocol;
    // Capture time: seconds since 1970-01-01 00:00:00 UTC and the microseconds within it.
    uint32_t timestamp = 0;
    uint32_t timestamp_usec = 0;
};

}  // namespace qv::sip
