// The ordered collection of call records the application shares: a chain of
// nodes with 1-based positions, a read cursor, an index that follows a call
// across lists derived from one another, and a stable sort by origination time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/LiveObjects.h"
#include "cdr/record/CdrDataStruct.h"
#include "model/SortLibrary.h"

namespace qv::cdr {

// One entry of a CallList: a call and its index. Nodes stand in the list's
// own storage in chain order, so a node's neighbours are the entries beside
// it and it keeps no links: a big capture's list holds a node per call.
class CallListNode {
public:
    CallListNode(CdrDataPtr call, int64_t index) : index(index), message(std::move(call)) {}

    const CdrDataPtr& GetCall() const { return message; }
    int64_t GetIndex() const { return index; }
    // 1 (and no change) for an absent call, 0 once stored.
    int64_t SetCall(CdrDataPtr call);
    void SetIndex(int64_t value) { index = value; }

    int64_t index = 0;
    CdrDataPtr message;
};

// Orders call records by origination time in milliseconds on the 1904 scale,
// the one time every kind of record (trace line, CDR file, SIP) agrees on.
// Records without a time (0) come first; a missing record before any record.
class CallComparator : public Comparator<CdrDataPtr> {
public:
    int64_t Compare(const CdrDataPtr& a, const CdrDataPtr& b) override;
    int64_t Compare(const CdrDataPtr& a, std::string_view key) override { return 0; }
};

class CallList : private qv::LiveCounted<"CallList"> {
public:
    CallList() = default;
    virtual ~CallList() = default;
    CallList(const CallList&) = delete;
    CallList& operator=(const CallList&) = delete;

    // Appends with index = new position; an absent call is ignored.
    virtual void AddCall(CdrDataPtr call);
    // Appends keeping the given index; a repeated index maps to the newer position.
    virtual void AddCallWithIndex(CdrDataPtr call, int64_t index);
    virtual void ClearList();
    // Appends every call of `other` in its chain order, each with index = its
    // new position, as AddCall would, and leaves `other` empty.
    void AppendAll(CallList& other);
    // Makes this list an ordered copy of `source` sharing its records and indices.
    // The source is only read.
    virtual void CopyFromCallList(const CallList& source);
    virtual CdrDataPtr GetCallByIndex(int64_t index) const;
    virtual int64_t GetCallIndexN(int64_t n) const;
    virtual CdrDataPtr GetCallN(int64_t n) const;
    virtual int64_t GetCallNumByIndex(int64_t index) const;
    virtual int64_t GetIndexForCurrentCall() const;
    virtual CdrDataPtr GetNextCall();
    virtual CdrDataPtr GetNextCallAndIndex(int64_t& index);
    virtual int64_t GetNumCalls() const { return numCalls; }
    virtual void ResetSearchPosition();
    // Stable ascending order by origination time; indices become the new positions.
    virtual void SortByTimestamp();

    // Position k (1-based) at element k-1, in chain order; owns the nodes.
    // A node's place never changes while it is in the list.
    std::deque<CallListNode> callNumDictionary;
    // Index of a call to its position. Only kept once indices stop rising:
    // while every index added is above the one before (the application's
    // list, its copies and every filtered list), positions are found by a
    // binary search over the nodes instead.
    std::unordered_map<int64_t, int64_t> callIndexDictionary;
    CallListNode* firstCallNode = nullptr;
    CallListNode* lastCallNode = nullptr;
    int64_t numCalls = 0;

private:
    CallListNode* NodeAt(int64_t position) const;
    // The read cursor: the position of the call GetNextCall returns next,
    // 0 when the walk is finished or was never started.
    int64_t currentPosition_ = 0;
    bool indicesRising_ = true;
};

}  // namespace qv::cdr
