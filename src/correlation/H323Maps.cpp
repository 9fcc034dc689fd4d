/*
 * Fills and reads three lookup tables in which a later assignment to a key takes the place of the
 * earlier one. Short addresses and keys are packed inside the map entries, longer ones into heap
 * blocks those entries own. Address and port are joined by WithKey for both storing and finding,
 * so the two agree on the key. Messages pushed out by newer ones wait in replaced_ and are
 * released in batches.
 */
#include "correlation/H323Maps.h"

#include <algorithm>
#include <utility>

using qv::q931::Q931Message;

namespace qv {

H245PidIpPortMap::Transport::Transport(std::string_view ipAddr, std::string_view port) {
    const size_t size = ipAddr.size() + port.size();
    char* to = text_;
    if (size <= kInline) {
        ipSize_ = uint8_t(ipAddr.size());
        size_ = uint8_t(size);
    } else {
        char* heap = new char[kHeapHeader + size];
        const uint32_t sizes[2] = {uint32_t(ipAddr.size()), uint32_t(size)};
        std::memcpy(heap, sizes, kHeapHeader);
        // The block's pointer is kept as bytes in text_, which has no pointer alignment, hence
        // memcpy. The kOnHeap mark tells Drop that there is a block to delete.
        std::memcpy(text_, &heap, sizeof heap);
        size_ = kOnHeap;
        to = heap + kHeapHeader;
    }
    std::copy(ipAddr.begin(), ipAddr.end(), to);
    std::copy(port.begin(), port.end(), to + ipAddr.size());
}

void H245PidIpPortMap::AssignIpPortToH245Pid(std::string_view pid, std::string_view ipAddr, std::string_view port) {
    h245PidToIpPortList.Set(std::string(pid), Transport(ipAddr, port));
}

std::shared_ptr<H245TransportIpPort> H245PidIpPortMap::GetH245TransportGivenPid(std::string_view pid) const {
    const Transport* found = h245PidToIpPortList.Find(pid);
    if (!found) return nullptr;
    auto record = std::make_shared<H245TransportIpPort>();
    // IpAddr and Port return views into the map's entry, so the record needs copies of its own.
    record->ipAddr = std::string(found->IpAddr());
    record->port = std::string(found->Port());
    return record;
}

H245IpPortH225MessageMap::Key::Key(std::string_view text) {
    if (text.size() <= kInline) {
        std::copy(text.begin(), text.end(), text_);
        size_ = uint8_t(text.size());
        return;
    }
    char* heap = new char[text.size()];
    std::copy(text.begin(), text.end(), heap);
    const size_t n = text.size();
    std::memcpy(text_, &heap, sizeof heap);
    // Unlike a Transport, the heap block holds only characters; its size sits in text_ just behind
    // the pointer, where view reads it.
    std::memcpy(text_ + sizeof heap, &n, sizeof n);
    size_ = kOnHeap;
}

namespace {

// Calls f(key) with the "address:port" key, made on the stack when it is
// short (a dotted address and a port always are).
template <class F>
decltype(auto) WithKey(std::string_view ipAddr, std::string_view port, F&& f) {
    char buf[64];
    if (ipAddr.size() + 1 + port.size() <= sizeof buf) {
        std::copy(ipAddr.begin(), ipAddr.end(), buf);
        buf[ipAddr.size()] = ':';
        std::copy(port.begin(), port.end(), buf + ipAddr.size() + 1);
        return f(std::string_view(buf, ipAddr.size() + 1 + port.size()));
    }
    std::string key;
    key.reserve(ipAddr.size() + 1 + port.size());
    key.append(ipAddr).append(1, ':').append(port);
    return f(std::string_view(key));
}

}  // namespace

void H245IpPortH225MessageMap::AssignH225MessageToIpPort(std::string_view ipAddr, std::string_view port,
                                                         qv::MessageRef<Q931Message> message) {
    WithKey(ipAddr, port, [&](std::string_view key) {
        qv::MessageRef<Q931Message>* known = h245IpPortToH225Map.Find(key);
        if (!known) {
            h245IpPortToH225Map.Set(Key(key), std::move(message));
            return;
        }
        qv::MessageRef<Q931Message> old = std::exchange(*known, std::move(message));
        if (!old) return;
        // Reserved once: clear keeps the capacity, so later batches allocate nothing.
        if (replaced_.capacity() == 0) replaced_.reserve(kReleaseBatch);
        replaced_.push_back(std::move(old));
        // A replaced message may thus outlive its entry until 32 have gathered or Clear or a merge
        // releases them.
        if (replaced_.size() == kReleaseBatch) ReleaseReplaced();
    });
}

void H245IpPortH225MessageMap::ReleaseReplaced() {
    // A message is made with its counts just ahead of it.
    for (const qv::MessageRef<Q931Message>& m : replaced_)
        __builtin_prefetch(reinterpret_cast<const char*>(m.get()) - 2 * sizeof(void*), 1);
    replaced_.clear();
}

qv::MessageRef<Q931Message> H245IpPortH225MessageMap::GetH225MessageGivenIpPort(std::string_view ipAddr,
                                                                                std::string_view port) const {
    return WithKey(ipAddr, port, [&](std::string_view key) -> qv::MessageRef<Q931Message> {
        if (auto* found = h245IpPortToH225Map.Find(key)) return *found;
        return nullptr;
    });
}

// The pointer holds no share: once the entry is replaced or cleared, the message may be freed.
const Q931Message* H245IpPortH225MessageMap::FindH225Message(std::string_view ipAddr, std::string_view port) const {
    return WithKey(ipAddr, port, [&](std::string_view key) -> const Q931Message* {
        const qv::MessageRef<Q931Message>* found = h245IpPortToH225Map.Find(key);
        return found ? found->get() : nullptr;
    });
}

void H225ConferenceIdToCallRefMap::AssignCallRefToConfId(std::string_view confId, int64_t callRef) {
    // A known id takes the new value in place: no box is made for it.
    if (int64_t* known = theMap.Find(confId)) *known = callRef;
    else theMap.Set(qv::BoxedString(confId), callRef);
}

void H225ConferenceIdToCallRefMap::AssignCallRefToConfId(const qv::BoxedString& confId, int64_t callRef) {
    theMap.Set(confId, callRef);
}

int64_t H225ConferenceIdToCallRefMap::GetCallRefGivenH225ConfId(std::string_view confId) const {
    if (const int64_t* found = theMap.Find(confId)) return *found;
    // An id stored with call reference 0 looks the same as an unknown one.
    return 0;
}

}  // namespace qv
