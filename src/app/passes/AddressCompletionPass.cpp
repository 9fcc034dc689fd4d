#include "app/passes/AddressCompletionPass.h"

#include "correlation/AddressMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H245Message.h"
#include "correlation/H323Maps.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageCast.h"
#include "model/MessageList.h"
#include "text/Text.h"
#include "base/WorkerPool.h"
#include "text/TextHash.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

using qv::h323::H245Message;
using qv::q931::Q931Message;

namespace qv::passes {

namespace {

constexpr std::string_view kNoAddressText = kNoAddress;
constexpr std::string_view kNoDeviceNameText = kNoDeviceName;

// What an SCCP connection (node id and TCP handle) is known by.
struct Connection {
    qv::LoadText address;
    qv::LoadText name;
};

// The connections of one list (or one stretch of it), numbered in the order
// first seen. A big trace has a connection or two a call, all in their
// tables at once: an entry is 20 bytes, the handle held as the message's
// own per-load text.
class ConnectionTable {
public:
    struct Entry {
        qv::LoadText handle;
        uint32_t node;
        uint32_t tag;  // Hash(node, handle)
        Connection values;
    };
    static uint32_t Hash(uint32_t node, std::string_view handle) {
        const uint64_t full = qv::TextHash(handle) ^ (uint64_t(node) * 0x9E3779B97F4A7C15ull);
        return uint32_t(full ^ (full >> 32));
    }
    // Asks for the slot a look-up of the hash starts at.
    void Prefetch(uint32_t tag) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[tag & (slots_.size() - 1)]);
    }
    // The number of the connection, made when new; `tag` is Hash(node, handle).
    uint32_t Find(uint32_t node, const qv::LoadText& handle, uint32_t tag) {
        if ((entries_.size() + 1) * 4 > slots_.size() * 3) Grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = tag & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == 0) {
                entries_.push_back({handle, node, tag, {}});
                slots_[i] = (uint64_t(tag) << 32) | uint64_t(entries_.size());
                return uint32_t(entries_.size() - 1);
            }
            if (uint32_t(slot >> 32) != tag) continue;
            const uint32_t at = uint32_t(slot) - 1;
            const Entry& e = entries_[at];
            // One number is one text; texts of other tables are compared.
            if (e.node == node && (e.handle.Id() == handle.Id() || e.handle.str() == handle.str())) return at;
        }
    }
    Connection& At(uint32_t c) { return entries_[c].values; }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    void Grow() {
        std::vector<uint64_t> old(slots_.size() < 64 ? 64 : slots_.size() * 2, 0);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        // From the old slots, which hold each entry's hash: the handles'
        // texts, scattered over the messages, are not read again.
        for (const uint64_t slot : old) {
            if (slot == 0) continue;
            size_t i = uint32_t(slot >> 32) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<uint64_t> slots_;  // (tag << 32) | entry number + 1; 0 is free
    std::vector<Entry> entries_;
};

// Fewer messages than this a thread are completed on the calling thread alone.
constexpr size_t kMessagesPerThread = 1 << 16;

// Which of `parts` threads looks after the connection with hash `tag`: from
// the hash's high bits, as the tables index by its low ones.
inline size_t PartOf(uint32_t tag, size_t parts) { return size_t((uint64_t(tag) * parts) >> 32); }

}  // namespace

std::string_view H245PidKey(std::string_view pid) {
    // A process id is a few characters: one walk notes the first three
    // commas and the first "(" instead of a search for each.
    constexpr size_t kNone = std::string_view::npos;
    size_t comma[3] = {kNone, kNone, kNone};
    size_t commas = 0, open = kNone;
    for (size_t i = 0; i < pid.size() && commas < 3; ++i) {
        if (pid[i] == ',') comma[commas++] = i;
        else if (pid[i] == '(' && open == kNone) open = i;
    }
    size_t start = 0;
    if (commas == 1) start = comma[0] + 1;  // "(1,2)": the number after the comma
    else if (commas == 3) start = comma[2] + 1;
    else if (commas == 0 && open != kNone) start = open + 1;
    // Two commas and no third: from the start, as written.
    const size_t close = start < pid.size() ? pid.find(')', start) : kNone;
    return qv::text::Mid(pid, start, close == kNone ? kNone : close - start);
}

// The message in `slot` of `list`, ready to be written: a shown one is
// first replaced there by a copy (the list's entries are the load's own);
// any other is noted with the address it had.
template <class T>
T* Writable(MessageList& list, const MessagePtr& slot, const ShownTest& shown, AddressNotes* notes) {
    T* m = static_cast<T*>(slot.get());
    if (!shown || !shown(m)) {
        if (notes) notes->emplace_back(m, m->ipAddress);
        return m;
    }
    auto copy = qv::MakeMessage<T>(*m);
    T* written = copy.get();
    list.ReplaceEntry(&slot, std::move(copy));
    return written;
}

namespace {

// The list's SCCP and H.245 messages. A big list's are completed on several
// threads: first each looks at a stretch of the list, completing its H.245
// messages (each from the maps alone) and finding the connection of each SCCP
// message; then each takes the connections of one part, walks their messages
// in list order and completes them. A connection is then learnt and used by
// one thread in list order, as one walk over the list does.
class Completion {
public:
    Completion(WorkerPool& pool, MessageList& list, const std::vector<const MessagePtr*>& slots, size_t parts,
               const H245PidIpPortMap* pidMap, const H245IpPortH225MessageMap* transportMap, const ShownTest& shown,
               bool notes, const IpAddrDescriptionMap* aliases)
        : pool_(pool), list_(list), slots_(slots), parts_(parts), pidMap_(pidMap), transportMap_(transportMap),
          shown_(shown), wantNotes_(notes), aliasMap_(aliases), tags_(slots.size()), owner_(slots.size()),
          notes_(parts), aliases_(parts) {}

    void Run() {
        pool_.ForEach(parts_, [&](size_t k) { Look(slots_.size() * k / parts_, slots_.size() * (k + 1) / parts_, k); });
        pool_.ForEach(parts_, [&](size_t k) {
            Learn(k);
            PrepareAliases(k);
            // Kept past the pass (the notes until the value sets take them),
            // each list with room for nearly as much again from its growth:
            // copied to their size now, into what the walk has just freed.
            notes_[k].shrink_to_fit();
            aliases_[k].shrink_to_fit();
        });
    }
    std::vector<AddressNotes>& Notes() { return notes_; }
    // The first name read with each address, in list order: its place, its
    // address, and the record that would become the address's alias, with
    // the hash of the address in the alias map.
    struct Named {
        size_t place;
        qv::LoadText address;
        qv::LoadText name;
        ipAddrDescriptionPtr record = nullptr;
        size_t hash = 0;
        bool listed = false;  // the address has an entry (without a description) in the alias map
    };
    std::vector<std::vector<Named>>& Aliases() { return aliases_; }

private:
    static constexpr uint8_t kNotSccp = 0xFF;

    void Look(size_t from, size_t to, size_t k) {
        // H.245 messages of one call follow one another with the same process id.
        std::string_view lastPid;
        const Q931Message* lastH225 = nullptr;
        bool havePid = false;
        // Filled here and put back once: the parts' tables lie side by side,
        // and growing them in place would hand their cache lines from thread
        // to thread.
        AddressNotes notes = std::move(notes_[k]);
        constexpr size_t kAhead = 8;
        for (size_t i = from; i < to; ++i) {
            if (i + kAhead < to) __builtin_prefetch(slots_[i + kAhead]->get());
            const MessagePtr& m = *slots_[i];
            owner_[i] = kNotSccp;
            if (m->getMsgType() == kMsgTypeSccp) {
                auto* sccp = qv::MessageAs<SkinnyMessage>(m.get());
                if (!sccp) continue;
                tags_[i] = ConnectionTable::Hash(sccp->nodeId.Id(), sccp->tcpHandle.str());
                owner_[i] = uint8_t(PartOf(tags_[i], parts_));
                continue;
            }
            auto* h245 = qv::MessageAs<H245Message>(m.get());
            if (!h245 || !pidMap_ || !transportMap_) continue;
            // The maps do not change during the pass: a process id seen just
            // before has the same H.225 message.
            const std::string_view pid = H245PidKey(h245->GetPid());
            if (!havePid || pid != lastPid) {
                // Read in place: the stored transport and message are neither copied nor shared.
                const H245PidIpPortMap::Transport* transport = pidMap_->FindTransport(pid);
                lastH225 = transport ? transportMap_->FindH225Message(transport->IpAddr(), transport->Port()) : nullptr;
                lastPid = pid;
                havePid = true;
            }
            if (!lastH225) continue;
            if (h245->BorrowsCallRefOf(*lastH225) && h245->ipAddress == lastH225->ipAddress) continue;
            h245 = Writable<H245Message>(list_, m, shown_, wantNotes_ ? &notes : nullptr);
            h245->BorrowCallRef(*lastH225);
            // The interned text the H.225 message holds.
            h245->ipAddress = lastH225->ipAddress;
        }
        notes_[k] = std::move(notes);
    }

    void Learn(size_t k);

    // On the part's thread, while the alias map is only read: the names of
    // addresses that have an alias already are dropped (an alias is never
    // replaced by the pass), and the others' records and hashes made, so
    // that the one thread that stores them in list order only stores.
    void PrepareAliases(size_t k) {
        if (!aliasMap_) return;
        std::vector<Named>& named = aliases_[k];
        size_t kept = 0;
        for (Named& n : named) {
            // As HasDescriptionForIp, noting as well whether the address is
            // listed at all; the hash is made once, for this and the store.
            n.hash = IpAddrDescriptionMap::Hash(n.address.str());
            const ipAddrDescriptionPtr* known = aliasMap_->Descriptions.FindHashed(n.address.str(), n.hash);
            if (known && *known && !(*known)->description.empty()) continue;
            n.listed = known != nullptr;
            auto record = std::make_shared<ipAddrDescription>();
            record->ipAddr = n.address.str();
            record->description = n.name.str();
            n.record = std::move(record);
            if (&named[kept] != &n) named[kept] = std::move(n);
            ++kept;
        }
        named.resize(kept);
    }

    WorkerPool& pool_;
    // The list the slots are of: a shown message's copy takes its slot.
    MessageList& list_;
    const std::vector<const MessagePtr*>& slots_;
    const size_t parts_;
    const H245PidIpPortMap* pidMap_;
    const H245IpPortH225MessageMap* transportMap_;
    const ShownTest& shown_;
    const bool wantNotes_;
    const IpAddrDescriptionMap* aliasMap_;  // null: no aliases are wanted
    std::vector<uint32_t> tags_;   // by slot: the SCCP message's Hash(node, handle)
    std::vector<uint8_t> owner_;   // by slot: the part that looks after it; kNotSccp
    std::vector<AddressNotes> notes_;
    std::vector<std::vector<Named>> aliases_;
};

void Completion::Learn(size_t k) {
    // One walk over the part's messages learns every connection's values and
    // notes the messages that lack one, with their connection's number; a
    // second loop over just those fills them in.
    // 8 bytes: a big trace's part has tens of thousands of them.
    struct Waiting {
        uint32_t slot;  // in slots_
        uint32_t connection : 30;
        uint32_t address : 1;
        uint32_t name : 1;
    };
    std::vector<Waiting> waiting;
    // Filled here and put back once (see Look).
    std::vector<Named> named = std::move(aliases_[k]);
    AddressNotes notes = std::move(notes_[k]);
    ConnectionTable connections;
    // Addresses found with a name already: a connection's messages repeat
    // its address, and only the first counts for an alias.
    std::vector<bool> described;
    // The messages of one connection mostly share their handle's text: the
    // same text and node as the message before need no look-up at all.
    uint32_t lastHandle = 0, lastNode = 0, lastConnection = 0;
    bool haveLast = false;
    // Each message is handled a few messages after it came, its
    // connection's slot having been asked for when it came: over a big
    // trace's connections that slot is a miss nearly every time, and
    // waiting for each in turn was the larger part of the walk.
    constexpr size_t kLag = 8;
    std::array<size_t, kLag> ring;
    size_t came = 0, done = 0;
    auto learn = [&](size_t i) {
        const MessagePtr* slot = slots_[i];
        const SkinnyMessage* sccp = static_cast<const SkinnyMessage*>(slot->get());
        const qv::LoadText& handle = sccp->tcpHandle;
        const uint32_t node = sccp->nodeId.Id();
        uint32_t c;
        if (haveLast && handle.Id() == lastHandle && node == lastNode) {
            c = lastConnection;
        } else {
            c = connections.Find(node, handle, tags_[i]);
            lastHandle = handle.Id();
            lastNode = node;
            lastConnection = c;
            haveLast = true;
        }
        const qv::LoadText& address = sccp->ipAddress;
        const bool hasAddress = !address.empty() && address != kNoAddressText;
        if (hasAddress) connections.At(c).address = address;
        const qv::LoadText& name = sccp->deviceName;
        if (!name.empty() && name != kNoDeviceNameText) {
            connections.At(c).name = name;
            if (aliasMap_ && hasAddress) {
                const uint32_t id = address.Id();
                if (id >= described.size()) described.resize(size_t(id) + 1, false);
                if (!described[id]) {
                    named.push_back({.place = i, .address = address, .name = name});
                    described[id] = true;
                }
            }
        }
        const bool wantsAddress = address.empty() && !sccp->IsKeepalive();
        const bool wantsName = name.empty();
        if (wantsAddress || wantsName) waiting.push_back({uint32_t(i), c, wantsAddress, wantsName});
    };
    const uint8_t mine = uint8_t(k);
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (owner_[i] != mine) continue;
        __builtin_prefetch(slots_[i]->get());
        connections.Prefetch(tags_[i]);
        if (came - done == kLag) learn(ring[done++ % kLag]);
        ring[came++ % kLag] = i;
    }
    while (done < came) learn(ring[done++ % kLag]);

    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (i + kAhead < waiting.size()) __builtin_prefetch(slots_[waiting[i + kAhead].slot]->get());
        const Waiting& w = waiting[i];
        const Connection& c = connections.At(w.connection);
        const bool address = w.address && !c.address.empty();
        const bool name = w.name && !c.name.empty();
        if (!address && !name) continue;
        SkinnyMessage* sccp = Writable<SkinnyMessage>(list_, *slots_[w.slot], shown_, wantNotes_ ? &notes : nullptr);
        // The stored texts are interned: the message takes the same one.
        if (address) sccp->ipAddress = c.address;
        if (name) sccp->deviceName = c.name;
    }
    aliases_[k] = std::move(named);
    notes_[k] = std::move(notes);
}

// StoreAliases on several threads, each looking after the addresses of one
// share of the hashes: it finds each address's first name among all parts,
// gives a listed address its record in place, and marks the place of each
// new one. The marks number the new ones in list order, and the map takes
// them all at once, in that order.
void StoreAliasesOnThreads(std::vector<std::vector<Completion::Named>>& parts, IpAddrDescriptionMap& aliases,
                           WorkerPool& pool) {
    using Named = Completion::Named;
    const size_t threads = pool.Workers();
    size_t total = 0, places = 0;
    for (const auto& part : parts) {
        total += part.size();
        if (!part.empty()) places = std::max(places, part.back().place + 1);
    }
    std::vector<uint64_t> marks((places + 63) / 64, 0);
    std::vector<std::vector<Named*>> fresh(threads);
    pool.ForEach(threads, [&](size_t k) {
        // Open addressing by the address's hash; an address read from two
        // texts' tables is one address.
        size_t size = 64;
        while (size * 3 < total / threads * 4 + 64) size *= 2;
        std::vector<Named*> firsts(size, nullptr);
        size_t held = 0;
        auto put = [&](std::vector<Named*>& table, Named* n) {
            const size_t mask = table.size() - 1;
            for (size_t i = n->hash & mask;; i = (i + 1) & mask) {
                Named*& at = table[i];
                if (!at) {
                    at = n;
                    return true;
                }
                if (at->hash == n->hash &&
                    (at->address.Id() == n->address.Id() || at->address.str() == n->address.str())) {
                    if (n->place < at->place) at = n;
                    return false;
                }
            }
        };
        for (auto& part : parts)
            for (Named& n : part) {
                if (PartOf(uint32_t(n.hash ^ (n.hash >> 32)), threads) != k) continue;
                if ((held + 1) * 4 > firsts.size() * 3) {
                    std::vector<Named*> bigger(firsts.size() * 2, nullptr);
                    for (Named* f : firsts)
                        if (f) put(bigger, f);
                    firsts.swap(bigger);
                }
                if (put(firsts, &n)) ++held;
            }
        std::vector<Named*>& mine = fresh[k];
        mine.reserve(held);
        for (Named* n : firsts) {
            if (!n) continue;
            if (n->listed) {
                // Its entry's record, written by this thread alone; the map
                // is otherwise only read until every thread is done.
                *aliases.Descriptions.FindHashed(n->record->ipAddr, n->hash) = std::move(n->record);
                continue;
            }
            mine.push_back(n);
            std::atomic_ref<uint64_t>(marks[n->place / 64]).fetch_or(uint64_t(1) << (n->place % 64),
                                                                     std::memory_order_relaxed);
        }
    });
    // The number of marks before each word's.
    std::vector<uint32_t> before(marks.size());
    uint32_t counted = 0;
    for (size_t w = 0; w < marks.size(); ++w) {
        before[w] = counted;
        counted += uint32_t(std::popcount(marks[w]));
    }
    std::vector<Named*> order(counted);
    pool.ForEach(threads, [&](size_t k) {
        for (Named* n : fresh[k]) {
            const size_t w = n->place / 64;
            const uint64_t lower = marks[w] & ((uint64_t(1) << (n->place % 64)) - 1);
            order[before[w] + uint32_t(std::popcount(lower))] = n;
        }
    });
    aliases.Descriptions.AppendNew(
        order.size(), pool,
        [&](size_t i) {
            std::string key = order[i]->record->ipAddr;
            return std::pair<std::string, ipAddrDescriptionPtr>(std::move(key), std::move(order[i]->record));
        },
        [&](size_t i) { return order[i]->hash; });
    pool.ForEach(parts.size(), [&](size_t k) { parts[k] = {}; });
}

// The first name an address was read with becomes its alias unless it has
// one already, in list order. Each part's names are in list order: they are
// taken in turn from the part whose next one comes first.
void StoreAliases(std::vector<std::vector<Completion::Named>>& parts, IpAddrDescriptionMap& aliases,
                  WorkerPool& pool) {
    if (parts.size() > 1 && pool.Workers() > 1) {
        StoreAliasesOnThreads(parts, aliases, pool);
        return;
    }
    std::vector<size_t> next(parts.size(), 0);
    size_t left = 0, unlisted = 0;
    for (const auto& part : parts) {
        left += part.size();
        for (const Completion::Named& n : part) unlisted += n.listed ? 0 : 1;
    }
    // At most that many new entries: the map is sized once instead of
    // growing (and copying itself into fresh pages) on the way, and to no
    // more than that: the map holds the read's aliases already, and doubling
    // its list would leave close to half of it unused through the load. An
    // address the readers listed already takes its record in its entry. The
    // fresh pages are faulted in on the threads, not one by one below.
    if (unlisted > 0) aliases.Descriptions.ReserveExactly(aliases.Descriptions.Size() + unlisted, pool);
    std::vector<bool> described;
    constexpr size_t kAhead = 4;
    for (; left > 0; --left) {
        size_t from = parts.size();
        for (size_t p = 0; p < parts.size(); ++p)
            if (next[p] < parts[p].size() &&
                (from == parts.size() || parts[p][next[p]].place < parts[from][next[from]].place))
                from = p;
        const size_t at = next[from]++;
        if (at + kAhead < parts[from].size()) {
            const Completion::Named& ahead = parts[from][at + kAhead];
            aliases.Descriptions.Prefetch(ahead.hash);
            // Made on another thread, far from the others: its address is read below.
            if (ahead.record) __builtin_prefetch(ahead.record.get());
        }
        const Completion::Named& n = parts[from][at];
        // Equal texts of one table have one number: an address read again
        // is looked up once. Texts of other tables are told apart by the
        // map itself, which the first of them has described.
        const uint32_t id = n.address.Id();
        if (id >= described.size()) described.resize(size_t(id) + 1, false);
        if (described[id]) continue;
        described[id] = true;
        aliases.DescribeIfUndescribed(n.record, n.hash);
    }
    // The records the map holds now are shared: each part lets go of its
    // references on a thread of its own, not one after another here.
    pool.ForEach(parts.size(), [&](size_t k) { parts[k] = {}; });
}

}  // namespace

void CompleteAddresses(MessageList* all, IpAddrDescriptionMap* aliases, const H245PidIpPortMap* pidMap,
                       const H245IpPortH225MessageMap* transportMap, const ShownTest& shown,
                       const ChangeNotes& changing, WorkerPool& pool) {
    if (!all) return;
    // The slots of the messages the pass looks at, found from the list's
    // kinds without reading any message.
    const std::vector<const MessagePtr*> slots = all->CollectOf({kMsgTypeSccp, kMsgTypeH245}, pool);
    if (slots.empty()) return;
    // Slot and connection numbers are kept in 32 and 30 bits.
    if (slots.size() >= (size_t(1) << 30)) throw std::length_error("too many messages to complete their addresses");
    const size_t parts = std::clamp<size_t>(slots.size() / kMessagesPerThread, 1, std::clamp(pool.Workers(), 1u, 64u));
    Completion completion(pool, *all, slots, parts, pidMap, transportMap, shown, bool(changing), aliases);
    completion.Run();
    if (aliases) StoreAliases(completion.Aliases(), *aliases, pool);
    // In part order, a batch a part: the batches are moved on as they are,
    // not copied into one list on this thread.
    if (changing)
        for (AddressNotes& notes : completion.Notes()) changing(notes);
}


}  // namespace qv::passes
