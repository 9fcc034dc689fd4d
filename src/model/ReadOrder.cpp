#include "model/ReadOrder.h"

#include <unordered_map>
#include <utility>

#include "model/MessageList.h"
#include "model/ValueSets.h"

namespace qv {

namespace {

uint64_t TypeBit(int8_t type) { return uint64_t(1) << (type >= 0 && type < 63 ? type : 63); }

}  // namespace

void ReadOrder::AddFile(const MessageList& messages, const MessageList& dumps, const std::vector<uint32_t>& dumpPlaces) {
    std::vector<Message*> listed;
    messages.CollectMessages(listed);
    std::vector<Message*> dumped;
    dumps.CollectMessages(dumped);
    messages_.reserve(messages_.size() + listed.size() + dumped.size());
    if (dumped.empty()) {
        messages_.insert(messages_.end(), listed.begin(), listed.end());
        return;
    }
    dumps_.reserve(dumps_.size() + dumped.size());
    dumps.ForEachMessage([&](const MessagePtr& d) { dumps_.push_back(d); });
    // The places only grow: each dump goes in after the messages read before it.
    size_t next = 0;
    for (size_t d = 0; d < dumped.size(); ++d) {
        const size_t place = d < dumpPlaces.size() ? std::min<size_t>(dumpPlaces[d], listed.size()) : listed.size();
        for (; next < place; ++next) messages_.push_back(listed[next]);
        messages_.push_back(dumped[d]);
    }
    for (; next < listed.size(); ++next) messages_.push_back(listed[next]);
}

void ReadOrder::Keep(std::shared_ptr<const void> owner) {
    if (!owner) return;
    // A load's files all go to one list: it is held once.
    for (const auto& held : owners_)
        if (held == owner) return;
    owners_.push_back(std::move(owner));
}

void ReadOrder::NoteAddressBefore(const Message& message) {
    addressesRead_.emplace_back(&message, message.ipAddress);
    changedTypes_ |= TypeBit(message.msgType);
}

void ReadOrder::Append(ReadOrder&& later) {
    if (&later == this) return;
    if (messages_.empty() && dumps_.empty() && owners_.empty() && addressesRead_.empty()) {
        *this = std::move(later);
        later = ReadOrder();
        return;
    }
    messages_.insert(messages_.end(), later.messages_.begin(), later.messages_.end());
    for (MessagePtr& d : later.dumps_) dumps_.push_back(std::move(d));
    for (auto& owner : later.owners_) Keep(std::move(owner));
    addressesRead_.insert(addressesRead_.end(), later.addressesRead_.begin(), later.addressesRead_.end());
    changedTypes_ |= later.changedTypes_;
    later = ReadOrder();
}

void ReadOrder::HandOver(MessageValueSets& sets) const {
    std::unordered_map<const Message*, qv::LoadText> read;
    read.reserve(addressesRead_.size());
    for (const auto& [message, address] : addressesRead_) read.emplace(message, address);  // the first note counts
    const size_t n = messages_.size();
    // The messages lie far apart: each is asked for a few ahead of its turn.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(messages_[i + kAhead]);
        Message* m = messages_[i];
        sets.readAddress = nullptr;
        if ((changedTypes_ & TypeBit(m->msgType)) != 0) {
            auto at = read.find(m);
            if (at != read.end()) sets.readAddress = &at->second;
        }
        m->HandOverValues(sets);
    }
    sets.readAddress = nullptr;
    // Each set looks up the last text it was given now: a read of it later
    // then writes nothing, whichever thread reads.
    for (const auto* set : {&sets.deviceIp, &sets.callRef, &sets.fromTag, &sets.tcpHandle, &sets.messageName,
                            &sets.nodeId, &sets.callId, &sets.sessionId})
        if (*set) (*set)->Size();
}

}  // namespace qv
