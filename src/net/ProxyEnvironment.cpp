/*
 * Works out from environment variables which proxy, if any, an https address goes through.
 * EnvironmentProxyFor cuts the host out of the address, tests it against the exclusion list with
 * NoProxyNames, and looks for a proxy only when the list does not name it. NoProxyNames parses the
 * host once and so picks the comparison for the whole list: bit by bit for a numeric address, by
 * name suffix for any other host. Nothing is kept between calls, so a changed variable takes
 * effect on the next one.
 */
#include "net/ProxyEnvironment.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "text/Text.h"

namespace qv::net {

namespace {

// The host of an address, without user part, port or brackets.
std::string HostOfUrl(std::string_view url) {
    const size_t slashes = url.find("//");
    if (slashes == std::string_view::npos) return {};
    std::string_view authority = url.substr(slashes + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The path is already cut off, so an '@' there cannot be taken for the end of a user part. The
    // last '@' counts: "a@b@host" leaves "host".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Brackets come before the port: cutting "[::1]:8443" at its first colon would leave only "[".
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return std::string(close == std::string_view::npos ? authority.substr(1) : authority.substr(1, close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

// An address in binary form: 4 bytes (IPv4) or 16 (IPv6); 0 bytes when `text` is none.
struct Address {
    std::array<unsigned char, 16> bytes{};
    size_t size = 0;
};

// inet_pton accepts only a complete address and needs a terminated string, hence std::string. A
// host name leaves size at 0, which callers use as the test for "not an address".
Address ParseAddress(const std::string& text) {
    Address a;
    if (::inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) a.size = 4;
    else if (::inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) a.size = 16;
    return a;
}

// The first `bits` bits of both addresses agree.
bool SamePrefix(const Address& a, const Address& b, size_t bits) {
    for (size_t i = 0; i < a.size && bits > 0; ++i) {
        const size_t take = bits < 8 ? bits : 8;
        // With 12 bits the first byte is compared whole (mask 0xFF); for the second, take is 4 and
        // 0xFF << 4 is cut to 0xF0, so only its upper half counts.
        const auto mask = static_cast<unsigned char>(0xFF << (8 - take));
        if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
        bits -= take;
    }
    return true;
}

bool EntryNamesAddress(std::string_view entry, const Address& host) {
    if (!entry.empty() && entry.front() == '[') {  // "[::1]" as written in an address
        const size_t close = entry.find(']');
        entry = close == std::string_view::npos ? entry.substr(1) : entry.substr(1, close - 1);
    }
    const size_t slash = entry.find('/');
    const Address net = ParseAddress(std::string(entry.substr(0, slash)));
    // Also turns away entries that are not addresses: their size is 0, while the caller passes
    // only a parsed host.
    if (net.size != host.size) return false;
    size_t bits = host.size * 8;
    if (slash != std::string_view::npos) {
        const std::string_view digits = entry.substr(slash + 1);
        // Three digits are enough for 128 and keep n from overflowing.
        if (digits.empty() || digits.size() > 3) return false;
        size_t n = 0;
        for (char c : digits) {
            if (!qv::text::IsDigit(c)) return false;
            n = n * 10 + size_t(c - '0');
        }
        if (n > bits) return false;
        if (n > 0) bits = n;  // "/0" is read as the whole address, as libcurl does
    }
    return SamePrefix(net, host, bits);
}

bool EntryNamesName(std::string_view entry, std::string_view host) {
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    // The size check also keeps the subtractions below from wrapping.
    if (entry.empty() || entry.size() > host.size()) return false;
    if (entry.size() == host.size()) return qv::text::IEquals(entry, host);
    return host[host.size() - entry.size() - 1] == '.' && qv::text::IEquals(host.substr(host.size() - entry.size()), entry);
}

}  // namespace

bool NoProxyNames(std::string_view noProxy, std::string_view host) {
    // Tested before the host is looked at, so "*" holds even for an empty host.
    if (qv::text::Trim(noProxy) == "*") return true;
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    const Address address = ParseAddress(std::string(host));
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t at = 0;
    while (at < noProxy.size()) {
        while (at < noProxy.size() && blank(noProxy[at])) ++at;
        size_t end = at;
        while (end < noProxy.size() && noProxy[end] != ',' && !blank(noProxy[end])) ++end;
        const std::string_view entry = noProxy.substr(at, end - at);
        if (!entry.empty() &&
            (address.size != 0 ? EntryNamesAddress(entry, address) : EntryNamesName(entry, host))) {
            return true;
        }
        // In "a.com b.com,c.com" the scan stops at the 'b' after the blank, so neither b.com nor
        // c.com is read.
        at = end;
        while (at < noProxy.size() && blank(noProxy[at])) ++at;
        // libcurl reads entries only as far as they are separated by commas.
        if (at >= noProxy.size() || noProxy[at] != ',') break;
        while (at < noProxy.size() && noProxy[at] == ',') ++at;
    }
    return false;
}

std::optional<std::string> EnvironmentProxyFor(std::string_view url, const EnvironmentLookup& lookup) {
    // An empty value counts as unset, as libcurl reads the environment.
    auto get = [&lookup](const char* name) -> const char* {
        const char* value = lookup ? lookup(name) : std::getenv(name);
        return value && *value ? value : nullptr;
    };
    // The lower-case name first; the upper-case one only when that is unset.
    auto either = [&get](const char* lower, const char* upper) {
        const char* value = get(lower);
        return value ? value : get(upper);
    };
    const std::string host = HostOfUrl(url);
    // The exclusion list is asked first and so overrides both proxy variables.
    if (const char* noProxy = either("no_proxy", "NO_PROXY"); noProxy && NoProxyNames(noProxy, host)) {
        return std::nullopt;
    }
    const char* proxy = either("https_proxy", "HTTPS_PROXY");
    if (!proxy) proxy = either("all_proxy", "ALL_PROXY");
    if (!proxy) return std::nullopt;
    return std::string(proxy);
}

}  // namespace qv::net
