/*
 * Decides which calls pass the number and cause criteria, builds the narrowed list, and produces
 * the cell texts of a call's row. FilterCallList turns the cause choice into a rule and tests each
 * node's call against it and the number settings, or hands the list on as it is when nothing can
 * be filtered out. Calls keep their index in the new list, which is how the selected call is found
 * again after rows have moved.
 */
#include "cdr/CallListFilter.h"

#include <vector>

#include "cdr/CdrColumnText.h"
#include "cdr/CdrDecoders.h"
#include "text/Text.h"

namespace qv::cdr {

void CallFilterData::Clear() {
    FilterByCallingNumber = false;
    FilterByCalledNumber = false;
    FilterByCauseCode = false;
    CallingNumber.clear();
    CalledNumber.clear();
    CauseCode.clear();
}

namespace {

struct Columns {
    CdrColumn calling = CdrColumn::Named("callingPartyNumber");
    CdrColumn outpulsedCalling = CdrColumn::Named("outpulsedCallingPartyNumber");
    CdrColumn originalCalled = CdrColumn::Named("originalCalledPartyNumber");
    CdrColumn finalCalled = CdrColumn::Named("finalCalledPartyNumber");
    CdrColumn outpulsedCalled = CdrColumn::Named("outpulsedCalledPartyNumber");
    CdrColumn origCause = CdrColumn::Named("origCause_value");
    CdrColumn destCause = CdrColumn::Named("destCause_value");
    CdrColumn origination = CdrColumn::Named("dateTimeOriginationFormatted");
    CdrColumn inRef = CdrColumn::Named("IncomingProtocolCallRef");
    CdrColumn outRef = CdrColumn::Named("OutgoingProtocolCallRef");
};

const Columns& Col() {
    static const Columns c;
    return c;
}

// RejectIfAny drops a call when either of its two causes is listed; KeepOnlyIf drops it when
// neither is.
enum class CauseMode { None, RejectIfAny, KeepOnlyIf };

struct CauseRule {
    CauseMode mode = CauseMode::None;
    std::vector<std::string> values;
};

const CauseRule& RuleFor(std::string_view choice) {
    static const CauseRule none;
    // Entry i belongs to kCauseChoices[i], so both arrays must change together: the loop below
    // indexes this one by the other's size.
    static const CauseRule rules[] = {
        {CauseMode::None, {}},
        {CauseMode::RejectIfAny, {"393216", "16", "1", "17"}},
        {CauseMode::RejectIfAny, {"393216", "16"}},
        {CauseMode::KeepOnlyIf, {"1"}},
        {CauseMode::KeepOnlyIf, {"17"}},
        {CauseMode::KeepOnlyIf, {"47"}},
    };
    for (size_t i = 0; i < kCauseChoices.size(); ++i)
        if (choice == kCauseChoices[i]) return rules[i];
    return none;
}

// A substring test, not an equality: 555 matches 15551234. An empty needle is found in every text,
// even an empty one, so a number criterion switched on without a number rejects nothing.
bool Holds(const CdrDataStruct& call, CdrColumn column, std::string_view needle) {
    std::string room;
    return ColumnView(call, column, room).find(needle) != std::string_view::npos;
}

bool Passes(const CdrDataStruct& call, const CallFilterData& f, const CauseRule& rule) {
    const Columns& c = Col();
    if (f.FilterByCalledNumber) {
        const std::string& n = f.CalledNumber;
        if (!Holds(call, c.originalCalled, n) && !Holds(call, c.finalCalled, n) && !Holds(call, c.outpulsedCalled, n))
            return false;
    }
    if (f.FilterByCallingNumber) {
        const std::string& n = f.CallingNumber;
        if (!Holds(call, c.calling, n) && !Holds(call, c.outpulsedCalling, n)) return false;
    }
    if (rule.mode != CauseMode::None) {
        // Two buffers, because both views are in use at once and a shared one could be overwritten
        // by the second read.
        std::string origRoom, destRoom;
        const std::string_view orig = ColumnView(call, c.origCause, origRoom);
        const std::string_view dest = ColumnView(call, c.destCause, destRoom);
        bool any = false;
        // Causes compare as whole texts, so 1 does not match 16. Under User Busy, causes 0 and 17
        // keep the call; under Abnormal Call Clearing, a 16 on either side drops it.
        for (const std::string& v : rule.values) any = any || orig == v || dest == v;
        if (rule.mode == CauseMode::RejectIfAny && any) return false;
        if (rule.mode == CauseMode::KeepOnlyIf && !any) return false;
    }
    return true;
}

}  // namespace

bool CallPassesFilter(const CdrDataStruct& call, const CallFilterData& filter, std::string_view causeChoice) {
    return Passes(call, filter, RuleFor(causeChoice));
}

// Must cover each criterion that Passes tests: on a true answer FilterCallList skips the walk over
// the calls, so a criterion left out here would be ignored when it is the only one set.
bool PassesEverything(const CallFilterData& filter, std::string_view causeChoice) {
    return !filter.FilterByCalledNumber && !filter.FilterByCallingNumber && RuleFor(causeChoice).mode == CauseMode::None;
}

CallFilterOutcome FilterCallList(const std::shared_ptr<const CallList>& list, const CallFilterData& filter,
                                 std::string_view causeChoice, int64_t selectedRow,
                                 std::shared_ptr<const CallList>& windowCallList,
                                 std::shared_ptr<const CallList>& filteredCallList) {
    CallFilterOutcome out;
    int64_t remembered = 0;
    // Has to be read before windowCallList is replaced below. Rows count from 0 and positions from
    // 1, so row 4 asks for position 5; a row past the end yields 0.
    if (selectedRow >= 0 && windowCallList) remembered = windowCallList->GetCallIndexN(selectedRow + 1);
    if (!list) return out;

    std::shared_ptr<const CallList> result = list;
    if (!PassesEverything(filter, causeChoice)) {
        auto made = std::make_shared<CallList>();
        const CauseRule& rule = RuleFor(causeChoice);
        // By position, not by the list's read cursor: the list may be a
        // handed-over result's, which nobody writes.
        for (const CallListNode& node : list->callNumDictionary)
            if (node.GetCall() && Passes(*node.GetCall(), filter, rule))
                made->AddCallWithIndex(node.GetCall(), node.GetIndex());
        result = std::move(made);
    }
    windowCallList = result;
    filteredCallList = result;
    out.ran = true;
    // Index 0 is answered with position 0, so nothing remembered and a call filtered out both end
    // at -1. If the remembered index 12 is now third in the list, position 3 gives row 2.
    const int64_t position = result->GetCallNumByIndex(remembered);
    out.selectRow = position > 0 ? position - 1 : -1;
    return out;
}

namespace {

std::string CellOf(const CdrDataStruct& call, int column, bool whole) {
    const Columns& c = Col();
    std::string room;
    // Returns a copy, since the view may point into room, which ends with this function.
    auto shown = [&](const CdrColumn& col) {
        const std::string_view value = ColumnView(call, col, room);
        return std::string(whole ? value : text::CutForCell(value));
    };
    auto cause = [&](const CdrColumn& col) {
        std::string text = DecodeCauseCode(ColumnView(call, col, room));
        // Only the length of the cut is used: the decoded text is shortened in place to that many
        // characters.
        if (!whole) text.resize(text::CutForCell(text).size());
        return text;
    };
    switch (column) {
        case 0: return shown(c.origination);
        case 1: return shown(c.calling);
        case 2: return shown(c.originalCalled);
        case 3: return shown(c.finalCalled);
        case 4: return cause(c.origCause);
        case 5: return cause(c.destCause);
        case 6: return shown(c.inRef);
        case 7: return shown(c.outRef);
        default: return {};
    }
}

}  // namespace

// A cell shows the head of a long value: one of megabytes took seconds to
// lay out on every paint while its row showed.
std::string CallListCellText(const CdrDataStruct& call, int column) { return CellOf(call, column, false); }

std::string CallListCellValue(const CdrDataStruct& call, int column) { return CellOf(call, column, true); }

}  // namespace qv::cdr
