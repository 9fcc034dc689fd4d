#include "model/ReadOrder.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "model/MessageList.h"
#include "model/ValueSets.h"

namespace qv {

namespace {

uint64_t TypeBit(int8_t type) { return uint64_t(1) << (type >= 0 && type < 63 ? type : 63); }

}  // namespace

void ReadOrder::Block::Add(const Message* m, uintptr_t& last) {
    const auto at = reinterpret_cast<uintptr_t>(m) / alignof(Message);
    const auto step = int64_t(at - last);
    last = at;
    uint64_t z = (uint64_t(step) << 1) ^ uint64_t(step >> 63);
    while (z >= 0x80) {
        code.push_back(uint8_t(z | 0x80));
        z >>= 7;
    }
    code.push_back(uint8_t(z));
    ++count;
}

namespace {

// Reads a block's messages back in order.
class BlockReader {
public:
    explicit BlockReader(const std::vector<uint8_t>& code) : at_(code.data()) {}
    Message* Next() {
        uint64_t z = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t b = *at_++;
            z |= uint64_t(b & 0x7F) << shift;
            if (b < 0x80) break;
        }
        last_ += uintptr_t(int64_t(z >> 1) ^ -int64_t(z & 1));
        return reinterpret_cast<Message*>(last_ * alignof(Message));
    }

private:
    const uint8_t* at_;
    uintptr_t last_ = 0;
};

}  // namespace

void ReadOrder::AddFile(const MessageList& messages, const MessageList& dumps, const std::vector<uint32_t>& dumpPlaces) {
    const size_t listed = size_t(messages.GetNumMessages());
    const size_t dumped = size_t(dumps.GetNumMessages());
    if (listed == 0 && dumped == 0) return;
    Block block;
    // Most distances take a byte or two; a jump to another message block takes more.
    block.code.reserve(listed + dumped + listed / 4 + 16);
    uintptr_t last = 0;
    if (dumped == 0) {
        messages.ForEachMessage([&](const MessagePtr& m) { block.Add(m.get(), last); });
    } else {
        dumps_.reserve(dumps_.size() + dumped);
        std::vector<Message*> listedOnes;
        messages.CollectMessages(listedOnes);
        // The places only grow: each dump goes in after the messages read before it.
        size_t next = 0;
        size_t d = 0;
        dumps.ForEachMessage([&](const MessagePtr& dump) {
            const size_t place = d < dumpPlaces.size() ? std::min<size_t>(dumpPlaces[d], listed) : listed;
            for (; next < place; ++next) block.Add(listedOnes[next], last);
            block.Add(dump.get(), last);
            dumps_.push_back(dump);
            ++d;
        });
        for (; next < listed; ++next) block.Add(listedOnes[next], last);
    }
    block.code.shrink_to_fit();
    size_ += block.count;
    blocks_.push_back(std::move(block));
}

void ReadOrder::Keep(std::shared_ptr<const void> owner) {
    if (!owner) return;
    // A load's files all go to one list: it is held once.
    if (ownerIndex_.count(owner.get())) return;
    const void* held = owner.get();
    owners_.push_back(std::move(owner));
    ownerIndex_.insert(held);
}

void ReadOrder::NoteAddressBefore(const Message& message) {
    addressesRead_.emplace_back(&message, message.ipAddress);
    changedTypes_ |= TypeBit(message.msgType);
}

void ReadOrder::NoteAddressesBefore(std::vector<std::pair<const Message*, qv::LoadText>>& notes,
                                    std::initializer_list<int64_t> types) {
    if (notes.empty()) return;
    for (int64_t t : types) changedTypes_ |= TypeBit(int8_t(t));
    if (addressesRead_.empty() && laterAddresses_.empty()) addressesRead_.swap(notes);
    else laterAddresses_.push_back(std::move(notes));
    notes = {};
}

void ReadOrder::Append(ReadOrder&& later) {
    if (&later == this) return;
    if (size_ == 0 && dumps_.empty() && owners_.empty() && addressesRead_.empty() && laterAddresses_.empty()) {
        *this = std::move(later);
        later = ReadOrder();
        return;
    }
    for (auto& block : later.blocks_) blocks_.push_back(std::move(block));
    size_ += later.size_;
    for (MessagePtr& d : later.dumps_) dumps_.push_back(std::move(d));
    for (auto& owner : later.owners_) Keep(std::move(owner));
    if (!later.addressesRead_.empty()) laterAddresses_.push_back(std::move(later.addressesRead_));
    for (auto& batch : later.laterAddresses_) laterAddresses_.push_back(std::move(batch));
    changedTypes_ |= later.changedTypes_;
    later = ReadOrder();
}

void ReadOrder::HandOver(MessageValueSets& sets, const std::function<void()>& blocksLetGo) {
    // The notes, sorted by message and each message's first note kept, are
    // looked up in place: a hash map beside them cost a big trace a node
    // per changed message while the sets grew to their largest.
    using Note = std::pair<const Message*, qv::LoadText>;
    // The batches in the order noted, after the first: a message's first note stays first.
    size_t total = addressesRead_.size();
    for (const auto& batch : laterAddresses_) total += batch.size();
    addressesRead_.reserve(total);
    for (auto& batch : laterAddresses_) {
        addressesRead_.insert(addressesRead_.end(), batch.begin(), batch.end());
        batch = {};
    }
    laterAddresses_ = {};
    std::stable_sort(addressesRead_.begin(), addressesRead_.end(),
                     [](const Note& x, const Note& y) { return std::less<const Message*>()(x.first, y.first); });
    addressesRead_.erase(std::unique(addressesRead_.begin(), addressesRead_.end(),
                                     [](const Note& x, const Note& y) { return x.first == y.first; }),
                         addressesRead_.end());
    auto readAddress = [this](const Message* m) -> const qv::LoadText* {
        auto at = std::lower_bound(addressesRead_.begin(), addressesRead_.end(), m, [](const Note& x, const Message* key) {
            return std::less<const Message*>()(x.first, key);
        });
        return at != addressesRead_.end() && at->first == m ? &at->second : nullptr;
    };
    // The messages lie far apart: each is asked for a few ahead of its turn.
    constexpr size_t kAhead = 8;
    // Each call walks the whole heap: a big order calls it a few times, not
    // once every few megabytes.
    size_t held = 0;
    for (const Block& block : blocks_) held += block.code.capacity();
    const size_t letGoStep = std::max(kLetGoBetweenCalls, held / kMostLetGoCalls);
    size_t letGo = 0;
    for (Block& block : blocks_) {
        const size_t n = block.count;
        BlockReader reader(block.code);
        Message* ahead[kAhead];
        for (size_t i = 0; i < std::min(n, kAhead); ++i) ahead[i] = reader.Next();
        for (size_t i = 0; i < n; ++i) {
            Message* m = ahead[i % kAhead];
            if (i + kAhead < n) {
                ahead[i % kAhead] = reader.Next();
                __builtin_prefetch(ahead[i % kAhead]);
            }
            sets.readAddress = (changedTypes_ & TypeBit(m->msgType)) != 0 ? readAddress(m) : nullptr;
            m->HandOverValues(sets);
        }
        letGo += block.code.capacity();
        block = Block();
        if (letGo >= letGoStep && blocksLetGo) {
            blocksLetGo();
            letGo = 0;
        }
    }
    blocks_ = {};
    size_ = 0;
    sets.readAddress = nullptr;
    // Each set looks up the last text it was given now: a read of it later
    // then writes nothing, whichever thread reads.
    for (const auto* set : {&sets.deviceIp, &sets.callRef, &sets.fromTag, &sets.tcpHandle, &sets.messageName,
                            &sets.nodeId, &sets.callId, &sets.sessionId})
        if (*set) (*set)->Size();
}

}  // namespace qv
