// The filter engine: builds the main window's displayed list from its
// unfiltered list. A message is kept, in source order and with the index it
// has in the source list, when it passes three stages:
//   1. protocol admission: its kind's check box is checked and no exclusion
//      (keepalives, SIP REGISTER / OPTIONS / SUBSCRIBE-NOTIFY-PUBLISH) applies;
//   2. the filter set, while "Filters Enabled" is checked: an empty set passes
//      everything, otherwise any one filter must match (all criteria of that
//      filter that are on);
//   3. the search text: it must occur in the message's decoded text
//      (Decode(true)), letter case ignored.
// Only Q.931, SCCP, MGCP backhaul, MGCP, SIP, H.245 and H.225 (codes 1-6, 8)
// are ever shown. Text equality in criteria and exclusions is byte-exact
// (case-sensitive), the same rule as the Call-ID link maps it consults.
//
// How the main window uses it (all GUI-free; the window only reads its boxes):
//
//   FilterInputs in;
//   in.controls = {q931Box->isChecked(), sccpBox->isChecked(), ...};  // FilterControls
//   in.filters = activeFilters.get();          // activeFilterList
//   in.search = globalFilterData.get();        // only UseFilterText/FilterText are read
//   in.sessionLinks = the load's SIP session data;
//   FilterListOutcome out = FilterList(unfilteredMsgList, in, the highlighted message (null none),
//                                      windowMsgList, filteredMsgList);
//   if (out.ran) { FillListBox(); select row out.selectRow and scroll it to the top (-1: none); }
//
// Each run is one pass over the source list; per message at most one pass
// over the filter set and at most one Decode (a search on the threads
// decodes again, on the finishing thread, the few messages it held over). Anything that depends only on
// the filter set (the Call-ID links of a Call-ID criterion) is looked up once
// per run. To coalesce bursts of check-box changes see RefilterGate.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/OrderedMap.h"
#include "base/WorkerPool.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"

namespace qv {
class Message;
class MessageList;
class SipSessionMapData;
}  // namespace qv

namespace qv::filtering {

// The main window's filter check boxes, as the window shows them at start.
struct FilterControls {
    bool q931 = false;          // "Q.931 / H.225": codes 1 and 8
    bool sccp = false;          // "SCCP": code 2
    bool mgcpBackhaul = false;  // "MGCP BH": code 3
    bool mgcp = false;          // "MGCP": code 4
    bool sip = false;           // "SIP": code 5
    bool h245 = false;          // "H.245": code 6
    bool excludeKeepalives = true;     // "Exclude SCCP and MGCP Keepalives"
    bool excludeSipRegister = true;    // "Exclude SIP REGISTER"
    bool excludeSipOptions = true;     // "Exclude SIP OPTIONS"
    bool excludeSipSubNotify = false;  // "Exclude SIP SUBSCRIBE / NOTIFY / PUBLISH"
    bool filtersEnabled = true;        // "Filters Enabled"
};

struct FilterInputs {
    FilterControls controls;
    const activeFilterList* filters = nullptr;         // null: no filter set
    const FilterData* search = nullptr;                // search-box filter; null: no search
    const SipSessionMapData* sessionLinks = nullptr;  // Call-ID links; null: none
    // Where no filter set applies, a big list is judged (its kinds,
    // exclusions and search text) and copied on these workers. Never null.
    WorkerPool* pool = &WorkerPool::Here();
};

// The judging half of a run on the threads (FilterEngine::JudgeOnThreads),
// for the thread that finishes it.
struct Judgement {
    std::vector<uint8_t> taken;  // a flag a slot of the source
    size_t passing = 0;          // flags set
    int64_t foundAt = 0;         // as Run's `foundAt`, before the held messages are judged
    // Messages whose search needed facdec, which the workers may not ask:
    // judged by Finish.
    std::vector<const Message*> held;
    bool cancelled = false;  // stopped early: of no use
};

class FilterEngine {
public:
    // Takes the filter set once; the set, search filter and links must outlive the engine.
    explicit FilterEngine(const FilterInputs& inputs);

    // Stage 1 alone: the kind is shown and no exclusion applies.
    bool Admits(Message& message) const;
    // All three stages.
    bool Passes(Message& message) const;
    // One filter against one message, the filter's own text criterion included.
    // `links` are the Call-ID links to use for its Call-ID criterion.
    static bool Matches(const FilterData& filter, Message& message, const SipSessionMapData* links);

    // A new list of the messages of `source` that pass, with their source
    // indexes. The source is only read (it may be a handed-over result,
    // which nobody writes). When `find` passes, `foundAt` gets its 1-based
    // position in the new list (0 when it does not pass or is absent).
    std::shared_ptr<MessageList> Run(const MessageList& source, const Message* find = nullptr,
                                     int64_t* foundAt = nullptr) const;
    // Whether Run and RunOrShare judge on the pool's threads: no filter set
    // applies (a set's criteria are judged on the calling thread).
    bool JudgesOnThreads() const { return inputs_.pool->Workers() > 1 && compiled_.empty(); }
    // The judging half of such a run, safe on any thread while nobody writes
    // the source's messages (the windows only read them): a search's decode
    // that needs facdec is held over for Finish. `find`/foundAt as for Run.
    // When `cancel` is set meanwhile the judging ends early, cancelled.
    Judgement JudgeOnThreads(const MessageList& source, const Message* find = nullptr,
                             const std::atomic<bool>* cancel = nullptr) const;
    // The other half, on the thread that may ask facdec: judges the held
    // messages and makes the list of those that pass (null with `share`
    // when every message passes). `foundAt` as for Run.
    std::shared_ptr<MessageList> Finish(const MessageList& source, Judgement& judgement, bool share,
                                        const Message* find = nullptr, int64_t* foundAt = nullptr) const;

    // As Run, but when every message passes the result is `source` itself,
    // not a copy of it: for callers that only read the result (the main
    // window's rows), a million-message trace that hides nothing costs no
    // second list.
    std::shared_ptr<const MessageList> RunOrShare(const std::shared_ptr<const MessageList>& source,
                                                  const Message* find = nullptr, int64_t* foundAt = nullptr) const;

private:
    // Judges each message of `source` once (a search decodes it), in order,
    // into `passes`; returns how many pass. `foundAt` as for Run.
    size_t Judge(const MessageList& source, const Message* find, int64_t* foundAt, std::vector<bool>& passes) const;
    // Whether the search text is in the message's decoded text.
    bool SearchFinds(Message& message) const;
    // Run on the threads (see JudgesOnThreads); with `share`, null when
    // every message passes (RunOrShare then gives the source itself).
    std::shared_ptr<MessageList> RunOnThreads(const MessageList& source, const Message* find, int64_t* foundAt,
                                              bool share) const;

    struct Compiled {
        const FilterData* filter;
        // Call-IDs linked to the filter's Call-ID (links are kept both ways).
        const qv::OrderedSet<std::string>* linkedCallIds;
    };
    // The decoded text of one message, made at most once.
    struct DecodedText {
        Message& message;
        std::optional<std::string> text;
        const std::string& Get();
    };
    static bool MatchOne(const Compiled& c, Message& message, DecodedText& decoded);

    FilterInputs inputs_;  // a copy: pointers and flags only
    std::vector<Compiled> compiled_;
    bool searchOn_ = false;
};

struct FilterListOutcome {
    bool ran = false;       // false: no source list, nothing changed
    int64_t selectRow = -1; // row to select and scroll to the top after FillListBox; -1 none
};

// A whole run for the main window: filters `source` (RunOrShare: the source
// itself when nothing is hidden), makes the result both `windowMsgList` and
// `filteredMsgList` (the previous result is let go, never emptied: another
// window may still show it) and gives the row of the highlighted message
// `selected` in the result: the same message, whatever its index (a new load
// renumbers every message). A null source changes nothing.
FilterListOutcome FilterList(const std::shared_ptr<const MessageList>& source, const FilterInputs& inputs,
                             const Message* selected, std::shared_ptr<const MessageList>& windowMsgList,
                             std::shared_ptr<const MessageList>& filteredMsgList);

}  // namespace qv::filtering
