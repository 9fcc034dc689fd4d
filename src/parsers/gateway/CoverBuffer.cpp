/*
 * Turns the text of one block into typed fields in a single pass over its lines. The constructor
 * checks the first line, then splits each later line at its separator and looks the name up in a
 * table of member pointers, which says where the value goes and whether it is stored as text or
 * converted by LeadingInteger. Unknown names are ignored, and a repeated name overwrites the
 * earlier value.
 */
#include "parsers/gateway/CoverBuffer.h"

#include <cmath>

#include "text/Text.h"

namespace qv::gateway {

namespace {

// Leading number (sign, digits, fraction, exponent) cut toward zero; 0 when
// the value does not begin with one. Held inside the 64-bit range.
int64_t LeadingInteger(std::string_view value) {
    const double d = qv::text::ToDouble(value, 0.0);
    if (std::isnan(d)) return 0;
    // Casting a double outside the int64_t range is undefined, so the bounds sit just inside 2^63
    // (about 9.223e18); 9.21e18 already gives INT64_MAX.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return int64_t(std::trunc(d));
}

}  // namespace

CoverBuffer::CoverBuffer(std::string_view blockText) {
    using namespace qv::text;
    std::vector<std::string_view> lines = Split(blockText, '\n');
    if (lines.empty() || lines.front() != kStartMarker) return;

    enum Kind { kText, kNumber };
    struct Key {
        std::string_view name;
        Kind kind;
        std::string CoverBuffer::*text;
        int64_t CoverBuffer::*number;
    };
    // The kind must agree with the pointer that is set, since the other one is null and would be
    // dereferenced below.
    const Key keys[] = {
        {"Search-key", kText, &CoverBuffer::searchKey, nullptr},
        {"Timestamp", kText, &CoverBuffer::timestamp, nullptr},
        {"Buffer-Id", kNumber, nullptr, &CoverBuffer::bufferId},
        {"CallID", kNumber, nullptr, &CoverBuffer::callId},
        {"Peer-CallID", kNumber, nullptr, &CoverBuffer::peerCallId},
        {"Correlator", kNumber, nullptr, &CoverBuffer::correlator},
        {"Called-Number", kText, &CoverBuffer::calledNumber, nullptr},
        {"Calling-Number", kText, &CoverBuffer::callingNumber, nullptr},
        {"SIP CallID", kText, &CoverBuffer::sipCallId, nullptr},
        {"SIP Session ID", kText, &CoverBuffer::sipSessionId, nullptr},
        {"GUID", kText, &CoverBuffer::guid, nullptr},
        {"Tenant", kText, &CoverBuffer::tenant, nullptr},
    };

    constexpr std::string_view kSep = " = ";
    for (std::string_view line : lines) {
        if (!Contains(line, "=")) continue;
        // Exactly two parts around one " = ".
        const Pos first = Find(line, kSep);
        if (!first) continue;
        // "GUID = a = b" is skipped, while "GUID = a=b" stores "a=b".
        if (Find(line, kSep, *first + kSep.size())) continue;
        const std::string_view key = Trim(Left(line, *first));
        const std::string_view value = Trim(Mid(line, *first + kSep.size()));
        for (const Key& k : keys) {
            if (k.name != key) continue;
            if (k.kind == kText)
                this->*k.text = std::string(value);
            else
                this->*k.number = LeadingInteger(value);
            break;
        }
    }
}

}  // namespace qv::gateway
