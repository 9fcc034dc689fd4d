// What a load hands to the windows: its messages and calls, the maps the
// windows look things up in, the value sets behind the filter pick lists
// (made when first asked for).
//
// The load that builds a result is its only writer, and once it is handed
// over nobody writes it: an appending load builds the next result beside it
// (sharing what does not change, copying what does), and the windows swap
// one result for the next on their own thread. A window may therefore read
// the result it was handed at any time, also while the next load runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/OrderedMap.h"
#include "model/ValueSets.h"

namespace qv {
class MessageList;
class IpAddrDescriptionMap;
class SipSessionMapData;
class SipAnalysisIdToCallIdMap;
class H225ConferenceIdToCallRefMap;
class LoadTexts;
}  // namespace qv

namespace qv::cdr {
class CallList;
}  // namespace qv::cdr

namespace qv::app {

// The eight value lists of the filter editor, as they stood at a hand-over.
struct FilterValueLists {
    SharedTexts deviceIp, callRef, callId, sessionId, fromTag, tcpHandle, messageName, nodeId;
};

// The value lists a result gives, made when first asked for: the sets take a
// load's values after the hand-over, off the window's thread (see
// ValueFeed.h). A copy shares the lists; they never change once made.
class FilterValues {
public:
    // What makes the lists. Lists() may be called from any thread, at once
    // from several; each gets the same lists, made once.
    class Source {
    public:
        virtual ~Source() = default;
        virtual const FilterValueLists& Lists() const = 0;
        // Has the lists made off the calling thread, if they are not yet.
        virtual void Prepare() const {}
        virtual bool Ready() const = 0;
    };

    // Empty lists.
    FilterValues() = default;
    // These lists, as they are.
    FilterValues(FilterValueLists lists);
    explicit FilterValues(std::shared_ptr<const Source> source) : source_(std::move(source)) {}

    // The lists; waits while they are being made.
    const FilterValueLists& Get() const;
    void Prepare() const {
        if (source_) source_->Prepare();
    }
    bool Ready() const { return !source_ || source_->Ready(); }

private:
    std::shared_ptr<const Source> source_;
};

struct LoadResult {
    // Sorted by time. Never null; empty while a load that replaces the shown
    // trace runs.
    std::shared_ptr<const MessageList> messages;
    containsMessageType found;
    std::shared_ptr<const cdr::CallList> calls;
    FilterValues values;
    // Address or node id -> alias (call-flow headers).
    std::shared_ptr<const IpAddrDescriptionMap> deviceAliases;
    // Session groups (the filter's linked Call-IDs).
    std::shared_ptr<const SipSessionMapData> sessions;
    // What a call list's "Generate Filter" looks a call's identifiers up in.
    std::shared_ptr<const SipAnalysisIdToCallIdMap> analysisIds;
    std::shared_ptr<const H225ConferenceIdToCallRefMap> conferenceIds;
    // Calling-environment tokens (the trace viewer fills them in its lines).
    std::shared_ptr<const qv::OrderedMap<std::string>> callingEnvironment;
    int64_t linesProcessed = 0;
    // The tables of the messages' per-call texts (see base/LoadText.h); they
    // go with the result, or with the last of their messages if later.
    std::vector<std::shared_ptr<const qv::LoadTexts>> texts;

    bool HasMessages() const;
};

// A result with nothing loaded (lists empty, maps empty).
std::shared_ptr<LoadResult> EmptyLoadResult();

}  // namespace qv::app
