// Which proxy libcurl takes from the environment for an address, worked out
// the way libcurl does it, so that callers can tell before a transfer whether
// it will go through a proxy (and a failed name lookup of their own then
// says nothing about whether the server can be reached).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::net {

// Reads one environment variable: null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The proxy for an https `url` from https_proxy (else HTTPS_PROXY), else
// all_proxy (else ALL_PROXY), unless no_proxy (else NO_PROXY) names its host;
// nullopt when there is none. A variable set but empty counts as unset, as for
// libcurl. `lookup` defaults to the process environment.
std::optional<std::string> EnvironmentProxyFor(std::string_view url, const EnvironmentLookup& lookup = {});

// True when the no_proxy list names `host`, read as libcurl reads it: "*"
// alone names every host; else each entry (separated by commas, blanks around
// them allowed; the list ends at anything else) names itself and, for a name,
// every name under it (".example.com" and "example.com" alike); an address
// entry may carry a prefix length ("10.0.0.0/8", "fd00::/8"). Letter case and
// a trailing dot are ignored.
bool NoProxyNames(std::string_view noProxy, std::string_view host);

}  // namespace qv::net
