// Maps that tie one call's pieces together across systems: from an
// identifier the signalling carries along (analysis call id, Raviv-Guid,
// gateway correlation id) to every SIP Call-ID seen with it; and the table of
// call records the gateway debug-trace reader builds per Call-ID.
//
// Look-ups hand out the stored list itself (later additions show in it) and
// give null, not an empty list, for an unknown key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/CompactString.h"
#include "base/LiveObjects.h"
#include "base/OrderedMap.h"

namespace qv::cdr {
class CdrDataStruct;
}  // namespace qv::cdr

namespace qv {

// Call-IDs in the order first added, each once.
//
// A capture of a hundred thousand calls makes a list per call and key, and
// nearly every one holds a single Call-ID, so a list is one word, kept in
// its map's entry: the box of its one Call-ID, shared with the message's own
// Call-ID (qv::BoxedString), or, from the second Call-ID on or once its owner
// shared it, an ordered set. Copies are deep: a copy never changes with the
// original. A shared list shares the set with the one it came from (see
// Share), so it shows what is added afterwards.
class CallIdList {
public:
    CallIdList() = default;
    CallIdList(const CallIdList& o);
    CallIdList& operator=(const CallIdList& o) {
        CallIdList copy(o);
        std::swap(bits_, copy.bits_);
        return *this;
    }
    CallIdList(CallIdList&& o) noexcept : bits_(std::exchange(o.bits_, kEmpty)) {}
    CallIdList& operator=(CallIdList&& o) noexcept {
        std::swap(bits_, o.bits_);
        return *this;
    }
    ~CallIdList();
    // True when the Call-ID was new. Empty texts are stored like others.
    bool Add(std::string_view callId);
    bool Add(const qv::BoxedString& callId);
    // Adds the other's Call-IDs that are new here, in the other's order,
    // sharing their boxes; the other may be left empty.
    void TakeFrom(CallIdList&& other);
    bool Contains(std::string_view callId) const;
    size_t Size() const { return Many() ? Set()->Size() : size_t(bits_ != kEmpty); }
    // A set shared while it was empty holds none either.
    bool Empty() const { return Many() ? Set()->Empty() : bits_ == kEmpty; }
    // The Call-ID added last (the list must not be empty).
    std::string_view Back() const { return Many() ? Set()->Items().back().str() : One(); }
    std::vector<std::string> Items() const;
    // A list that shares this one's Call-IDs, added to it now or later: the
    // stored list is first given a set of its own when it has none.
    std::shared_ptr<const CallIdList> Share();
    // The same for a list that is held as a set already, which it leaves as
    // it is (readers on several threads may ask at once); null for a list of
    // one Call-ID or none.
    std::shared_ptr<const CallIdList> ShareIfSet() const;
    bool HeldAsSet() const { return Many(); }
    // A deep copy held as a set, which can be shared.
    CallIdList CopyAsSet() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const CallIdList* list, size_t at) : list_(list), at_(at) {}
        reference operator*() const { return list_->At(at_); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const const_iterator& o) const { return at_ == o.at_; }

    private:
        const CallIdList* list_ = nullptr;
        size_t at_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, Size()}; }

private:
    using Ids = qv::OrderedSet<qv::BoxedString>;
    // The set, and how many lists share it (the stored one and those its
    // look-ups handed out).
    struct SharedIds {
        std::atomic<size_t> lists{1};
        Ids ids;
    };
    using Node = qv::BoxedString::Node;
    // What bits_ holds: nothing; one Call-ID, the empty text (no box); the
    // box of one Call-ID (its address, a multiple of four); or the set's
    // address with the low bit set.
    static constexpr uintptr_t kEmpty = 0;
    static constexpr uintptr_t kOneEmptyText = 2;
    static constexpr uintptr_t kManyBit = 1;

    bool Many() const { return (bits_ & kManyBit) != 0; }
    SharedIds* Shared() const { return reinterpret_cast<SharedIds*>(bits_ & ~kManyBit); }
    Ids* Set() const { return &Shared()->ids; }
    // Makes the list a set when it is one Call-ID.
    void MakeSet();
    Node* Box() const { return bits_ == kOneEmptyText ? nullptr : reinterpret_cast<Node*>(bits_); }
    std::string_view One() const { return Box() ? std::string_view(Box()->Text(), Box()->size) : std::string_view(); }
    std::string_view At(size_t i) const { return Many() ? Set()->Items()[i].str() : One(); }
    // Appends the Call-ID whose box is `box` (null: the empty text), which
    // the list does not hold yet, taking over the caller's reference.
    bool AddBox(Node* box);
    // The one Call-ID as a box of its own (a reference taken).
    qv::BoxedString OneAsBox() const;

    uintptr_t bits_ = kEmpty;
};
// What a look-up hands out: the stored list, which shows later additions.
using CallIdListPtr = std::shared_ptr<const CallIdList>;

// Shared body of the three identifier maps.
class IdentifierToCallIdMap {
public:
    virtual ~IdentifierToCallIdMap() = default;

    // Appends the Call-ID to the key's list unless it is already listed.
    // Neither text is tested for emptiness.
    void Assign(std::string_view key, std::string_view callId);
    // The stored list, or null when the key is unknown. It writes nothing of
    // the map's lists: a handed-over result is read by windows on threads of
    // their own. A key of one Call-ID keeps its one word; the set handed out
    // for it is kept apart (see handedOut_).
    CallIdListPtr Get(std::string_view key) const;
    virtual void Clear();
    // Assigns every Call-ID of the other map, key by key in its order, as if
    // the other's assignments had been made here after this map's own. The
    // other may be left empty.
    void MergeFrom(IdentifierToCallIdMap& other);
    size_t Size() const { return theMap.Size(); }
    // Room for `count` keys in all, and no more: for a map about to take
    // parts whose sizes are known, which would otherwise leave up to half
    // of its room unused.
    void ReserveExactly(size_t count) { theMap.ReserveExactly(count); }

    // Keys share the box of the text they were read from, like the lists'
    // Call-IDs. A key per call, of a map sized once for a capture's parts:
    // the index of four bytes a slot (see SetIndex).
    qv::OrderedMap<CallIdList, qv::BoxedString, qv::SetIndex> theMap;

protected:
    // Makes this map hold copies of the other's lists, which are only read.
    void CopyListsOf(const IdentifierToCallIdMap& other);

private:
    // The sets look-ups handed out for keys of one Call-ID, made once a key
    // under the lock. The next change of such a key's list (the load's own,
    // made on one thread) first takes its set in, so that what was handed
    // out shows the change. Rarely any: only a window looks keys up.
    struct HandedOut {
        std::mutex lock;
        std::atomic<bool> any{false};
        qv::OrderedMap<CallIdList, qv::BoxedString> sets;
    };
    mutable HandedOut handedOut_;
    // The stored list of `key` becomes the set handed out for it, if any.
    void TakeHandedOut(std::string_view key, CallIdList& stored);
    void TakeAllHandedOut();
};

class SipAnalysisIdToCallIdMap : protected IdentifierToCallIdMap,
                                 private qv::LiveCounted<"SipAnalysisIdToCallIdMap"> {
public:
    void AssignCallIdToAnalysisId(std::string_view analysisId, std::string_view callId) { Assign(analysisId, callId); }
    void Clear() override { IdentifierToCallIdMap::Clear(); }
    CallIdListPtr GetCallIdGivenAnalysisId(std::string_view analysisId) const { return Get(analysisId); }
    void MergeFrom(SipAnalysisIdToCallIdMap& other) { IdentifierToCallIdMap::MergeFrom(other); }
    using IdentifierToCallIdMap::ReserveExactly;
    using IdentifierToCallIdMap::Size;
    // A map of its own with the same lists (the lists copied, not shared).
    std::shared_ptr<SipAnalysisIdToCallIdMap> Copy() const {
        auto copy = std::make_shared<SipAnalysisIdToCallIdMap>();
        copy->CopyListsOf(*this);
        return copy;
    }
};

class SipRavivGuidToCallIdMap : protected IdentifierToCallIdMap,
                                private qv::LiveCounted<"SipRavivGuidToCallIdMap"> {
public:
    void AssignCallIdToRavivGuid(std::string_view ravivGuid, std::string_view callId) { Assign(ravivGuid, callId); }
    void Clear() override { IdentifierToCallIdMap::Clear(); }
    CallIdListPtr GetCallIdGivenRavivGuid(std::string_view ravivGuid) const { return Get(ravivGuid); }
    void MergeFrom(SipRavivGuidToCallIdMap& other) { IdentifierToCallIdMap::MergeFrom(other); }
    using IdentifierToCallIdMap::ReserveExactly;
    using IdentifierToCallIdMap::Size;
};

// theMap is public: the gateway-call pass walks its values directly.
class IosCorrelationIdToSipCallIdMap : public IdentifierToCallIdMap,
                                       private qv::LiveCounted<"IosCorrelationIdToSipCallIdMap"> {
public:
    void AssignCallIdToIosCorrelationId(std::string_view correlationId, std::string_view callId) {
        Assign(correlationId, callId);
    }
    CallIdListPtr GetCallIdsGivenCorrelationId(std::string_view correlationId) const { return Get(correlationId); }
};

// Call-ID -> the call record the gateway debug-trace reader built for it.
// Records are shared, never copied; the last one stored for a Call-ID wins.
class IosTempCdrData : private qv::LiveCounted<"IosTempCdrData"> {
public:
    virtual ~IosTempCdrData() = default;

    void AssignCdrToSipCallid(std::string_view callId, std::shared_ptr<qv::cdr::CdrDataStruct> cdr) {
        theMap.Set(std::string(callId), std::move(cdr));
    }
    void Clear() { theMap.Clear(); }
    // Stores every record of the other map in its order (the other's win);
    // the other may be left empty.
    void MergeFrom(IosTempCdrData& other) {
        if (theMap.Empty()) return std::swap(theMap, other.theMap);
        for (const auto& [callId, cdr] : other.theMap) theMap.Set(callId, cdr);
    }
    // The stored record, or null.
    std::shared_ptr<qv::cdr::CdrDataStruct> GetCdrDataForSipCallid(std::string_view callId) const {
        const auto* p = theMap.Find(callId);
        return p ? *p : nullptr;
    }

    qv::OrderedMap<std::shared_ptr<qv::cdr::CdrDataStruct>> theMap;
};

}  // namespace qv
