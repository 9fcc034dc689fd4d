/*
 * Wraps value lists that already exist in a source that is ready from the start, so Get, Ready and
 * Prepare work on them as on lists made later, and builds the result that stands for nothing
 * loaded.
 */
#include "app/LoadResult.h"

#include "cdr/CallList.h"
#include "correlation/AddressMaps.h"
#include "correlation/H323Maps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "model/MessageList.h"

using qv::cdr::CallList;

namespace qv::app {

namespace {

class ReadyValues : public FilterValues::Source {
public:
    explicit ReadyValues(FilterValueLists lists) : lists_(std::move(lists)) {}
    const FilterValueLists& Lists() const override { return lists_; }
    bool Ready() const override { return true; }

private:
    FilterValueLists lists_;
};

}  // namespace

FilterValues::FilterValues(FilterValueLists lists) : source_(std::make_shared<ReadyValues>(std::move(lists))) {}

const FilterValueLists& FilterValues::Get() const {
    // Shared by all objects without a source, so the reference returned outlives the object asked.
    static const FilterValueLists empty;
    return source_ ? source_->Lists() : empty;
}

// A null list, as in a default-made LoadResult, counts as no messages.
bool LoadResult::HasMessages() const { return messages && messages->GetNumMessages() > 0; }

std::shared_ptr<LoadResult> EmptyLoadResult() {
    // callingEnvironment stays null here, unlike the other maps, and values has no source, so it
    // is Ready at once.
    auto r = std::make_shared<LoadResult>();
    r->messages = std::make_shared<MessageList>();
    r->calls = std::make_shared<CallList>();
    r->deviceAliases = std::make_shared<IpAddrDescriptionMap>();
    r->sessions = std::make_shared<SipSessionMapData>();
    r->analysisIds = std::make_shared<SipAnalysisIdToCallIdMap>();
    r->conferenceIds = std::make_shared<H225ConferenceIdToCallRefMap>();
    return r;
}

}  // namespace qv::app
