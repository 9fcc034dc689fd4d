// The application's hex octet helpers, shared with the Q.931 decoders.
#include "app/App.h"
#include "decoders/q931/HexOctets.h"

void App::createHexArray(const std::string& hex, std::vector<int64_t>& octets) const {
    qv::CreateHexArray(hex, octets);
}

std::string App::formatHex(int64_t value) const { return qv::FormatHex(value); }
