/*
 * Turns a menu choice made on a selected message into a change of the filter set. RunFilterCommand
 * looks the item up by name and runs its function, which checks the context, checks the message
 * kind where the criterion needs one, reads a value and passes it on. Apart from the SIP session
 * command, the value is toggled on the filter selected in the editor, or on a new one, and stored
 * through UpdateSelectedFilterData. Nothing is kept between calls: user texts, the refresh request
 * and the next editor row go back in a FilterCommandOutcome.
 */
#include "filtering/FilterCommands.h"

#include <optional>

#include "correlation/SipSessionMapData.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "text/Text.h"

using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;

namespace qv::filtering {

// ---------------------------------------------------------------- selection

FilterDataPtr GetSelectedFilterData(const activeFilterList& filters, int64_t editorSelection) {
    // A selection that names no filter (stale after a removal) counts as none.
    if (FilterDataPtr f = filters.Get(editorSelection)) return f;
    // This filter is not in the set yet. It gets there only when it is passed to
    // UpdateSelectedFilterData, so asking for the selection alone changes nothing.
    return std::make_shared<FilterData>();
}

// Returns the row the editor should select next, or -1 for none. A selection that names a filter
// is replaced, or removed when the new object has no main criterion; otherwise the filter is
// appended and Count(), the last index, is its row. With three filters, removing row 2 leaves
// Count() at 1 and gives -1, while removing row 0 gives 0, now the next filter.
int64_t UpdateSelectedFilterData(activeFilterList& filters, int64_t editorSelection, const FilterDataPtr& filter) {
    if (!filter) return -1;
    if (filters.Get(editorSelection)) {
        filters.Update(editorSelection, filter);
        // After a removal the row holds the next filter, or nothing past the end.
        return editorSelection <= filters.Count() ? editorSelection : -1;
    }
    filters.Add(filter);
    return filters.Count();
}

// ---------------------------------------------------------------- toggles

namespace {

// Three outcomes, depending on the current state. Off: switch on with the value. On with the same
// value: switch off and clear the text. On with another value: stay on and replace the text. So
// "A", "B", "B" gives on with A, on with B, then off. The comparison is exact, including letter
// case, and an empty value can be switched on like any other.
void ToggleText(bool& flag, std::string& field, std::string_view value) {
    if (!flag) {
        flag = true;
        field = value;
    } else if (field == value) {
        flag = false;
        field.clear();
    } else {
        field = value;
    }
}

}  // namespace

// Same three outcomes as ToggleText, but for a number: repeating the value switches the criterion
// off and resets the reference to 0, and a different value replaces it. The flag is tested along
// with the value because 0 is also what a switched-off filter is reset to; without that test,
// choosing reference 0 on such a filter would not switch it on.
void ToggleCallRef(FilterData& f, int64_t value) {
    if (f.FilterByCallref && f.GetCallRefValue() == value) {
        f.FilterByCallref = false;
        f.SetCallRefByValue(0, 2);
    } else {
        f.FilterByCallref = true;
        f.SetCallRefByValue(value, 2);
    }
}
void ToggleCorrelationTag(FilterData& f, std::string_view v) { ToggleText(f.FilterByCorrelationTag, f.correlationTag, v); }
void ToggleDirection(FilterData& f, std::string_view v) { ToggleText(f.FilterByDirection, f.Direction, v); }
void ToggleIPAddress(FilterData& f, std::string_view v) { ToggleText(f.FilterByIPAddress, f.IPAddress, v); }
void ToggleMessageType(FilterData& f, std::string_view v) { ToggleText(f.FilterByMessageType, f.MessageType, v); }
void ToggleNodeId(FilterData& f, std::string_view v) { ToggleText(f.FilterByNodeId, f.NodeId, v); }
void ToggleProtocol(FilterData& f, std::string_view v) { ToggleText(f.FilterByProtocol, f.Protocol, v); }
void ToggleSipCallId(FilterData& f, std::string_view v) { ToggleText(f.FilterBySipCallId, f.SipCallId, v); }
void ToggleSipFromTag(FilterData& f, std::string_view v) { ToggleText(f.FilterBySipFromTag, f.SipFromTag, v); }
void ToggleSipSessionId(FilterData& f, std::string_view v) { ToggleText(f.FilterBySipSessionId, f.SipSessionId, v); }
void ToggleTCPHandle(FilterData& f, std::string_view v) { ToggleText(f.FilterByTCPHandle, f.tcpHandle, v); }

// ---------------------------------------------------------------- setters

namespace {

// Runs one change on the selected filter and stores the result. For an existing selection, f is
// the very object in the set, so the change shows at once to whoever holds it. The change must
// come before UpdateSelectedFilterData, which looks at the new values to decide whether the filter
// stays: switching off its last main criterion removes it, and selectRow follows from that.
template <typename Change>
FilterCommandOutcome ChangeSelected(activeFilterList& filters, int64_t editorSelection, Change change) {
    FilterDataPtr f = GetSelectedFilterData(filters, editorSelection);
    change(*f);
    FilterCommandOutcome out;
    out.refresh = true;
    out.selectRow = UpdateSelectedFilterData(filters, editorSelection, f);
    return out;
}

using TextToggle = void (*)(FilterData&, std::string_view);

// Adapts the text toggles, which share one signature, to ChangeSelected. The call reference takes
// a number and the TCP handle needs a second field, so those two call ChangeSelected themselves.
FilterCommandOutcome ToggleOnSelected(activeFilterList& filters, int64_t sel, TextToggle toggle, std::string_view v) {
    return ChangeSelected(filters, sel, [&](FilterData& f) { toggle(f, v); });
}

}  // namespace

FilterCommandOutcome FilterByCallRef(activeFilterList& filters, int64_t sel, int64_t value) {
    return ChangeSelected(filters, sel, [&](FilterData& f) { ToggleCallRef(f, value); });
}
FilterCommandOutcome FilterByCorrelationTag(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleCorrelationTag, v);
}
FilterCommandOutcome FilterByDirection(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleDirection, v);
}
FilterCommandOutcome FilterByIPAddress(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleIPAddress, v);
}
FilterCommandOutcome FilterByMessageType(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleMessageType, v);
}
FilterCommandOutcome FilterByNodeId(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleNodeId, v);
}
FilterCommandOutcome FilterByProtocol(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleProtocol, v);
}
FilterCommandOutcome FilterBySipCallId(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleSipCallId, v);
}
FilterCommandOutcome FilterBySipFromTag(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleSipFromTag, v);
}
FilterCommandOutcome FilterBySipSessionId(activeFilterList& filters, int64_t sel, std::string_view v) {
    return ToggleOnSelected(filters, sel, ToggleSipSessionId, v);
}

FilterCommandOutcome FilterByTCPHandle(activeFilterList& filters, int64_t sel, std::string_view handle,
                                       std::string_view nodeId) {
    return ChangeSelected(filters, sel, [&](FilterData& f) {
        ToggleTCPHandle(f, handle);
        // A TCP handle means something only on its own node: keep that node's id set.
        f.FilterByNodeId = true;
        // Assigned and not toggled: ToggleNodeId would switch the node off when a second handle
        // from the same node is chosen. Any node id the filter had before is overwritten.
        f.NodeId = nodeId;
    });
}

// Unlike the other setters, this ignores the editor's selection and leaves existing filters alone:
// it appends one new filter per Call-ID of the session, since a filter holds a single SipCallId. A
// session with three Call-IDs adds three filters, and running the command again adds three more,
// as nothing is toggled or compared. A null session map is treated like an unknown Call-ID: the
// set stays as it is and only a debug row is returned.
FilterCommandOutcome FilterBySipSession(activeFilterList& filters, const SipSessionMapData* sessions,
                                        std::string_view callId) {
    FilterCommandOutcome out;
    SessionDataPtr session = sessions ? sessions->GetSessionDataForCallId(callId) : nullptr;
    if (!session) {
        out.debugRow = "Key not found exception: FilterBySipSession: Call ID: " + std::string(callId);
        return out;
    }
    for (const std::string& c : session->CallIds) {
        auto f = std::make_shared<FilterData>();
        f->FilterBySipCallId = true;
        f->SipCallId = c;
        filters.Add(f);
    }
    out.refresh = true;
    // No single row stands for the whole group. If the caller passes -1 back as the selection, the
    // next toggle starts a new filter, because Get(-1) finds none.
    out.selectRow = -1;
    return out;
}

// ---------------------------------------------------------------- commands

namespace {

// Common start of a command: no row, or no message behind the row.
std::optional<FilterCommandOutcome> CheckSelection(const FilterCommandContext& ctx, const char* noSelectionText,
                                                   const char* command) {
    FilterCommandOutcome out;
    if (!ctx.rowSelected) {
        out.userMessage = noSelectionText;
        return out;
    }
    // A missing message or filter set ends the command with an outcome that carries no text. Once
    // nullopt is returned, both pointers are set, and the commands below dereference them without
    // asking again. The session map is not covered here; FilterBySipSession handles a null one
    // itself.
    if (!ctx.selected || !ctx.filters) return out;
    return std::nullopt;
}

FilterCommandOutcome WrongKind(const char* text) {
    FilterCommandOutcome out;
    out.userMessage = text;
    return out;
}

// Gives the message as T only when its type code and its real class both agree, otherwise null.
// The message pointer itself must not be null, which CheckSelection has ensured by the time the
// commands call this.
template <typename T>
T* As(const MessagePtr& m, int64_t code) {
    return m->getMsgType() == code ? dynamic_cast<T*>(m.get()) : nullptr;
}

constexpr const char* kSipSessionNoSelection = "Select a SIP message from list before filtering by SIP Session";
constexpr const char* kSipSessionWrongKind = "Can only filter SIP Messages by SIP Session";

}  // namespace

FilterCommandOutcome FilterByCurrentCallRef(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, "Select a message from list before filtering by Call Reference.",
                                    "FilterByCurrentCallRef"))
        return *early;
    // Two message classes carry a call reference, so each is tried in turn and both feed the same
    // criterion. In Q.931 the top bit of the reference is a flag that tells the two sides of a
    // call apart, so 0x0005 and 0x8005 belong to the same reference, 5.
    int64_t value = 0;
    if (auto* q = As<Q931Message>(ctx.selected, kMsgTypeQ931))
        value = q->GetCallRefValueNoMSB();
    else if (auto* h = As<H245Message>(ctx.selected, kMsgTypeH245))
        value = h->GetCallRefValueNoMSB();
    else
        return WrongKind("Can only filter Q.931/H.225/H245 Messages by Call Reference");
    return FilterByCallRef(*ctx.filters, ctx.editorSelection, value);
}

FilterCommandOutcome FilterByCurrentCorrelationTag(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, "Select a message from list before filtering",
                                    "FilterByCurrentCorrelationTag"))
        return *early;
    // No kind check here, nor in the direction, IP address, message type and node commands: they
    // read their value through the common message pointer, so they accept a message of any
    // protocol.
    return FilterByCorrelationTag(*ctx.filters, ctx.editorSelection, ctx.selected->GetCorrelationTag());
}

FilterCommandOutcome FilterByCurrentDirection(const FilterCommandContext& ctx) {
    if (auto early =
            CheckSelection(ctx, "Select a message from list before filtering by Direction", "FilterByCurrentDirection"))
        return *early;
    return FilterByDirection(*ctx.filters, ctx.editorSelection, ctx.selected->GetDirectionText());
}

FilterCommandOutcome FilterByCurrentIPAddress(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, "Select a message from list before filtering by IP Address.",
                                    "FilterByCurrentIPAddress"))
        return *early;
    return FilterByIPAddress(*ctx.filters, ctx.editorSelection, ctx.selected->GetIPAddress());
}

FilterCommandOutcome FilterByCurrentMessageType(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, "Select a message from list before filtering by Message Type",
                                    "FilterByCurrentMessageType"))
        return *early;
    return FilterByMessageType(*ctx.filters, ctx.editorSelection, ctx.selected->GetMsgName());
}

FilterCommandOutcome FilterByCurrentNodeId(const FilterCommandContext& ctx) {
    if (auto early =
            CheckSelection(ctx, "Select a message from list before filtering by Node ID.", "FilterByCurrentNodeId"))
        return *early;
    return FilterByNodeId(*ctx.filters, ctx.editorSelection, ctx.selected->GetNodeId());
}

FilterCommandOutcome FilterByCurrentProtocol(const FilterCommandContext& ctx) {
    if (auto early =
            CheckSelection(ctx, "Select a message from list before filtering by Protocol.", "FilterByCurrentProtocol"))
        return *early;
    // Only the Q.931 type passes. An H.245 message, which the call reference command accepts, gets
    // the wrong-kind text here.
    auto* q = As<Q931Message>(ctx.selected, kMsgTypeQ931);
    if (!q)
        return WrongKind(
            "Can only filter Q.931/H.225 Messages by Gateway Protocol. To see only SCCP or Q.931/H.225 Messages use "
            "the checkboxes below. ");
    return FilterByProtocol(*ctx.filters, ctx.editorSelection, q->GetProtocol());
}

FilterCommandOutcome FilterByCurrentSipCallId(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, "Select a SIP message from list before filtering by SIP Call Id",
                                    "FilterByCurrentSipCallId"))
        return *early;
    auto* sip = As<SIPMessage>(ctx.selected, kMsgTypeSip);
    if (!sip) return WrongKind("Can only filter SIP Messages by SIP Call ID");
    return FilterBySipCallId(*ctx.filters, ctx.editorSelection, sip->GetCallId());
}

FilterCommandOutcome FilterByCurrentSipFromTag(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, "Select a SIP message from list before filtering by SIP From Tag",
                                    "FilterByCurrentSipFromTag"))
        return *early;
    auto* sip = As<SIPMessage>(ctx.selected, kMsgTypeSip);
    if (!sip) return WrongKind("Can only filter SIP Messages by SIP From Tag");
    return FilterBySipFromTag(*ctx.filters, ctx.editorSelection, sip->GetDeviceTag());
}

FilterCommandOutcome FilterByCurrentSipSession(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, kSipSessionNoSelection, "FilterByCurrentSipSession")) return *early;
    auto* sip = As<SIPMessage>(ctx.selected, kMsgTypeSip);
    if (!sip) return WrongKind(kSipSessionWrongKind);
    // The Call-ID serves only as the key for finding the session; the filters are made from the
    // session's own list of Call-IDs.
    return FilterBySipSession(*ctx.filters, ctx.sessions, sip->GetCallId());
}

FilterCommandOutcome FilterByCurrentSipSessionIdLocal(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, kSipSessionNoSelection, "FilterByCurrentSipSessionIdLocal")) return *early;
    auto* sip = As<SIPMessage>(ctx.selected, kMsgTypeSip);
    if (!sip) return WrongKind(kSipSessionWrongKind);
    // The local and remote commands write to the same SipSessionId criterion. Choosing the remote
    // id after the local one therefore replaces it, and if both ids are equal the second choice
    // switches the criterion off.
    return FilterBySipSessionId(*ctx.filters, ctx.editorSelection, sip->GetSessionIdLocal());
}

FilterCommandOutcome FilterByCurrentSipSessionIdRemote(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, kSipSessionNoSelection, "FilterByCurrentSipSessionIdRemote")) return *early;
    auto* sip = As<SIPMessage>(ctx.selected, kMsgTypeSip);
    if (!sip) return WrongKind(kSipSessionWrongKind);
    return FilterBySipSessionId(*ctx.filters, ctx.editorSelection, sip->GetSessionIdRemote());
}

FilterCommandOutcome FilterByCurrentTCPHandle(const FilterCommandContext& ctx) {
    if (auto early = CheckSelection(ctx, "Select an SCCP message from list before filtering by TCP Handle",
                                    "FilterByCurrentTCPHandle"))
        return *early;
    auto* sccp = As<SkinnyMessage>(ctx.selected, kMsgTypeSccp);
    if (!sccp) return WrongKind("Can only filter SCCP Messages by TCP Handle");
    // The node id is taken from the same message as the handle, so the pair stored in the filter
    // belongs together.
    return FilterByTCPHandle(*ctx.filters, ctx.editorSelection, sccp->GetTcpHandle(), sccp->GetNodeId());
}

// The table is a function-local static, so the returned pointer stays valid for the rest of the
// program and the caller must not free it. The names are the keys RunFilterCommand matches; a new
// command needs an entry here to be reachable through it.
const FilterCommandEntry* FilterCommands(size_t& count) {
    static const FilterCommandEntry kCommands[] = {
        {"ByProtocol", &FilterByCurrentProtocol},
        {"ByDirection", &FilterByCurrentDirection},
        {"ByIPAddress", &FilterByCurrentIPAddress},
        {"ByMessageType", &FilterByCurrentMessageType},
        {"ByNodeId", &FilterByCurrentNodeId},
        {"ByCorrelationTag", &FilterByCurrentCorrelationTag},
        {"ByCallRef", &FilterByCurrentCallRef},
        {"ByTCPHandle", &FilterByCurrentTCPHandle},
        {"BySipCallId", &FilterByCurrentSipCallId},
        {"BySipSession", &FilterByCurrentSipSession},
        {"BySipSessionIdLocal", &FilterByCurrentSipSessionIdLocal},
        {"BySipSessionIdRemote", &FilterByCurrentSipSessionIdRemote},
        {"BySipFromTag", &FilterByCurrentSipFromTag},
    };
    count = sizeof(kCommands) / sizeof(kCommands[0]);
    return kCommands;
}

// Matches the name without regard to letter case and stops at the first hit. True means that a
// command ran, not that a filter changed: a missing selection or a wrong message kind also returns
// true, with the reason in out. For an unknown name the result is false and out is left untouched.
bool RunFilterCommand(std::string_view menuItem, const FilterCommandContext& ctx, FilterCommandOutcome& out) {
    size_t count = 0;
    const FilterCommandEntry* commands = FilterCommands(count);
    for (size_t i = 0; i < count; ++i) {
        if (qv::text::IEquals(menuItem, commands[i].menuItem)) {
            out = commands[i].run(ctx);
            return true;
        }
    }
    return false;
}

}  // namespace qv::filtering
