// Maps that tie the three views of an H.323 call together.
//
// H.225 call-signalling messages carry the call reference; their ASN.1 dumps
// announce the H.245 transport address and the conference id; H.245 messages
// name only the process that ran the control channel. Process number ->
// transport address -> H.225 message gives an H.245 message its call, and
// conference id -> call reference lets a call record find its H.225 messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CompactString.h"
#include "base/LiveObjects.h"
#include "base/OrderedMap.h"
#include "decoders/h323/H245Address.h"
#include "decoders/q931/Q931Message.h"

namespace qv {

class H245PidIpPortMap : private qv::LiveCounted<"H245PidIpPortMap"> {
public:
    H245PidIpPortMap() = default;
    virtual ~H245PidIpPortMap() = default;

    // A process's address and port in one text, the address first. A call
    // has one of these, tens of thousands in a long trace: a dotted address
    // and its port are held in place, so the usual one costs no allocation
    // of its own and 24 bytes in all; a longer text goes to the heap.
    class Transport {
    public:
        Transport() = default;
        Transport(std::string_view ipAddr, std::string_view port);
        Transport(const Transport& o) : Transport(o.IpAddr(), o.Port()) {}
        Transport(Transport&& o) noexcept { Take(o); }
        Transport& operator=(const Transport& o) { return this == &o ? *this : *this = Transport(o); }
        Transport& operator=(Transport&& o) noexcept {
            if (this != &o) {
                Drop();
                Take(o);
            }
            return *this;
        }
        ~Transport() { Drop(); }

        std::string_view IpAddr() const {
            if (!OnHeap()) return {text_, ipSize_};
            const char* p = Heap();
            return {p + kHeapHeader, HeapSize(p, 0)};
        }
        std::string_view Port() const {
            if (!OnHeap()) return {text_ + ipSize_, size_t(size_ - ipSize_)};
            const char* p = Heap();
            const uint32_t ip = HeapSize(p, 0);
            return {p + kHeapHeader + ip, HeapSize(p, 1) - ip};
        }

    private:
        // "255.255.255.255" and "65535" with room to spare.
        static constexpr size_t kInline = 22;
        // size_ of a text kept on the heap, behind its two sizes.
        static constexpr uint8_t kOnHeap = 0xFF;
        static constexpr size_t kHeapHeader = 2 * sizeof(uint32_t);
        static_assert(kInline < kOnHeap);
        bool OnHeap() const { return size_ == kOnHeap; }
        const char* Heap() const {
            const char* p;
            std::memcpy(&p, text_, sizeof p);
            return p;
        }
        // The address's size (0) or the whole text's (1) of a heap text.
        static uint32_t HeapSize(const char* p, int which) {
            uint32_t n;
            std::memcpy(&n, p + which * sizeof n, sizeof n);
            return n;
        }
        void Drop() noexcept {
            if (OnHeap()) delete[] Heap();
        }
        // Leaves `o` empty.
        void Take(Transport& o) noexcept {
            ipSize_ = o.ipSize_;
            size_ = o.size_;
            std::memcpy(text_, o.text_, kInline);
            o.ipSize_ = o.size_ = 0;
        }

        uint8_t ipSize_ = 0;
        uint8_t size_ = 0;
        char text_[kInline] = {};
    };

    virtual void AssignIpPortToH245Pid(std::string_view pid, std::string_view ipAddr, std::string_view port);
    virtual void Clear() { h245PidToIpPortList.Clear(); }
    // A record of its own for each call, so a record handed out earlier keeps
    // its values when the process announces a new address.
    virtual std::shared_ptr<H245TransportIpPort> GetH245TransportGivenPid(std::string_view pid) const;
    // The stored transport itself; null for an unknown process.
    const Transport* FindTransport(std::string_view pid) const { return h245PidToIpPortList.Find(pid); }
    // Stores every entry of the other map in its order (the other's win);
    // the other may be left empty.
    void MergeFrom(H245PidIpPortMap& other) {
        if (h245PidToIpPortList.Empty()) return std::swap(h245PidToIpPortList, other.h245PidToIpPortList);
        for (const auto& [k, v] : other.h245PidToIpPortList) h245PidToIpPortList.Set(k, v);
    }

    qv::OrderedMap<Transport> h245PidToIpPortList;
};

class H245IpPortH225MessageMap : private qv::LiveCounted<"H245IpPortH225MessageMap"> {
public:
    // An "address:port" text. A call's messages announce its address again
    // and again, so an assignment nearly always meets its key already there,
    // in a map too big for the cache: a dotted address and its port are kept
    // in the entry itself, which the lookup reads anyway, instead of on the
    // heap a line further away. A longer text goes to the heap.
    class Key {
    public:
        Key() = default;
        explicit Key(std::string_view text);
        Key(const Key& o) : Key(o.view()) {}
        Key(Key&& o) noexcept { Take(o); }
        Key& operator=(const Key& o) { return this == &o ? *this : *this = Key(o); }
        Key& operator=(Key&& o) noexcept {
            if (this != &o) {
                Drop();
                Take(o);
            }
            return *this;
        }
        ~Key() { Drop(); }

        std::string_view view() const {
            if (size_ != kOnHeap) return {text_, size_};
            const char* p;
            size_t n;
            std::memcpy(&p, text_, sizeof p);
            std::memcpy(&n, text_ + sizeof p, sizeof n);
            return {p, n};
        }
        operator std::string_view() const { return view(); }
        // For readers that hold keys as strings.
        operator std::string() const { return std::string(view()); }

    private:
        // "255.255.255.255:65535" with room to spare; with the size, 32 bytes.
        static constexpr size_t kInline = 31;
        static constexpr uint8_t kOnHeap = 0xFF;
        static_assert(kInline < kOnHeap && kInline >= sizeof(char*) + sizeof(size_t));
        void Drop() noexcept {
            if (size_ != kOnHeap) return;
            const char* p;
            std::memcpy(&p, text_, sizeof p);
            delete[] p;
        }
        // Leaves `o` empty.
        void Take(Key& o) noexcept {
            std::memcpy(text_, o.text_, kInline);
            size_ = o.size_;
            o.size_ = 0;
        }

        char text_[kInline] = {};
        uint8_t size_ = 0;
    };

    H245IpPortH225MessageMap() = default;
    virtual ~H245IpPortH225MessageMap() = default;

    virtual void AssignH225MessageToIpPort(std::string_view ipAddr, std::string_view port,
                                           qv::MessageRef<qv::q931::Q931Message> message);
    virtual void Clear() {
        h245IpPortToH225Map.Clear();
        ReleaseReplaced();
    }
    virtual qv::MessageRef<qv::q931::Q931Message> GetH225MessageGivenIpPort(std::string_view ipAddr,
                                                                          std::string_view port) const;
    // The stored message itself, without a share of it; null when unknown.
    const qv::q931::Q931Message* FindH225Message(std::string_view ipAddr, std::string_view port) const;
    void MergeFrom(H245IpPortH225MessageMap& other) {
        other.ReleaseReplaced();
        if (h245IpPortToH225Map.Empty()) return std::swap(h245IpPortToH225Map, other.h245IpPortToH225Map);
        for (const auto& [k, v] : other.h245IpPortToH225Map) h245IpPortToH225Map.Set(k, v);
    }

    // Key: address ":" port, as written.
    qv::OrderedMap<qv::MessageRef<qv::q931::Q931Message>, Key> h245IpPortToH225Map;

private:
    // The messages a later one replaced, let go of together. Each was read
    // long before and its reference count is out of the cache: let go of one
    // at a time, every assignment waited for that line on its own, while the
    // lines of a batch are asked for at once and arrive together.
    static constexpr size_t kReleaseBatch = 32;
    void ReleaseReplaced();
    std::vector<qv::MessageRef<qv::q931::Q931Message>> replaced_;
};

class H225ConferenceIdToCallRefMap : private qv::LiveCounted<"H225ConferenceIdToCallRefMap"> {
public:
    H225ConferenceIdToCallRefMap() = default;
    virtual ~H225ConferenceIdToCallRefMap() = default;

    virtual void AssignCallRefToConfId(std::string_view confId, int64_t callRef);
    // The same for an id its message keeps boxed: the map shares the box, so
    // a call's id is kept once however many holders it has.
    void AssignCallRefToConfId(const qv::BoxedString& confId, int64_t callRef);
    virtual void Clear() { theMap.Clear(); }
    // 0 when the conference id was never assigned.
    virtual int64_t GetCallRefGivenH225ConfId(std::string_view confId) const;
    void MergeFrom(H225ConferenceIdToCallRefMap& other) {
        if (theMap.Empty()) return std::swap(theMap, other.theMap);
        for (const auto& [k, v] : other.theMap) theMap.Set(k, v);
    }

    // Call reference values without their flag bit.
    qv::OrderedMap<int64_t, qv::BoxedString> theMap;
};

}  // namespace qv
