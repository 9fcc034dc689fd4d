// The message filters that narrow the main window to one call's signalling:
// for each side of a call record, SIP messages by the Call-IDs recorded for
// its call reference, H.225/H.245 by the conference's call reference, Q.931
// by the record's own call reference with MGCP beside it, and everything of
// the device's address for other protocols; each within a time range around
// the call. GUI-free: the window appends the filters to its filter set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cdr/record/CdrDataStruct.h"

namespace qv::cdr {

// One filter to append. With `callRefAsNumber` the filter takes the call
// reference as a number (H.225 and H.245 with a reference); every other
// filter takes it as text.
struct GeneratedFilter {
    bool callRefAsNumber = false;
    bool filterByCallref = false;
    int64_t callRefValue = 0;  // when callRefAsNumber
    std::string callRefText;   // otherwise ("0x" + digits, or empty)
    bool filterByIPAddress = false;
    std::string ipAddress;
    bool filterByProtocol = false;
    std::string protocol;
    bool filterBySipCallId = false;
    std::string sipCallId;
    bool filterByTimestamp = false;
    int64_t timestampStart = 0;
    int64_t timestampEnd = 0;

    bool operator==(const GeneratedFilter&) const = default;
};

// What the filters look up in the correlation maps of the load.
struct CallFilterMaps {
    // SIP Call-IDs recorded for an analysis id, in recording order; nullopt
    // when the id was never recorded (an empty list is a recorded id).
    std::function<std::optional<std::vector<std::string>>(std::string_view analysisId)> sipCallIds;
    // Call reference recorded for an H.225 conference id; 0 when none.
    std::function<int64_t(std::string_view confId)> h225CallRef;
};

// The filters for one call record, incoming side first, in append order.
std::vector<GeneratedFilter> GenerateCallFilters(const CdrDataStruct& record, const CallFilterMaps& maps);

// First of exactly three "-"-separated parts, else empty text.
std::string GetQ931CallRefFromCdrCallRef(std::string_view callRef);

}  // namespace qv::cdr
