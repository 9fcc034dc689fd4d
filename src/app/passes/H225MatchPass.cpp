// Pairs each H.225 Q.931 message of the call-manager traces with the ASN.1
// dump of its user-information element, then records the H.245 address and
// the conference id it announced.
//
// The pairing rule: for a candidate at time T, walk the dumps in list order,
// stop at the first dump later than T + 5, and take the first dump before it
// whose UUIE name maps to the candidate's message name and whose time lies in
// the direction's window. The walk is answered from indexes (a max-tree over
// the dump times, one per name), so the pass is n log n however many dumps
// stay unpaired.
#include <algorithm>
#include <limits>

#include "app/passes/H225MatchPass.h"

#include "base/WorkerPool.h"
#include "base/ScratchArray.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H245Address.h"
#include "correlation/H323Maps.h"
#include "model/MessageBlocks.h"
#include "model/MessageCast.h"
#include "model/MessageList.h"
#include "text/Text.h"

using qv::h323::H225ASNMessage;
using qv::q931::Q931Message;

namespace {

constexpr int64_t kGone = std::numeric_limits<int64_t>::min();
constexpr size_t kNone = std::numeric_limits<size_t>::max();

int64_t SatAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
    return a + b;
}

// Maximum over ranges of times; removed entries hold kGone.
class MaxTree {
public:
    // The times of `count` entries, `timeOf(i)` for each.
    template <class TimeOf>
    MaxTree(size_t count, TimeOf timeOf) : n_(count), size_(Leaves(count)), t_(2 * size_) {
        std::fill(t_.begin(), t_.end(), kGone);
        for (size_t i = 0; i < n_; ++i) t_[size_ + i] = timeOf(i);
        for (size_t i = size_ - 1; i > 0; --i) t_[i] = std::max(t_[2 * i], t_[2 * i + 1]);
    }
    void Remove(size_t i) {
        i += size_;
        t_[i] = kGone;
        for (i >>= 1; i; i >>= 1) t_[i] = std::max(t_[2 * i], t_[2 * i + 1]);
    }
    int64_t At(size_t i) const { return t_[size_ + i]; }
    // Leftmost index in [from, to) whose value is >= bound; kNone when none.
    size_t FirstAtLeast(size_t from, size_t to, int64_t bound) const {
        if (from >= to) return kNone;
        return Find(1, 0, size_, from, to, bound);
    }

private:
    static size_t Leaves(size_t count) {
        size_t size = 1;
        while (size < count) size <<= 1;
        return size;
    }
    size_t Find(size_t node, size_t l, size_t r, size_t from, size_t to, int64_t bound) const {
        if (r <= from || l >= to || t_[node] < bound) return kNone;
        if (r - l == 1) return l;
        size_t mid = (l + r) / 2;
        size_t res = Find(2 * node, l, mid, from, to, bound);
        return res != kNone ? res : Find(2 * node + 1, mid, r, from, to, bound);
    }

    size_t n_;
    size_t size_;
    qv::ScratchArray<int64_t> t_;
};

// Dump positions are 32-bit: a list never holds four billion messages, and the
// pass's tables are made for every dump of a big trace at once, after the
// messages themselves already take the machine's memory.
constexpr uint32_t kNoDump = std::numeric_limits<uint32_t>::max();

struct NameGroup {
    std::vector<uint32_t> members;  // dump indexes, ascending
    std::unique_ptr<MaxTree> tree;
};

}  // namespace

namespace qv::passes {

namespace {

// The Q.931 message name of each UUIE name.
constexpr std::pair<std::string_view, std::string_view> kUuieToQ931[] = {
    {"setup", "SETUP"},
    {"callProceeding", "CALL_PROC"},
    {"connect", "CONNECT"},
    {"alerting", "ALERTING"},
    {"information", "INFORMATION"},
    {"releaseComplete", "RELEASE_COMP"},
    {"facility", "FACILITY"},
    {"progress", "PROGRESS"},
    {"empty", "EMPTY"},
    {"status", "STATUS"},
    {"statusInquiry", "STATUS_ENQ"},
    {"setupAcknowledge", "SETUP_ACK"},
    {"notify", "NOTIFY"},
};
constexpr std::string_view kUnknownName = "UNKNOWN";

// A dump's group and a candidate's are the place of their Q.931 name in the
// table above, "UNKNOWN" the place after it; kNoGroup for any other name.
constexpr size_t kGroups = std::size(kUuieToQ931) + 1;
static_assert(kGroups <= 32, "the groups asked for are bits of a 32-bit word");
constexpr uint8_t kNoGroup = 0xFF;
// Each dump and candidate costs a read of a message far from the one before,
// and a look at its names: a thread pays for itself with fewer of them than
// a plain walk over a list needs.
constexpr size_t kEntriesPerStretch = size_t(1) << 14;

uint8_t GroupOf(std::string_view q931Name) {
    for (size_t g = 0; g < std::size(kUuieToQ931); ++g)
        if (kUuieToQ931[g].second == q931Name) return uint8_t(g);
    return q931Name == kUnknownName ? uint8_t(kGroups - 1) : kNoGroup;
}

// The group of a user-information dump, from its UUIE name.
uint8_t GroupOfUuie(std::string_view uuieName) {
    for (size_t g = 0; g < std::size(kUuieToQ931); ++g)
        if (kUuieToQ931[g].first == uuieName) return uint8_t(g);
    return uint8_t(kGroups - 1);
}

}  // namespace

std::string H225UuieNameToMessageName(std::string_view name) {
    for (const auto& [uuie, q931] : kUuieToQ931)
        if (name == uuie) return std::string(q931);
    return std::string(kUnknownName);
}

namespace {

// What the pairing reads of a candidate, read on the pass's threads: the
// walk over them then touches a candidate only when it pairs it.
struct Wanted {
    int64_t time = 0;
    uint8_t group = kNoGroup;
    bool in = false;
    // The times a dump of the pair may have, by the message's direction.
    int64_t Earliest() const { return SatAdd(time, in ? 0 : -5); }
    int64_t Latest() const { return SatAdd(time, in ? 5 : 3); }
};

// The H.225 messages not yet paired, in list order. Pointers to the list's
// own entries: a copy of each candidate's pointer would touch its reference
// count twice, and a shown one is replaced in its entry.
std::vector<const MessagePtr*> CollectCandidates(const MessageList& messages, WorkerPool& pool) {
    return messages.CollectOf({kMsgTypeQ931}, pool, [](const MessagePtr& msg) {
        auto* q = qv::MessageAs<Q931Message>(msg.get());
        // Paired by an earlier load of the same list: its UUIE data is complete.
        return q && q->GetProtocol() == "H225" && !q->UuiePaired();
    });
}

// The dumps in list order, with what the pairing reads of each. The list
// holds them until the paired ones are taken out at the end, so plain
// pointers do (no reference count touched per dump, half the table). The
// tables are the pass's own (see ScratchArray): a big trace's are given back
// whole when the pass ends.
struct DumpTable {
    size_t count = 0;
    qv::ScratchArray<H225ASNMessage*> dumps{0};
    qv::ScratchArray<int64_t> times{0};
    // A user-information dump's group; kNoGroup for any other.
    qv::ScratchArray<uint8_t> groupOf{0};
};

// False when the list holds more dumps than the tables index (they are then
// left unpaired).
bool ReadDumps(const MessageList& list, WorkerPool& pool, DumpTable& table) {
    const size_t slots = list.SlotCount(), parts = MessageList::StretchesFor(slots, pool.Workers(), kEntriesPerStretch);
    // Where each stretch's dumps start among all of them (a removed entry is no dump).
    std::vector<size_t> firstOf(parts + 1, 0);
    pool.ForEach(parts, [&](size_t k) {
        size_t here = 0;  // written once: the threads' counts share a cache line
        list.ForEachMessageIn(slots * k / parts, slots * (k + 1) / parts, [&](const MessagePtr&) { ++here; });
        firstOf[k + 1] = here;
    });
    for (size_t k = 0; k < parts; ++k) firstOf[k + 1] += firstOf[k];
    const size_t m = firstOf[parts];
    if (m >= kNoDump) return false;
    table.count = m;
    table.dumps = qv::ScratchArray<H225ASNMessage*>(m);
    table.times = qv::ScratchArray<int64_t>(m);
    table.groupOf = qv::ScratchArray<uint8_t>(m);
    pool.ForEach(parts, [&](size_t k) {
        size_t i = firstOf[k];
        list.ForEachMessageIn(slots * k / parts, slots * (k + 1) / parts, [&](const MessagePtr& msg) {
            auto* d = qv::MessageAs<H225ASNMessage>(msg.get());
            table.dumps[i] = d;
            // Not a dump: never paired, never blocks.
            table.times[i] = d ? d->GetEpochTimestamp() : kGone;
            table.groupOf[i] =
                d && d->GetMessageType() == "H323-UserInformation" ? GroupOfUuie(d->GetMessageName()) : kNoGroup;
            ++i;
        });
    });
    return true;
}

// What each candidate asks for; into `askedGroups`, the groups any asks for.
std::vector<Wanted> ReadWanted(const std::vector<const MessagePtr*>& candidates, WorkerPool& pool,
                               uint32_t& askedGroups) {
    std::vector<Wanted> wanted(candidates.size());
    const size_t parts = MessageList::StretchesFor(candidates.size(), pool.Workers(), kEntriesPerStretch);
    // The groups the candidates ask for, each thread's kept apart.
    std::vector<uint32_t> askedBy(parts, 0);
    pool.ForEach(parts, [&](size_t k) {
        // A message type's name is made once a thread: a trace uses a
        // dozen types for its hundreds of thousands of messages.
        constexpr uint8_t kUnread = 0xFE;
        std::vector<uint8_t> groupOfType(size_t(1) << 16, kUnread);
        uint32_t asked = 0;
        for (size_t i = candidates.size() * k / parts, end = candidates.size() * (k + 1) / parts; i < end; ++i) {
            auto* c = static_cast<Q931Message*>(candidates[i]->get());
            uint8_t& group = groupOfType[size_t(c->GetPD() & 0xFF) << 8 | size_t(c->GetMessageType() & 0xFF)];
            if (group == kUnread) group = GroupOf(c->GetMessageTypeText());
            wanted[i] = {c->GetEpochTimestamp(), group, c->GetDirectionText() == "In"};
            if (group != kNoGroup) asked |= uint32_t(1) << group;
        }
        askedBy[k] = asked;
    });
    askedGroups = 0;
    for (uint32_t a : askedBy) askedGroups |= a;
    return wanted;
}

// The dumps still unpaired, indexed for the walk: a tree over all their
// times (where the walk stops), one over each asked-for group's (which dump
// it takes), and each dump's neighbours in the list.
class DumpIndex {
public:
    DumpIndex(const DumpTable& table, uint32_t askedGroups, WorkerPool& pool)
        : m_(table.count), prev_(m_), next_(m_), removed_(m_, false) {
        // Trees for the groups some candidate asks for only, made side by
        // side with the one over all the dumps.
        for (size_t i = 0; i < m_; ++i)
            if (table.groupOf[i] != kNoGroup && (askedGroups >> table.groupOf[i] & 1))
                groups_[table.groupOf[i]].members.push_back(uint32_t(i));
        auto makeTree = [&](size_t k) {
            if (k == kGroups) {
                all_ = std::make_unique<MaxTree>(m_, [&](size_t i) { return table.times[i]; });
                return;
            }
            NameGroup& g = groups_[k];
            if (g.members.empty()) return;
            g.members.shrink_to_fit();
            g.tree = std::make_unique<MaxTree>(g.members.size(), [&](size_t j) { return table.times[g.members[j]]; });
        };
        if (MessageList::StretchesFor(m_, pool.Workers()) > 1) {
            pool.ForEach(kGroups + 1, makeTree);
        } else {
            for (size_t k = 0; k <= kGroups; ++k) makeTree(k);
        }
        for (size_t i = 0; i < m_; ++i) {
            prev_[i] = i == 0 ? kNoDump : uint32_t(i - 1);
            next_[i] = i + 1 < m_ ? uint32_t(i + 1) : kNoDump;
        }
    }

    // The dump a candidate takes, or kNone; it is taken out of its group's tree.
    size_t Take(const Wanted& w) {
        const int64_t lo = w.Earliest(), hi = w.Latest();
        if (w.group == kNoGroup || !groups_[w.group].tree) return kNone;
        // The walk stops at the first dump later than T + 5.
        size_t stop = all_->FirstAtLeast(0, m_, SatAdd(w.time, 6));
        if (stop == kNone) stop = m_;
        NameGroup& g = groups_[w.group];
        const size_t limit = size_t(std::lower_bound(g.members.begin(), g.members.end(), stop) - g.members.begin());
        for (size_t from = 0; from < limit;) {
            const size_t p = g.tree->FirstAtLeast(from, limit, lo);
            if (p == kNone) break;
            if (g.tree->At(p) <= hi) {
                g.tree->Remove(p);
                return g.members[p];
            }
            from = p + 1;
        }
        return kNone;
    }
    uint32_t Before(size_t d) const { return prev_[d]; }
    uint32_t After(size_t d) const { return next_[d]; }
    // The dump leaves the list: it no longer blocks a walk, nor neighbours another.
    void Remove(size_t i) {
        removed_[i] = true;
        all_->Remove(i);
        if (prev_[i] != kNoDump) next_[prev_[i]] = next_[i];
        if (next_[i] != kNoDump) prev_[next_[i]] = prev_[i];
    }
    const std::vector<bool>& Removed() const { return removed_; }

private:
    size_t m_;
    NameGroup groups_[kGroups];
    std::unique_ptr<MaxTree> all_;
    qv::ScratchArray<uint32_t> prev_, next_;
    std::vector<bool> removed_;
};

// The maps a paired message's announcements go to (either may be null).
struct Announced {
    H245IpPortH225MessageMap* transports;
    H225ConferenceIdToCallRefMap* conferenceIds;
};

// Gives the candidate in `entry` the dump `d` (and the non-standard dump
// beside it, when it has one), and notes what the pair announced.
void Pair(MessageList& messages, const MessagePtr* entry, const Wanted& w, size_t d, const DumpTable& table,
          DumpIndex& index, const ShownTest& shown, const Announced& to) {
    const int64_t lo = w.Earliest(), hi = w.Latest();
    const uint32_t before = index.Before(d), after = index.After(d);
    auto* c = static_cast<Q931Message*>(entry->get());
    if (shown && shown(c)) {
        // The windows show this one (an appending load pairs it late):
        // a copy takes its dumps and its place in the new list.
        auto copy = qv::MakeMessage<Q931Message>(*c);
        c = copy.get();
        messages.ReplaceEntry(entry, std::move(copy));
    }
    c->AddUuieData(table.dumps[d]->msgText);
    index.Remove(d);
    if (table.dumps[d]->GetContainsNonStandard()) {
        const uint32_t e = w.in ? after : before;
        if (e != kNoDump && table.dumps[e] && table.groupOf[e] == kNoGroup && table.times[e] >= lo &&
            table.times[e] <= hi) {
            c->AddUuieData(table.dumps[e]->msgText);
            index.Remove(e);
        }
    }
    c->SetUuiePaired();

    const std::string_view uuie = c->GetUuieData();
    if (qv::text::Contains(uuie, "h245Address ipAddress :") && to.transports) {
        H245TransportIpPort a = qv::h323::ExtractH245Address(uuie);
        if (!a.ipAddr.empty() && !a.port.empty())
            to.transports->AssignH225MessageToIpPort(a.ipAddr, a.port, qv::static_pointer_cast<Q931Message>(*entry));
    }
    if (!c->GetH225ConferenceId().empty() && to.conferenceIds)
        to.conferenceIds->AssignCallRefToConfId(c->H225ConferenceIdBox(), c->GetCallRefValueNoMSB());
}

// Takes the paired dumps out of the list in one walk.
void TakePairedDumps(MessageList& dumps, const std::vector<bool>& removed) {
    if (std::find(removed.begin(), removed.end(), true) == removed.end()) return;
    // One walk; the list has no empty slots, so a position is a dump's place.
    dumps.RemoveWhere([&](const MessagePtr&, int64_t position) {
        const size_t i = size_t(position - 1);
        return i < removed.size() && removed[i];
    });
}

}  // namespace

void MatchH225Messages(MessageList* msgList, MessageList* h225msgList, H245IpPortH225MessageMap* transports,
                       H225ConferenceIdToCallRefMap* conferenceIds, const ShownTest& shown, WorkerPool& pool) {
    if (!msgList) return;
    const std::vector<const MessagePtr*> candidates = CollectCandidates(*msgList, pool);
    // Nothing to pair (a call-manager trace's readers pair their own): the
    // dumps are not read at all, nor their tables made.
    if (candidates.empty() || !h225msgList || h225msgList->GetNumMessages() == 0) return;

    DumpTable table;
    if (!ReadDumps(*h225msgList, pool, table)) return;
    uint32_t askedGroups = 0;
    const std::vector<Wanted> wanted = ReadWanted(candidates, pool, askedGroups);
    DumpIndex index(table, askedGroups, pool);
    const Announced to{transports, conferenceIds};
    for (size_t n = 0; n < candidates.size(); ++n) {
        const Wanted& w = wanted[n];
        const size_t d = index.Take(w);
        if (d != kNone) Pair(*msgList, candidates[n], w, d, table, index, shown, to);
    }
    TakePairedDumps(*h225msgList, index.Removed());
}

}  // namespace qv::passes
