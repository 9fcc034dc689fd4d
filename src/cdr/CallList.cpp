#include "cdr/CallList.h"

#include <string>


int64_t CallListNode::SetCall(CdrDataPtr call) {
    if (!call) return 1;
    message = std::move(call);
    return 0;
}

int64_t CallComparator::Compare(const CdrDataPtr& a, const CdrDataPtr& b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    if (a->dateTimeOriginationMsec < b->dateTimeOriginationMsec) return -1;
    if (a->dateTimeOriginationMsec > b->dateTimeOriginationMsec) return 1;
    return 0;
}

void CallList::AddCall(CdrDataPtr call) {
    if (!call) return;
    AddCallWithIndex(std::move(call), numCalls + 1);
}

void CallList::AddCallWithIndex(CdrDataPtr call, int64_t index) {
    if (!call) return;
    auto node = std::make_unique<CallListNode>(std::move(call), index);
    CallListNode* raw = node.get();
    callNumDictionary.push_back(std::move(node));
    if (lastCallNode) {
        lastCallNode->SetNextNode(raw);
        raw->SetPreviousNode(lastCallNode);
    } else {
        firstCallNode = raw;
    }
    lastCallNode = raw;
    ++numCalls;
    callIndexDictionary[index] = numCalls;
}

void CallList::ClearList() {
    for (auto& node : callNumDictionary) {
        node->SetPreviousNode(nullptr);
        node->SetNextNode(nullptr);
    }
    callNumDictionary.clear();
    callIndexDictionary.clear();
    numCalls = 0;
    currentCallNode = firstCallNode = lastCallNode = nullptr;
}

void CallList::CopyFromCallList(CallList& source) {
    if (&source == this) {
        // Clearing first would lose every call; a list is already its own copy.
        currentCallNode = nullptr;
        return;
    }
    ClearList();
    source.ResetSearchPosition();
    int64_t index = 0;
    while (CdrDataPtr call = source.GetNextCallAndIndex(index)) AddCallWithIndex(std::move(call), index);
}

CallListNode* CallList::NodeAt(int64_t position) const {
    if (position < 1 || position > numCalls) return nullptr;
    return callNumDictionary[size_t(position - 1)].get();
}

CdrDataPtr CallList::GetCallByIndex(int64_t index) const {
    if (index <= 0) return nullptr;
    auto it = callIndexDictionary.find(index);
    if (it == callIndexDictionary.end()) return nullptr;
    CallListNode* node = NodeAt(it->second);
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
    auto it = callIndexDictionary.find(index);
    return it == callIndexDictionary.end() ? 0 : it->second;
}

int64_t CallList::GetIndexForCurrentCall() const { return currentCallNode ? currentCallNode->GetIndex() : 0; }

CdrDataPtr CallList::GetNextCall() {
    int64_t ignored = 0;
    return GetNextCallAndIndex(ignored);
}

CdrDataPtr CallList::GetNextCallAndIndex(int64_t& index) {
    if (!currentCallNode) {
        index = 0;
        return nullptr;
    }
    CallListNode* node = currentCallNode;
    currentCallNode = node->GetNextNode();
    index = node->GetIndex();
    return node->GetCall();
}

void CallList::ResetSearchPosition() { currentCallNode = firstCallNode; }

void CallList::SortByTimestamp() {
    std::vector<CdrDataPtr> calls;
    calls.reserve(size_t(numCalls));
    for (auto& node : callNumDictionary) calls.push_back(node->GetCall());
    CallComparator comparator;
    bool inOrder = true;
    for (size_t i = 1; i < calls.size() && inOrder; ++i) inOrder = comparator.Compare(calls[i - 1], calls[i]) <= 0;
    if (inOrder) {
        // Already in order: only the indices become the positions.
        bool indexed = true;
        for (size_t i = 0; i < callNumDictionary.size() && indexed; ++i)
            indexed = callNumDictionary[i]->GetIndex() == int64_t(i) + 1;
        if (indexed && callIndexDictionary.size() == callNumDictionary.size()) {
            currentCallNode = nullptr;  // as after a sort that rebuilt the list
            return;
        }
    }
    SortLibrary::StableSort(calls, comparator);
    ClearList();
    for (auto& call : calls) AddCall(std::move(call));
}
