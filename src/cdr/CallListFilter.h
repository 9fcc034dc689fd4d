// Narrowing the call list window's calls by calling number, called number
// and disconnect cause, and keeping the selected call selected across a
// refilter. GUI-free: the window passes its settings and lists in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"

namespace qv::cdr {

// The window's number-search settings.
class CallFilterData {
public:
    CallFilterData() { Clear(); }
    virtual ~CallFilterData() = default;
    virtual void Clear();

    std::string CalledNumber;
    std::string CallingNumber;
    std::string CauseCode;  // never read: the cause choice comes from the pop-up
    bool FilterByCalledNumber = false;
    bool FilterByCallingNumber = false;
    bool FilterByCauseCode = false;  // never read
};

// The cause pop-up's items, in order; the texts select the cause rule.
inline constexpr std::array<const char*, 6> kCauseChoices = {
    "All Calls",
    "Abnormal Call Clearing (Exclude Unallocated and User Busy)",
    "Abnormal Call Clearing",
    "Unallocated/Unassigned Number",
    "User Busy",
    "Resources Unavailable",
};

// True when the call passes the number criteria that are on and the cause
// rule of `causeChoice` (an unknown choice applies no cause test).
bool CallPassesFilter(const CdrDataStruct& call, const CallFilterData& filter, std::string_view causeChoice);

struct CallFilterOutcome {
    bool ran = false;        // false: no list to filter; nothing changed
    int64_t selectRow = -1;  // row to select and scroll to the top (-1: none)
};

// True when the settings and the cause choice let every call pass.
bool PassesEverything(const CallFilterData& filter, std::string_view causeChoice);

// One filter run of the window. Remembers the index of the call on
// `selectedRow` (-1: none) of `windowCallList`, builds a new list of the calls
// of `list` that pass (each keeping its index), makes it both
// `windowCallList` and `filteredCallList`, and answers where the remembered
// call now stands. When nothing is filtered out the result is `list` itself:
// the window never changes a list in place, so it may show its unfiltered
// copy directly. With `list` null nothing changes.
CallFilterOutcome FilterCallList(const std::shared_ptr<const CallList>& list, const CallFilterData& filter,
                                 std::string_view causeChoice, int64_t selectedRow,
                                 std::shared_ptr<const CallList>& windowCallList,
                                 std::shared_ptr<const CallList>& filteredCallList);

// ---- rows of the call list ----

inline constexpr int kCallListColumns = 8;
inline constexpr std::array<const char*, kCallListColumns> kCallListHeadings = {
    "Originate Time", "Calling Party", "Orig Called Party", "Final Called Party",
    "Orig Cause",     "Dest Cause",    "In Call Ref",       "Out Call Ref",
};
// Relative widths of the columns.
inline constexpr std::array<double, kCallListColumns> kCallListColumnWeights = {1.5, 1, 1, 1, 1, 1, 1, 1};

// The text of one cell of a call's row (empty outside 0..7): the head of a
// long value, cut as a list cell is (qv::text::CutForCell).
std::string CallListCellText(const CdrDataStruct& call, int column);
// The same cell's value whole, as Copy takes it.
std::string CallListCellValue(const CdrDataStruct& call, int column);

}  // namespace qv::cdr
