// The H.245 transport address an H.225 user-information dump announces.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// One announced H.245 transport address.
struct H245TransportIpPort {
    std::string ipAddr;  // dotted decimal
    std::string port;    // decimal digits
};

}  // namespace qv

namespace qv::h323 {

// The address and port after "h245Address ipAddress :" ("ip '0A010116'H",
// "port 2000"); both empty when any mark is missing.
H245TransportIpPort ExtractH245Address(std::string_view uuie);
// The same for a text whose first "h245Address ipAddress :" is known to
// stand at `markAt` (npos: it holds none).
H245TransportIpPort ExtractH245AddressAt(std::string_view uuie, size_t markAt);
// Eight hex digits, most significant byte first, to dotted decimal
// ("0A010116" -> "10.1.1.22"); seven digits get a leading "0".
std::string IntelToDecimalReverse(std::string_view hex);

}  // namespace qv::h323
