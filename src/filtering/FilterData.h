// One message filter: thirteen criteria, each a flag that switches it on and
// the value(s) it compares. Within one filter every criterion that is on must
// hold; the filter engine passes a message when any filter of the set holds.
//
// The JSON object form (one member per property, keys spelled exactly as the
// properties) is what the filter editor's filter file holds, so it is an
// external format: readers validate every member before they build a filter,
// and nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/LiveObjects.h"

namespace qv::filtering {

// Keeps the members of a written filter in their documented order.
using FilterJson = nlohmann::ordered_json;

class FilterData : private qv::LiveCounted<"FilterData"> {
public:
    // An empty filter: every flag off, every text empty, every number 0.
    FilterData() { Clear(); }
    virtual ~FilterData() = default;

    // Resets the field criteria. Leaves the time range, the correlation tag
    // pair and the call reference text as they are (a new filter has them empty).
    virtual void Clear();

    // Builds a filter from its JSON object form. A JSON null gives an empty
    // filter. Anything else must be an object holding all 28 members, each of
    // its documented JSON type; otherwise the result is null and `error` (when
    // given) names the first faulty member. Members with other keys are ignored.
    // A time range end before year 0000 or after 9999 is taken as that end.
    static std::shared_ptr<FilterData> FromJson(const FilterJson& json, std::string* error = nullptr);
    // True when FromJson would accept the value.
    static bool IsValidJson(const FilterJson& json, std::string* error = nullptr);
    // The JSON object form, members in their documented order.
    virtual FilterJson Export() const;

    virtual const std::string& GetCallRefText() const { return CallRefText; }
    virtual int64_t GetCallRefValue() const { return CallRefValue; }
    // Accepts hex digits with an optional "0x"/"0X" prefix (surrounding blanks
    // ignored). Anything else - no digits, a non-hex character, more than fits
    // a signed 64-bit value - is refused: false, and both properties stay as
    // they were.
    virtual bool SetCallRefByText(std::string_view text);
    // The filter editor's call reference field: a text SetCallRefByText takes
    // is taken so; any other is kept as typed, with the value of the hex
    // digits that follow a leading "0x" up to the first other character (0
    // when there are none). Never refuses, so an emptied field empties both.
    virtual void SetCallRefAsTyped(std::string_view text);
    // Value as given; text in the form message call references use ("0x" and
    // two upper-case hex digits per octet of `length`).
    virtual void SetCallRefByValue(int64_t value, int64_t length);

    // True when any of the ten main criteria is on (every field criterion but
    // the correlation tag). A filter without one is removed by the set's updates.
    bool HasMainCriterion() const;

    bool operator==(const FilterData& other) const = default;

    // ---- flags ----
    bool FilterByCallref = false;
    bool FilterByCorrelationTag = false;
    bool FilterByDirection = false;
    bool FilterByIPAddress = false;
    bool FilterByMessageType = false;
    bool FilterByNodeId = false;
    bool FilterByProtocol = false;
    bool FilterBySipCallId = false;
    bool FilterBySipFromTag = false;
    bool FilterBySipSessionId = false;
    bool FilterByTCPHandle = false;
    bool FilterByTimestamp = false;
    bool UseFilterText = false;

    // ---- values ----
    std::string correlationTag;
    std::string Direction;
    std::string FilterText;
    std::string IPAddress;
    std::string MessageType;
    std::string NodeId;
    std::string Protocol;
    std::string SipCallId;
    std::string SipFromTag;
    std::string SipSessionId;
    std::string tcpHandle;
    int64_t TimestampStart = 0;  // both ends belong to the range (local ms, 1904 scale)
    int64_t TimestampEnd = 0;

private:
    struct Member;
    // The 28 members of the JSON form, in their documented order.
    static const Member* Members(size_t& count);

    // Kept in step by the two setters; a JSON object may carry them disagreeing.
    std::string CallRefText;
    int64_t CallRefValue = 0;
};

using FilterDataPtr = std::shared_ptr<FilterData>;

}  // namespace qv::filtering
