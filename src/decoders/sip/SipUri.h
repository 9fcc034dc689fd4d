// The hosts and user parts SIP header lines name: the first SIP URI of a
// line (outside quoted display names), a Via's sent-by host, and a last-resort
// reading for lines neither fits. Nothing here knows the message class.
#pragma once

#include <string>
#include <string_view>

namespace qv::sip {

// Host of the first SIP URI or Via sent-by of a header line (IPv6 hosts
// without their brackets); empty when the line holds neither.
std::string ExtractHeaderIpAddress(std::string_view line);
// User part of the first SIP URI of a header line; empty when it has none.
std::string ExtractUriUserPart(std::string_view line);
// ExtractHeaderIpAddress(line), with the user part ExtractUriUserPart(line)
// would give into `user` (a view into `line`): a line of one entry is
// searched for its URI once.
std::string UriUserAndHeaderHost(std::string_view line, std::string_view& user);

}  // namespace qv::sip
