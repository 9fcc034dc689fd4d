// Maps that tie one call's pieces together across systems: from an
// identifier the signalling carries along (analysis call id, Raviv-Guid,
// gateway correlation id) to every SIP Call-ID seen with it; and the table of
// call records the gateway debug-trace reader builds per Call-ID.
//
// Look-ups hand out the stored list itself (later additions show in it) and
// give null, not an empty list, for an unknown key.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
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
// nearly every one holds a single Call-ID: that one is kept inline, in a box
// the message's own Call-ID shares (qv::BoxedString), and an ordered set is
// made only when a second Call-ID comes.
class CallIdList {
public:
    CallIdList() = default;
    CallIdList(const CallIdList& o) { *this = o; }
    CallIdList& operator=(const CallIdList& o);
    CallIdList(CallIdList&&) = default;
    CallIdList& operator=(CallIdList&&) = default;
    // True when the Call-ID was new. Empty texts are stored like others.
    bool Add(std::string_view callId);
    bool Add(const qv::BoxedString& callId);
    bool Contains(std::string_view callId) const;
    size_t Size() const { return all_ ? all_->Size() : size_t(hasFirst_); }
    bool Empty() const { return Size() == 0; }
    // The Call-ID added last (the list must not be empty).
    std::string_view Back() const { return all_ ? all_->Items().back().str() : first_.str(); }
    std::vector<std::string> Items() const;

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
    std::string_view At(size_t i) const { return all_ ? all_->Items()[i].str() : first_.str(); }
    template <class Text>
    bool AddText(const Text& callId);

    qv::BoxedString first_;
    bool hasFirst_ = false;
    std::unique_ptr<qv::OrderedSet<qv::BoxedString>> all_;
};
using CallIdListPtr = std::shared_ptr<CallIdList>;

// Shared body of the three identifier maps.
class IdentifierToCallIdMap {
public:
    virtual ~IdentifierToCallIdMap() = default;

    // Appends the Call-ID to the key's list unless it is already listed.
    // Neither text is tested for emptiness.
    void Assign(std::string_view key, std::string_view callId);
    // The stored list, or null when the key is unknown.
    CallIdListPtr Get(std::string_view key) const;
    virtual void Clear() { theMap.Clear(); }
    // Assigns every Call-ID of the other map, key by key in its order, as if
    // the other's assignments had been made here after this map's own. The
    // other may be left empty.
    void MergeFrom(IdentifierToCallIdMap& other);

    // Keys share the box of the text they were read from, like the lists' Call-IDs.
    qv::OrderedMap<CallIdListPtr, qv::BoxedString> theMap;

protected:
    // Makes this map hold copies of the other's lists, which are only read.
    void CopyListsOf(const IdentifierToCallIdMap& other);
};

class SipAnalysisIdToCallIdMap : protected IdentifierToCallIdMap,
                                 private qv::LiveCounted<"SipAnalysisIdToCallIdMap"> {
public:
    void AssignCallIdToAnalysisId(std::string_view analysisId, std::string_view callId) { Assign(analysisId, callId); }
    void Clear() override { IdentifierToCallIdMap::Clear(); }
    CallIdListPtr GetCallIdGivenAnalysisId(std::string_view analysisId) const { return Get(analysisId); }
    void MergeFrom(SipAnalysisIdToCallIdMap& other) { IdentifierToCallIdMap::MergeFrom(other); }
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
