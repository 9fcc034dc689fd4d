// Building filters from the fields of messages: the criterion setters, the
// selected-filter update and the filter-by-field commands of the Filter menu.
//
// A criterion is added to the filter selected in the filter editor (its
// `activeFilterIndex`), or to a new filter, appended, when none is selected;
// afterwards that filter is the one to select, so successive commands build
// one filter criterion by criterion (all of them must match) until "New
// Filter" clears the editor's selection. A setter given the value its
// criterion already holds turns the criterion off; given another value it
// replaces the value. An update that leaves a filter without any of the ten
// main criteria removes it from the set.
//
// How the main window uses it (no Qt here; the window does only the UI steps):
//
//   FilterCommandContext ctx;
//   ctx.rowSelected = ListBox1 has a selected row;
//   ctx.selected = the message of that row (null when none);
//   ctx.filters = activeFilters.get();
//   ctx.editorSelection = FilterDataViewWindow().activeFilterIndex;   // -1: none
//   ctx.sessions = the load's SIP session data;
//   FilterCommandOutcome out = FilterByCurrentIPAddress(ctx);    // or RunFilterCommand(name, ctx)
//   ApplyOutcome(out):
//     if (!out.debugRow.empty()) write it to the debug log;
//     if (!out.userMessage.empty()) show it in a modal message box;      // nothing changed
//     if (out.refresh) {
//         editor.UpdateActiveFilterList();        // rebuild rows + counter, selects none
//         if (out.selectRow >= 0) { select that row in FilterDataList; give it the focus; }
//         FilterList();                            // one refilter
//     }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"
#include "model/Message.h"

namespace qv {
class SipSessionMapData;
}  // namespace qv

namespace qv::filtering {

// ---- selected-filter update ----

// The filter a setter changes: the one at `editorSelection`, or a new empty
// filter when that is -1 or names no filter of the set.
FilterDataPtr GetSelectedFilterData(const activeFilterList& filters, int64_t editorSelection);
// Stores `filter` in the set: at `editorSelection` when that names a filter
// (removing it when it has no main criterion), appended otherwise. Returns the
// row to select in the filter editor afterwards, -1 for none (also when the
// removal left no filter at that row). A null filter changes nothing.
int64_t UpdateSelectedFilterData(activeFilterList& filters, int64_t editorSelection, const FilterDataPtr& filter);

// ---- toggles on one filter (no set involved) ----
// Off -> on with the value; on with the same value -> off and emptied;
// on with another value -> the new value, still on.
void ToggleCallRef(FilterData& f, int64_t value);  // two-octet call reference; off = 0 / "0x0000"
void ToggleCorrelationTag(FilterData& f, std::string_view value);
void ToggleDirection(FilterData& f, std::string_view value);
void ToggleIPAddress(FilterData& f, std::string_view value);
void ToggleMessageType(FilterData& f, std::string_view value);
void ToggleNodeId(FilterData& f, std::string_view value);
void ToggleProtocol(FilterData& f, std::string_view value);
void ToggleSipCallId(FilterData& f, std::string_view value);
void ToggleSipFromTag(FilterData& f, std::string_view value);
void ToggleSipSessionId(FilterData& f, std::string_view value);
void ToggleTCPHandle(FilterData& f, std::string_view value);

// ---- criterion setters on the set ----

// What the window must do after a setter or command.
struct FilterCommandOutcome {
    std::string userMessage;  // show in a modal message box; nothing else changed
    bool refresh = false;     // rebuild the editor's list, select `selectRow` (if >= 0), refilter once
    int64_t selectRow = -1;   // filter editor row to select after the rebuild; -1 none
    std::string debugRow;     // a row for the debug log; empty for none
};

FilterCommandOutcome FilterByCallRef(activeFilterList& filters, int64_t editorSelection, int64_t value);
FilterCommandOutcome FilterByCorrelationTag(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterByDirection(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterByIPAddress(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterByMessageType(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterByNodeId(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterByProtocol(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterBySipCallId(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterBySipFromTag(activeFilterList& filters, int64_t editorSelection, std::string_view v);
FilterCommandOutcome FilterBySipSessionId(activeFilterList& filters, int64_t editorSelection, std::string_view v);
// Toggles the TCP handle and sets the node id it belongs to (on, that value)
// on the same filter, in one update.
FilterCommandOutcome FilterByTCPHandle(activeFilterList& filters, int64_t editorSelection, std::string_view handle,
                                       std::string_view nodeId);
// Appends one Call-ID filter per Call-ID of the SIP session holding `callId`;
// existing filters stay as they are and no row is selected afterwards. A
// Call-ID in no session adds nothing and writes the debug row
// "Key not found exception: FilterBySipSession: Call ID: <callId>".
FilterCommandOutcome FilterBySipSession(activeFilterList& filters, const SipSessionMapData* sessions,
                                        std::string_view callId);

// ---- filter-by-field commands ----

struct FilterCommandContext {
    bool rowSelected = false;                     // a row of the message list is selected
    MessagePtr selected;                          // its message (null: internal fault, no effect)
    activeFilterList* filters = nullptr;          // the main window's activeFilters
    int64_t editorSelection = -1;                 // the filter editor's activeFilterIndex
    const SipSessionMapData* sessions = nullptr;  // App.sipSessionData (session command)
};

FilterCommandOutcome FilterByCurrentCallRef(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentCorrelationTag(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentDirection(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentIPAddress(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentMessageType(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentNodeId(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentProtocol(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentSipCallId(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentSipFromTag(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentSipSession(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentSipSessionIdLocal(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentSipSessionIdRemote(const FilterCommandContext& ctx);
FilterCommandOutcome FilterByCurrentTCPHandle(const FilterCommandContext& ctx);

// The thirteen commands by menu-item name, in Filter-menu order.
struct FilterCommandEntry {
    const char* menuItem;  // "ByCallRef", "ByTCPHandle", ...
    FilterCommandOutcome (*run)(const FilterCommandContext&);
};
const FilterCommandEntry* FilterCommands(size_t& count);
// Runs the command bound to a menu item (names compared ignoring letter case,
// so "ByCallref" finds "ByCallRef"); false when no command has that name.
bool RunFilterCommand(std::string_view menuItem, const FilterCommandContext& ctx, FilterCommandOutcome& out);

}  // namespace qv::filtering
