// What the end of a load tells the user about a capture it read no message
// from: the capture's own reason, never the trace-level hint meant for text
// traces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The frames of a common link-layer type ("Linux cooked-capture frames"); empty for others.
std::string_view LinkTypeFrames(uint32_t linkType);

// A capture whose frames are not Ethernet: named with its link type.
std::string NotEthernetText(uint32_t linkType);

// Packets holding "SIP/2.0" that gave no message, by why.
struct SipPacketsSkipped {
    int64_t ipv6 = 0;           // over IPv6
    int64_t otherProtocol = 0;  // neither UDP nor TCP over IPv4 (GRE, SCTP, a second tunnel...), IPv6 excluded
    int64_t fragments = 0;      // in IPv4 fragments after the first
    int64_t cutShort = 0;       // headers cut short
};

// A capture of `records` packets of which none gave a message: why, as far
// as its packets tell.
std::string NoSipText(int64_t records, const SipPacketsSkipped& skipped);

}  // namespace qv
