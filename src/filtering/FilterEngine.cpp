/*
 * Decides message by message what stays visible and builds the list of what does. The constructor
 * resolves the filter set once, and a run then takes one of two paths. With a single worker or a
 * non-empty compiled set, Judge asks Passes about each message on the calling thread and
 * CopyPassing builds the list from the verdicts. Otherwise JudgeOnThreads flags slots from the
 * pool and sets aside messages whose search needed facdec; Finish must follow to settle those and
 * fill the list. Both paths match verdicts to messages by position alone, so the source must keep
 * its order between judging and copying.
 */
#include "filtering/FilterEngine.h"

#include "correlation/SipSessionMapData.h"
#include "decoders/q931/FacilityDecoder.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/Message.h"
#include "model/MessageList.h"
#include "text/Text.h"

#include <mutex>
#include <unordered_set>
#include <vector>

using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;

namespace qv::filtering {

namespace {

// The messages of `source` judged to pass, with their source indexes, in a
// list made at its size.
std::shared_ptr<MessageList> CopyPassing(const MessageList& source, const std::vector<bool>& passes, size_t passing) {
    auto result = std::make_shared<MessageList>();
    result->Reserve(passing);
    size_t k = 0;
    source.ForEachMessageWithIndex([&](const MessagePtr& m, int64_t index) {
        // k counts walked messages, passing or not, and is separate from the source index handed
        // on: verdicts 1, 0, 1 over indexes 5, 6, 7 give a list holding 5 and 7. The bound check
        // comes first, so messages beyond the judged ones are left out instead of reading past the
        // end.
        if (k < passes.size() && passes[k++]) result->AddMessageWithIndex(m, index);
    });
    return result;
}

bool SipMethodIs(const SIPMessage& sip, std::string_view method) {
    return sip.GetMessageName() == method || sip.CSeqMethodIs(method);
}

// The result points into the map's own node, so it holds only while the map is alive and that
// entry stays put. Null covers no map, no entry and an empty entry alike; MatchOne then falls back
// to its other Call-ID comparisons.
const SessionTextList* LinkedCallIds(const SipSessionMapData* links, const std::string& callId) {
    if (!links) return nullptr;
    const auto* node = links->CallIdToCallIdMap.Find(callId);
    return node && *node ? &(*node)->RelatedCallIds : nullptr;
}

}  // namespace

const std::string& FilterEngine::DecodedText::Get() {
    // Decoding waits until a text test is reached, and the stored text then serves every later
    // filter and the search box for this message.
    if (!text) text = message.Decode(true);
    return *text;
}

FilterEngine::FilterEngine(const FilterInputs& inputs) : inputs_(inputs) {
    // Empty search text counts as no search, which spares every message a decode.
    searchOn_ = inputs.search && inputs.search->UseFilterText && !inputs.search->FilterText.empty();
    // With filters disabled or no set given, compiled_ stays empty, and that is what makes stage 2
    // let everything through.
    if (inputs.controls.filtersEnabled && inputs.filters) {
        const auto& all = inputs.filters->GetAll();
        compiled_.reserve(all.size());
        for (const auto& f : all) {
            if (!f) continue;
            // The filter is referenced but its links are looked up now. A filter rewritten in
            // place later would be matched by its new Call-ID against the old links, so an engine
            // serves one state of the set.
            compiled_.push_back(
                {f.get(), f->FilterBySipCallId ? LinkedCallIds(inputs.sessionLinks, f->SipCallId) : nullptr});
        }
    }
}

bool FilterEngine::Admits(Message& message) const {
    const FilterControls& c = inputs_.controls;
    switch (message.getMsgType()) {
        case kMsgTypeQ931:
        case kMsgTypeH225: return c.q931;
        case kMsgTypeSccp: {
            if (!c.sccp) return false;
            if (!c.excludeKeepalives) return true;
            const auto* sccp = dynamic_cast<const SkinnyMessage*>(&message);
            // A message of this kind that is not a SkinnyMessage object cannot be tested for
            // keepalives and is kept; MGCP and SIP below do likewise.
            return !(sccp && (sccp->IsKeepalive() || sccp->IsKeepaliveAck() || sccp->IsKeepaliveTimeout()));
        }
        case kMsgTypeMgcpBackhaul: return c.mgcpBackhaul;
        case kMsgTypeMgcp: {
            if (!c.mgcp) return false;
            const auto* mgcp = dynamic_cast<const MGCPMessage*>(&message);
            return !(c.excludeKeepalives && mgcp && mgcp->IsKeepalive());
        }
        case kMsgTypeSip: {
            if (!c.sip) return false;
            const auto* sip = dynamic_cast<const SIPMessage*>(&message);
            if (!sip) return true;
            // The CSeq method catches the responses to excluded requests too.
            if (c.excludeSipRegister && SipMethodIs(*sip, "REGISTER")) return false;
            if (c.excludeSipOptions && SipMethodIs(*sip, "OPTIONS")) return false;
            if (c.excludeSipSubNotify &&
                (SipMethodIs(*sip, "SUBSCRIBE") || SipMethodIs(*sip, "NOTIFY") || SipMethodIs(*sip, "PUBLISH")))
                return false;
            return true;
        }
        case kMsgTypeH245: return c.h245;
        default: return false;  // no other kind is ever shown
    }
}

// Criteria are joined by AND: the first one that fails ends the test, and a filter with no flag on
// matches every message. The text criterion stands last because it may force a decode, which a
// failure further up avoids.
bool FilterEngine::MatchOne(const Compiled& c, Message& m, DecodedText& decoded) {
    const FilterData& f = *c.filter;
    const int64_t type = m.getMsgType();

    if (f.FilterByTimestamp) {
        const int64_t t = m.GetEpochTimestamp();
        // Both ends are inclusive: with 1000 to 2000, a time of 2000 matches and 2001 does not. A
        // start later than the end matches nothing.
        if (t < f.TimestampStart || t > f.TimestampEnd) return false;
    }
    if (f.FilterByProtocol) {
        switch (type) {
            case kMsgTypeQ931: {
                const auto* q = dynamic_cast<const Q931Message*>(&m);
                if (!q || q->GetProtocol() != f.Protocol) return false;
                break;
            }
            case kMsgTypeH225: {
                const auto* h = dynamic_cast<const H225Message*>(&m);
                if (!h || h->GetProtocol() != f.Protocol) return false;
                break;
            }
            case kMsgTypeSccp:
                if (f.Protocol != "SCCP") return false;
                break;
            case kMsgTypeMgcpBackhaul:
                if (f.Protocol != "MGCP Backhaul") return false;
                break;
            case kMsgTypeMgcp:
                if (f.Protocol != "MGCP") return false;
                break;
            case kMsgTypeSip:
                if (f.Protocol != "SIP") return false;
                break;
            case kMsgTypeH245:
                if (f.Protocol != "H245") return false;
                break;
            default: return false;
        }
    }
    if (f.FilterByCallref) {
        int64_t value = 0;
        // Kept apart from value because 0 could be a real call reference: without it, a filter on
        // 0 would also match SIP or SCCP messages, which supply none here.
        bool known = false;
        if (type == kMsgTypeQ931) {
            if (const auto* q = dynamic_cast<const Q931Message*>(&m)) value = q->GetCallRefValueNoMSB(), known = true;
        } else if (type == kMsgTypeH225) {
            if (const auto* h = dynamic_cast<const H225Message*>(&m)) value = h->GetCallRefValueNoMSB(), known = true;
        } else if (type == kMsgTypeH245) {
            if (const auto* h = dynamic_cast<const H245Message*>(&m)) value = h->GetCallRefValueNoMSB(), known = true;
        }
        if (!known || value != f.GetCallRefValue()) return false;
    }
    if (f.FilterByTCPHandle) {
        const auto* s = type == kMsgTypeSccp ? dynamic_cast<const SkinnyMessage*>(&m) : nullptr;
        if (!s || s->GetTcpHandle() != f.tcpHandle) return false;
    }
    if (f.FilterBySipCallId || f.FilterBySipSessionId || f.FilterBySipFromTag) {
        // The three SIP criteria hold only for SIP messages.
        const auto* sip = type == kMsgTypeSip ? dynamic_cast<const SIPMessage*>(&m) : nullptr;
        if (!sip) return false;
        // One hit of three is enough: the message's own Call-ID, a Call-ID linked to the filter's,
        // or the analysis id. For a message without a GUID the last one hits only if the filter's
        // Call-ID is empty too.
        if (f.FilterBySipCallId) {
            // The analysis id is made from the GUID when asked for: asked last,
            // and not made at all without a GUID (it is empty then).
            const bool hit = sip->GetCallId() == f.SipCallId ||
                             (c.linkedCallIds && c.linkedCallIds->Contains(sip->GetCallId())) ||
                             (sip->RavivGuid.empty() ? f.SipCallId.empty()
                                                     : sip->GetAnalysisCallId() == f.SipCallId);
            if (!hit) return false;
        }
        // Either side's session id will do: a message with local A and remote B matches a filter
        // on A as well as one on B.
        if (f.FilterBySipSessionId && sip->GetSessionIdLocal() != f.SipSessionId &&
            sip->GetSessionIdRemote() != f.SipSessionId)
            return false;
        if (f.FilterBySipFromTag && sip->GetDeviceTag() != f.SipFromTag) return false;
    }
    if (f.FilterByCorrelationTag && m.GetCorrelationTag() != f.correlationTag) return false;
    if (f.FilterByDirection && m.GetDirectionText() != f.Direction) return false;
    if (f.FilterByNodeId && m.GetNodeId() != f.NodeId) return false;
    if (f.FilterByIPAddress && m.GetIPAddress() != f.IPAddress) return false;
    if (f.FilterByMessageType && m.GetMsgName() != f.MessageType) return false;
    // An empty text switches this criterion off, unlike the ones above, where an empty value is
    // compared like any other.
    if (f.UseFilterText && !f.FilterText.empty() && !qv::text::IContains(decoded.Get(), f.FilterText)) return false;
    return true;
}

// Looks the links up on each call and applies neither the protocol boxes nor the search box.
bool FilterEngine::Matches(const FilterData& filter, Message& message, const SipSessionMapData* links) {
    Compiled c{&filter, filter.FilterBySipCallId ? LinkedCallIds(links, filter.SipCallId) : nullptr};
    DecodedText decoded{message, std::nullopt};
    return MatchOne(c, message, decoded);
}

// Stages run from cheap to costly, and one DecodedText spans the filters and the search, so the
// message is decoded at most once.
bool FilterEngine::Passes(Message& message) const {
    if (!Admits(message)) return false;
    DecodedText decoded{message, std::nullopt};
    if (!compiled_.empty()) {
        bool any = false;
        for (const Compiled& c : compiled_) {
            if (MatchOne(c, message, decoded)) {
                any = true;
                break;
            }
        }
        if (!any) return false;
    }
    if (searchOn_ && !qv::text::IContains(decoded.Get(), inputs_.search->FilterText)) return false;
    return true;
}

// Reads inputs_.search without a null check, so it may be called only when searchOn_ is set.
// JudgeOnThreads checks that first, and Finish calls it only for held messages, which exist only
// in a search.
bool FilterEngine::SearchFinds(Message& message) const {
    return qv::text::IContains(message.Decode(true), inputs_.search->FilterText);
}

size_t FilterEngine::Judge(const MessageList& source, const Message* find, int64_t* foundAt,
                           std::vector<bool>& passes) const {
    if (foundAt) *foundAt = 0;
    passes.clear();
    passes.reserve(size_t(source.GetNumMessages()));
    size_t passing = 0;
    source.ForEachMessageWithIndex([&](const MessagePtr& m, int64_t) {
        const bool pass = Passes(*m);
        passes.push_back(pass);
        if (!pass) return;
        ++passing;
        // Taken after the increment, hence 1-based: for pass, fail, pass with `find` third, it is
        // 2. The 0 set at the start remains when `find` does not pass.
        if (m.get() == find && foundAt) *foundAt = int64_t(passing);
    });
    return passing;
}

Judgement FilterEngine::JudgeOnThreads(const MessageList& source, const Message* find,
                                      const std::atomic<bool>* cancel) const {
    Judgement j;
    std::mutex heldLock;
    // Runs on several workers at once. It does not look at compiled_, so its verdicts are right
    // only when no filter set applies, as JudgesOnThreads requires.
    auto keep = [&](Message& m) {
        // After a cancel the remaining messages are merely reported as not kept, so flags and
        // count no longer mean anything.
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        if (!Admits(m)) return false;
        if (!searchOn_) return true;
        // Has to be in scope before the decode starts, since Asked() is consulted afterwards to
        // learn whether that decode wanted facdec. If it did, `found` is discarded.
        qv::q931::FacilityHold hold;
        const bool found = SearchFinds(m);
        if (!hold.Asked()) return found;
        // Workers share the one vector. Its order therefore depends on thread timing, which is why
        // Finish looks messages up by address and not by position.
        const std::lock_guard<std::mutex> lock(heldLock);
        j.held.push_back(&m);
        // Only a provisional no: until Finish has run, passing and foundAt may be too low.
        return false;
    };
    j.passing = source.JudgeSlots(*inputs_.pool, keep, j.taken, find, &j.foundAt);
    j.cancelled = cancel && cancel->load(std::memory_order_relaxed);
    return j;
}

std::shared_ptr<MessageList> FilterEngine::Finish(const MessageList& source, Judgement& j, bool share,
                                                  const Message* find, int64_t* foundAt) const {
    if (foundAt) *foundAt = j.foundAt;
    if (!j.held.empty()) {
        // A few messages, found by address: each is judged here, where
        // facdec answers, and the count and the found place are made again.
        const std::unordered_set<const Message*> held(j.held.begin(), j.held.end());
        // slot follows the walk and must number messages as JudgeSlots did. Example: flags 1, 0, 1
        // with the middle message held and now found become 1, 1, 1; passing goes from 2 to 3, and
        // a `find` in third place moves from 2 to 3.
        size_t slot = 0, passing = 0;
        int64_t found = 0;
        source.ForEachMessage([&](const MessagePtr& m) {
            if (held.count(m.get()) && SearchFinds(*m)) j.taken[slot] = 1;
            if (j.taken[slot]) {
                ++passing;
                if (m.get() == find) found = int64_t(passing);
            }
            ++slot;
        });
        j.passing = passing;
        j.held.clear();
        if (foundAt) *foundAt = found;
    }
    // Null means "use the source"; it is tested after the held messages are settled, since they
    // can complete the count.
    if (share && j.passing == size_t(source.GetNumMessages())) return nullptr;
    auto result = std::make_shared<MessageList>();
    result->FillTaken(source, j.taken, *inputs_.pool);
    return result;
}

std::shared_ptr<MessageList> FilterEngine::RunOnThreads(const MessageList& source, const Message* find,
                                                        int64_t* foundAt, bool share) const {
    // No cancel flag is passed, so this judgement always runs to its end and can be finished.
    Judgement j = JudgeOnThreads(source, find);
    return Finish(source, j, share, find, foundAt);
}

std::shared_ptr<MessageList> FilterEngine::Run(const MessageList& source, const Message* find,
                                               int64_t* foundAt) const {
    if (JudgesOnThreads()) return RunOnThreads(source, find, foundAt, false);
    std::vector<bool> passes;
    const size_t passing = Judge(source, find, foundAt, passes);
    return CopyPassing(source, passes, passing);
}

std::shared_ptr<const MessageList> FilterEngine::RunOrShare(const std::shared_ptr<const MessageList>& source,
                                                            const Message* find, int64_t* foundAt) const {
    // A list of a few stretches is judged by one thread all the same (see MessageList::JudgeSlots).
    if (JudgesOnThreads()) {
        std::shared_ptr<const MessageList> made = RunOnThreads(*source, find, foundAt, true);
        return made ? made : source;
    }
    std::vector<bool> passes;
    const size_t passing = Judge(*source, find, foundAt, passes);
    // passes has one entry per judged message, so equality means nothing is hidden. An empty
    // source, 0 of 0, is handed back too.
    if (passing == passes.size()) return source;
    return CopyPassing(*source, passes, passing);
}

FilterListOutcome FilterList(const std::shared_ptr<const MessageList>& source, const FilterInputs& inputs,
                             const Message* selected, std::shared_ptr<const MessageList>& windowMsgList,
                             std::shared_ptr<const MessageList>& filteredMsgList) {
    FilterListOutcome out;
    if (!source) return out;
    int64_t found = 0;
    // The result is complete before either list pointer is replaced, so `source` may refer to one
    // of those pointers. `selected` is only compared by address.
    std::shared_ptr<const MessageList> result = FilterEngine(inputs).RunOrShare(source, selected, &found);
    windowMsgList = result;
    filteredMsgList = result;

    out.ran = true;
    // Turns the 1-based place into a row from 0: 1 becomes row 0, and 0, not found, becomes -1.
    out.selectRow = found > 0 ? found - 1 : -1;
    return out;
}

}  // namespace qv::filtering
