#include "cdr/CallList.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>

#include "cdr/CdrColumnText.h"

namespace qv::cdr {

int64_t CallListNode::SetCall(CdrDataPtr call) {
    if (!call) return 1;
    message = std::move(call);
    return 0;
}

int64_t CallComparator::Compare(const CdrDataPtr& a, const CdrDataPtr& b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    const int64_t ta = qv::cdr::OriginationMsec(*a);
    const int64_t tb = qv::cdr::OriginationMsec(*b);
    if (ta < tb) return -1;
    if (ta > tb) return 1;
    return 0;
}

void CallList::AddCall(CdrDataPtr call) {
    if (!call) return;
    AddCallWithIndex(std::move(call), numCalls + 1);
}

void CallList::AddCallWithIndex(CdrDataPtr call, int64_t index) {
    if (!call) return;
    if (indicesRising_ && lastCallNode && index <= lastCallNode->GetIndex()) {
        // From now on a search over the nodes would not find every index: keep the map.
        indicesRising_ = false;
        callIndexDictionary.reserve(callNumDictionary.size() + 1);
        int64_t position = 0;
        for (const CallListNode& node : callNumDictionary) callIndexDictionary[node.GetIndex()] = ++position;
    }
    CallListNode* raw = &callNumDictionary.emplace_back(std::move(call), index);
    if (!lastCallNode) firstCallNode = raw;
    lastCallNode = raw;
    ++numCalls;
    if (!indicesRising_) callIndexDictionary[index] = numCalls;
}

void CallList::AppendAll(CallList& other) {
    if (&other == this) return;
    // Into an empty list, from one whose indexes are its positions (a
    // file's own list): the nodes as they are. Neither list's records are
    // then touched, where a copy of each would touch every one of a big
    // trace's calls twice, once here and once when `other` lets go.
    bool positions = numCalls == 0 && other.indicesRising_;
    int64_t position = 0;
    for (auto it = other.callNumDictionary.begin(); positions && it != other.callNumDictionary.end(); ++it)
        positions = it->index == ++position;
    if (positions) {
        std::swap(callNumDictionary, other.callNumDictionary);
        std::swap(firstCallNode, other.firstCallNode);
        std::swap(lastCallNode, other.lastCallNode);
        std::swap(numCalls, other.numCalls);
        callIndexDictionary.clear();
        indicesRising_ = true;
        currentPosition_ = 0;
        other.ClearList();
        return;
    }
    other.ResetSearchPosition();
    while (CdrDataPtr call = other.GetNextCall()) AddCall(std::move(call));
    other.ClearList();
}

void CallList::ClearList() {
    callNumDictionary.clear();
    callIndexDictionary.clear();
    indicesRising_ = true;
    numCalls = 0;
    currentPosition_ = 0;
    firstCallNode = lastCallNode = nullptr;
}

void CallList::CopyFromCallList(const CallList& source) {
    if (&source == this) {
        // Clearing first would lose every call; a list is already its own copy.
        currentPosition_ = 0;
        return;
    }
    ClearList();
    // By position, not with the source's cursor: the source may be a list the
    // windows show, which nobody writes, its cursor included.
    for (const CallListNode& node : source.callNumDictionary) AddCallWithIndex(node.GetCall(), node.GetIndex());
}

CallListNode* CallList::NodeAt(int64_t position) const {
    if (position < 1 || position > numCalls) return nullptr;
    return const_cast<CallListNode*>(&callNumDictionary[size_t(position - 1)]);
}

CdrDataPtr CallList::GetCallByIndex(int64_t index) const {
    CallListNode* node = NodeAt(GetCallNumByIndex(index));
    return node ? node->GetCall() : nullptr;
}

int64_t CallList::GetCallIndexN(int64_t n) const {
    CallListNode* node = NodeAt(n);
    return node ? node->GetIndex() : 0;
}

CdrDataPtr CallList::GetCallN(int64_t n) const {
    if (n > numCalls) return nullptr;
    CallListNode* node = NodeAt(n);
    return node ? node->GetCall() : nullptr;
}

int64_t CallList::GetCallNumByIndex(int64_t index) const {
    if (index <= 0) return 0;
    if (!indicesRising_) {
        auto it = callIndexDictionary.find(index);
        return it == callIndexDictionary.end() ? 0 : it->second;
    }
    auto it = std::lower_bound(callNumDictionary.begin(), callNumDictionary.end(), index,
                               [](const CallListNode& node, int64_t i) { return node.GetIndex() < i; });
    if (it == callNumDictionary.end() || it->GetIndex() != index) return 0;
    return int64_t(it - callNumDictionary.begin()) + 1;
}

int64_t CallList::GetIndexForCurrentCall() const {
    const CallListNode* node = NodeAt(currentPosition_);
    return node ? node->GetIndex() : 0;
}

CdrDataPtr CallList::GetNextCall() {
    int64_t ignored = 0;
    return GetNextCallAndIndex(ignored);
}

CdrDataPtr CallList::GetNextCallAndIndex(int64_t& index) {
    const CallListNode* node = NodeAt(currentPosition_);
    if (!node) {
        currentPosition_ = 0;
        index = 0;
        return nullptr;
    }
    currentPosition_ = currentPosition_ < numCalls ? currentPosition_ + 1 : 0;
    index = node->GetIndex();
    return node->GetCall();
}

void CallList::ResetSearchPosition() { currentPosition_ = numCalls > 0 ? 1 : 0; }

void CallList::SortByTimestamp() {
    // A list already in order (the common case) is found so without a table
    // of keys: at the end of a big load every table is memory on top of the
    // peak.
    bool inOrder = true;
    int64_t previous = std::numeric_limits<int64_t>::min();
    for (CallListNode& node : callNumDictionary) {
        const int64_t key = qv::cdr::OriginationMsec(*node.GetCall());
        if (key < previous) {
            inOrder = false;
            break;
        }
        previous = key;
    }
    if (inOrder) {
        // Already in order: nothing moves when the indices are the positions.
        // Added with rising indices, the list keeps no index map at all; a
        // rebuild would only make every node again (and, for a big trace,
        // hold the list twice for a moment).
        bool indexed = indicesRising_ || callIndexDictionary.size() == callNumDictionary.size();
        for (size_t i = 0; i < callNumDictionary.size() && indexed; ++i)
            indexed = callNumDictionary[i].GetIndex() == int64_t(i) + 1;
        if (indexed) {
            currentPosition_ = 0;  // as after a sort that rebuilt the list
            return;
        }
    }
    // Each record's time is read once; the sort then moves positions, not records.
    std::vector<CdrDataPtr> calls;
    std::vector<int64_t> keys;
    calls.reserve(callNumDictionary.size());
    keys.reserve(callNumDictionary.size());
    for (CallListNode& node : callNumDictionary) keys.push_back(qv::cdr::OriginationMsec(*node.GetCall()));
    for (CallListNode& node : callNumDictionary) calls.push_back(std::move(node.message));
    std::vector<size_t> order(calls.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    ClearList();
    for (size_t i : order) AddCall(std::move(calls[i]));
}

}  // namespace qv::cdr
