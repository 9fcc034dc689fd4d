// A Cover Buffer block of voice-gateway debug text: one call's identifiers
// as "key = value" lines between a start line of hyphens around
// " Cover Buffer " and a closing line of 47 hyphens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::gateway {

class CoverBuffer {
public:
    static constexpr std::string_view kStartMarker = "------------------ Cover Buffer ---------------";
    static constexpr std::string_view kEndMarker = "-----------------------------------------------";

    CoverBuffer() = default;
    // From one block, lines joined by LF, the start marker alone on its first
    // line. A block that does not begin so leaves every field empty or 0.
    explicit CoverBuffer(std::string_view blockText);
    virtual ~CoverBuffer() = default;

    int64_t bufferId = 0;
    std::string calledNumber;
    int64_t callId = 0;
    std::string callingNumber;
    int64_t correlator = 0;
    std::string guid;
    int64_t peerCallId = 0;
    std::string searchKey;
    std::string sipCallId;
    std::string sipSessionId;
    std::string tenant;
    std::string timestamp;
};

}  // namespace qv::gateway
