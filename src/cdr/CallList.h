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

// One link of a CallList. Nodes belong to their list; the links are plain
// pointers into the list's own storage.
class CallListNode {
public:
    CallListNode(CdrDataPtr call, int64_t index) : index(index), message(std::move(call)) {}
    virtual ~CallListNode() = default;

    virtual const CdrDataPtr& GetCall() const { return message; }
    virtual int64_t GetIndex() const { return index; }
    virtual CallListNode* GetNextNode() const { return nextNode; }
    virtual CallListNode* GetPreviousNode() const { return previousNode; }
    // 1 (and no change) for an absent call, 0 once stored.
    virtual int64_t SetCall(CdrDataPtr call);
    virtual void SetIndex(int64_t value) { index = value; }
    virtual void SetNextNode(CallListNode* node) { nextNode = node; }
    virtual void SetPreviousNode(CallListNode* node) { previousNode = node; }

    int64_t index = 0;
    CdrDataPtr message;
    CallListNode* nextNode = nullptr;
    CallListNode* previousNode = nullptr;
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
    std::deque<CallListNode> callNumDictionary;
    // Index of a call to its position. Only kept once indices stop rising:
    // while every index added is above the one before (the application's
    // list, its copies and every filtered list), positions are found by a
    // binary search over the nodes instead.
    std::unordered_map<int64_t, int64_t> callIndexDictionary;
    CallListNode* currentCallNode = nullptr;
    CallListNode* firstCallNode = nullptr;
    CallListNode* lastCallNode = nullptr;
    int64_t numCalls = 0;

private:
    CallListNode* NodeAt(int64_t position) const;
    bool indicesRising_ = true;
};

}  // namespace qv::cdr
