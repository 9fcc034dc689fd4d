/*
 * Holds one filter's criteria and converts them to and from a JSON object, with a single member
 * table driving validation, reading and writing. FromJson first has the whole object checked by
 * IsValidJson and only then copies values, so its typed reads rely on that check having passed.
 * Time range ends read from JSON are then clamped to calendar years. The call reference is a text
 * and number pair that the setters write together, and Clear resets most but not all of the
 * fields.
 */
#include "filtering/FilterData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/CivilTime.h"
#include "decoders/q931/CallReference.h"
#include "text/Text.h"

using qv::q931::CallReference;

namespace qv::filtering {

// Selects which of the three member pointers in a table entry is usable, and which JSON type that
// entry accepts.
enum class MemberKind { Flag, Integer, Text };

// One entry of the JSON form. Exactly one of the three pointers is set, the one matching `kind`;
// the loops dereference it without a null test, so a mismatched entry would be undefined
// behaviour.
struct FilterData::Member {
    const char* key;
    MemberKind kind;
    bool FilterData::*flag;
    int64_t FilterData::*integer;
    std::string FilterData::*text;
};

const FilterData::Member* FilterData::Members(size_t& count) {
    using K = MemberKind;
    // Table order is the order Export writes, because FilterJson keeps insertion order, and also
    // the order in which IsValidJson looks for the first fault. The keys are the external
    // spelling, so changing one makes existing files fail validation. A new entry likewise becomes
    // mandatory on reading.
    static const Member kMembers[] = {
        {"FilterByCallref", K::Flag, &FilterData::FilterByCallref, nullptr, nullptr},
        {"FilterByCorrelationTag", K::Flag, &FilterData::FilterByCorrelationTag, nullptr, nullptr},
        {"FilterByDirection", K::Flag, &FilterData::FilterByDirection, nullptr, nullptr},
        {"FilterByIPAddress", K::Flag, &FilterData::FilterByIPAddress, nullptr, nullptr},
        {"FilterByMessageType", K::Flag, &FilterData::FilterByMessageType, nullptr, nullptr},
        {"FilterByNodeId", K::Flag, &FilterData::FilterByNodeId, nullptr, nullptr},
        {"FilterByProtocol", K::Flag, &FilterData::FilterByProtocol, nullptr, nullptr},
        {"FilterBySipCallId", K::Flag, &FilterData::FilterBySipCallId, nullptr, nullptr},
        {"FilterBySipFromTag", K::Flag, &FilterData::FilterBySipFromTag, nullptr, nullptr},
        {"FilterByTCPHandle", K::Flag, &FilterData::FilterByTCPHandle, nullptr, nullptr},
        {"FilterByTimestamp", K::Flag, &FilterData::FilterByTimestamp, nullptr, nullptr},
        {"FilterBySipSessionId", K::Flag, &FilterData::FilterBySipSessionId, nullptr, nullptr},
        {"UseFilterText", K::Flag, &FilterData::UseFilterText, nullptr, nullptr},
        {"CallRefValue", K::Integer, nullptr, &FilterData::CallRefValue, nullptr},
        {"CallRefText", K::Text, nullptr, nullptr, &FilterData::CallRefText},
        {"IPAddress", K::Text, nullptr, nullptr, &FilterData::IPAddress},
        {"Protocol", K::Text, nullptr, nullptr, &FilterData::Protocol},
        {"Direction", K::Text, nullptr, nullptr, &FilterData::Direction},
        {"MessageType", K::Text, nullptr, nullptr, &FilterData::MessageType},
        {"FilterText", K::Text, nullptr, nullptr, &FilterData::FilterText},
        {"tcpHandle", K::Text, nullptr, nullptr, &FilterData::tcpHandle},
        {"SipCallId", K::Text, nullptr, nullptr, &FilterData::SipCallId},
        {"SipFromTag", K::Text, nullptr, nullptr, &FilterData::SipFromTag},
        {"NodeId", K::Text, nullptr, nullptr, &FilterData::NodeId},
        {"SipSessionId", K::Text, nullptr, nullptr, &FilterData::SipSessionId},
        {"TimestampStart", K::Integer, nullptr, &FilterData::TimestampStart, nullptr},
        {"TimestampEnd", K::Integer, nullptr, &FilterData::TimestampEnd, nullptr},
        {"correlationTag", K::Text, nullptr, nullptr, &FilterData::correlationTag},
    };
    count = sizeof(kMembers) / sizeof(kMembers[0]);
    return kMembers;
}

namespace {

// A JSON number that is a whole signed 64-bit value. Writers that keep every
// number as a double still give exact integers for time stamps and call
// references, so an integral double is accepted.
bool ReadInteger(const FilterJson& v, int64_t& out) {
    // The library's is_number_integer() is also true for unsigned numbers, so these are excluded
    // here and get their own range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<int64_t>();
        return true;
    }
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        // A value above 9223372036854775807 would turn negative in the cast, so it is refused.
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return false;
        out = int64_t(u);
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        out = int64_t(d);
        return true;
    }
    return false;
}

bool MemberOk(const FilterJson& v, MemberKind kind) {
    // ReadInteger needs somewhere to write; only its verdict matters here, so the check accepts
    // exactly what FromJson can later read.
    int64_t ignored = 0;
    switch (kind) {
        case MemberKind::Flag: return v.is_boolean();
        case MemberKind::Integer: return ReadInteger(v, ignored);
        case MemberKind::Text: return v.is_string();
    }
    return false;
}

// The wording completes the IsValidJson message "the member ... of a filter is not ...".
const char* KindName(MemberKind kind) {
    switch (kind) {
        case MemberKind::Flag: return "true or false";
        case MemberKind::Integer: return "an integer";
        case MemberKind::Text: return "a string";
    }
    return "";
}

}  // namespace

// FilterByCorrelationTag with its text, FilterByTimestamp with both range ends, and CallRefText
// are not touched. After clearing a used filter, CallRefValue is therefore 0 while CallRefText
// still holds its former text.
void FilterData::Clear() {
    FilterByCallref = false;
    FilterByIPAddress = false;
    FilterByProtocol = false;
    FilterByMessageType = false;
    FilterByDirection = false;
    FilterByTCPHandle = false;
    FilterBySipCallId = false;
    FilterBySipFromTag = false;
    FilterByNodeId = false;
    UseFilterText = false;
    FilterBySipSessionId = false;
    CallRefValue = 0;
    IPAddress.clear();
    Protocol.clear();
    Direction.clear();
    MessageType.clear();
    FilterText.clear();
    tcpHandle.clear();
    SipCallId.clear();
    SipFromTag.clear();
    NodeId.clear();
    SipSessionId.clear();
}

bool FilterData::IsValidJson(const FilterJson& json, std::string* error) {
    // Null counts as valid because FromJson turns it into an empty filter. `error` is written only
    // on failure, so a caller's string keeps its earlier content on success.
    if (json.is_null()) return true;
    if (!json.is_object()) {
        if (error) *error = "a filter is not a JSON object";
        return false;
    }
    size_t count = 0;
    const Member* members = Members(count);
    // Stops at the first fault in table order, so a filter with several faults reports one of
    // them. Keys that are not in the table are never looked at.
    for (size_t i = 0; i < count; ++i) {
        const Member& m = members[i];
        auto it = json.find(m.key);
        if (it == json.end()) {
            if (error) *error = std::string("a filter lacks the member \"") + m.key + "\"";
            return false;
        }
        if (!MemberOk(*it, m.kind)) {
            if (error) *error = std::string("the member \"") + m.key + "\" of a filter is not " + KindName(m.kind);
            return false;
        }
    }
    return true;
}

namespace {

// A time range from a file is kept within the years 0000 to 9999, the years
// a trace time can carry, so that every later use of it (the editor's date
// fields, the display text) works on a date; a time beyond is taken as the
// nearer end, which keeps or leaves out the same messages.
void ClampToCalendar(int64_t& msec) {
    // Both limits are computed once, on the first call. The later one is the last millisecond of
    // year 9999: the start of year 10000 less 1.
    static const int64_t kEarliest = qv::ToMsec1904(0, 1, 1);
    static const int64_t kLatest = qv::ToMsec1904(10000, 1, 1) - 1;
    msec = std::clamp(msec, kEarliest, kLatest);
}

}  // namespace

std::shared_ptr<FilterData> FilterData::FromJson(const FilterJson& json, std::string* error) {
    // Must come before the loop below: at() throws on a missing key and get() on a wrong type, and
    // this check rules out both.
    if (!IsValidJson(json, error)) return nullptr;
    auto filter = std::make_shared<FilterData>();
    if (json.is_null()) return filter;
    size_t count = 0;
    const Member* members = Members(count);
    for (size_t i = 0; i < count; ++i) {
        const Member& m = members[i];
        const FilterJson& v = json.at(m.key);
        switch (m.kind) {
            case MemberKind::Flag: (*filter).*(m.flag) = v.get<bool>(); break;
            // The result can be ignored because validation already ran the same conversion
            // successfully.
            case MemberKind::Integer: ReadInteger(v, (*filter).*(m.integer)); break;
            case MemberKind::Text: (*filter).*(m.text) = v.get<std::string>(); break;
        }
    }
    // Applied whether or not FilterByTimestamp is on. The default of 0 lies in 1904, inside the
    // limits, and so stays 0.
    ClampToCalendar(filter->TimestampStart);
    ClampToCalendar(filter->TimestampEnd);
    return filter;
}

FilterJson FilterData::Export() const {
    FilterJson out = FilterJson::object();
    size_t count = 0;
    const Member* members = Members(count);
    for (size_t i = 0; i < count; ++i) {
        const Member& m = members[i];
        // Values are written even when their flag is off, so a switched-off criterion keeps its
        // value through Export and FromJson.
        switch (m.kind) {
            case MemberKind::Flag: out[m.key] = this->*(m.flag); break;
            case MemberKind::Integer: out[m.key] = this->*(m.integer); break;
            case MemberKind::Text: out[m.key] = this->*(m.text); break;
        }
    }
    return out;
}

// Parses before assigning anything, so a refusal leaves text and value as they were. The text is
// stored trimmed but otherwise as given: " 0x1a " becomes "0x1a" with value 26.
bool FilterData::SetCallRefByText(std::string_view text) {
    const std::string_view trimmed = qv::text::Trim(text);
    const auto parsed = qv::text::ParseHex(trimmed);
    if (!parsed || *parsed > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    CallRefText = std::string(trimmed);
    CallRefValue = int64_t(*parsed);
    return true;
}

void FilterData::SetCallRefAsTyped(std::string_view text) {
    // The strict setter has already stored both properties when it succeeds; the rest handles only
    // text it refused.
    if (SetCallRefByText(text)) return;
    CallRefText = std::string(text);
    CallRefValue = 0;
    // Refused text without the prefix keeps value 0, even if it starts with hex digits.
    if (!qv::text::IStartsWith(text, "0x")) return;
    uint64_t v = 0;
    for (char c : text.substr(2)) {
        const int h = qv::text::HexValue(c);
        // Stops at the first non-hex character, so "0x12G4" gives 0x12, which is 18. It also stops
        // before a further digit could push the value past the signed 64-bit maximum: the limit is
        // that maximum shifted right by one digit, so one more digit still fits.
        if (h < 0 || v > (uint64_t(std::numeric_limits<int64_t>::max()) >> 4)) break;
        v = (v << 4) | uint64_t(h);
    }
    CallRefValue = int64_t(v);
}

// `length` shapes only the text, not the stored number: value 26 with length 2 is held as 26 and
// shown as "0x001A".
void FilterData::SetCallRefByValue(int64_t value, int64_t length) {
    CallRefValue = value;
    // One text form for filters and messages, so the two compare and show alike.
    CallRefText = CallReference(value, length).CallRefString();
}

// The correlation tag, time range and search text flags are left out, so a filter with only those
// switched on yields false here.
bool FilterData::HasMainCriterion() const {
    return FilterByCallref || FilterByDirection || FilterByIPAddress || FilterByMessageType || FilterByNodeId ||
           FilterByProtocol || FilterBySipCallId || FilterBySipFromTag || FilterBySipSessionId || FilterByTCPHandle;
}

}  // namespace qv::filtering
