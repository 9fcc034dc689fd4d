#include "model/MessageList.h"

#include <string>

#include "app/App.h"
#include "app/Preferences.h"
#include "model/SortLibrary.h"
#include "model/ValueSets.h"

#if __has_include("decoders/q931/Q931Message.h")
#include "decoders/q931/Q931Message.h"
#define QV_HAVE_Q931_MESSAGE 1
#endif
#if __has_include("decoders/sccp_mgcp_h323/H225Message.h")
#include "decoders/sccp_mgcp_h323/H225Message.h"
#define QV_HAVE_H225_MESSAGE 1
#endif
#if __has_include("decoders/sccp_mgcp_h323/SkinnyMessage.h")
#include "decoders/sccp_mgcp_h323/SkinnyMessage.h"
#define QV_HAVE_SKINNY_MESSAGE 1
#endif
#if __has_include("decoders/sip/SIPMessage.h")
#include "decoders/sip/SIPMessage.h"
#define QV_HAVE_SIP_MESSAGE 1
#endif

namespace {

constexpr std::string_view kNullSessionId = "00000000000000000000000000000000";

void AddTo(const std::shared_ptr<StringList>& set, std::string_view value) {
    if (set) set->Add(value);
}

// Collects the message's values into the application's value sets.
void FeedValueSets(Message& m) {
    App& app = TheApp();
    const std::string& ip = m.GetIPAddress();
    const std::string& nodeId = m.GetNodeId();
    if (!ip.empty()) AddTo(app.msgDeviceIpList, ip);
    if (!nodeId.empty()) AddTo(app.msgDeviceIpList, nodeId);
    std::string name = m.GetMsgName();
    if (!name.empty()) AddTo(app.msgMessageNameList, name);
    AddTo(app.msgNodeIdList, nodeId);

    switch (m.getMsgType()) {
#ifdef QV_HAVE_Q931_MESSAGE
        case kMsgTypeQ931:
            if (auto* q = dynamic_cast<Q931Message*>(&m)) AddTo(app.msgCallRefList, q->GetCallRefText());
            break;
#endif
#ifdef QV_HAVE_H225_MESSAGE
        case kMsgTypeH225:
            if (auto* h = dynamic_cast<H225Message*>(&m)) AddTo(app.msgCallRefList, h->GetCallRefText());
            break;
#endif
#ifdef QV_HAVE_SKINNY_MESSAGE
        case kMsgTypeSccp:
            if (auto* s = dynamic_cast<SkinnyMessage*>(&m)) AddTo(app.msgTcpHandleList, s->GetTcpHandle());
            break;
#endif
#ifdef QV_HAVE_SIP_MESSAGE
        case kMsgTypeSip:
            if (auto* sip = dynamic_cast<SIPMessage*>(&m)) {
                AddTo(app.msgFromTagList, sip->GetDeviceTag());
                AddTo(app.msgCallIdList, sip->GetCallId());
                for (const std::string& sid : {std::string(sip->GetSessionIdLocal()),
                                               std::string(sip->GetSessionIdRemote())}) {
                    if (!sid.empty() && sid != kNullSessionId) AddTo(app.msgSessionIdList, sid);
                }
            }
            break;
#endif
        default:
            break;
    }
}

}  // namespace

MessageList::~MessageList() { ClearList(); }

void MessageList::Append(const MessagePtr& message, int64_t index) {
    EnsureLookups();
    auto node = std::make_shared<MessageListNode>(message, index);
    ++numMessages;
    if (numMessages == 1) {
        firstMessageNode = node;
        lastMessageNode = node;
    } else {
        lastMessageNode->SetNextNode(node);
        node->SetPreviousNode(lastMessageNode);
        lastMessageNode = node;
    }
    msgNumDictionary.push_back(node);
    msgIndexDictionary[index] = numMessages;
}

void MessageList::AddMessage(const MessagePtr& message) {
    if (!message) return;
    Append(message, numMessages + 1);
    FeedValueSets(*message);
}

void MessageList::AddMessageWithIndex(const MessagePtr& message, int64_t index) {
    if (!message) return;
    Append(message, index);
}

void MessageList::ClearList() {
    // Iterative unlinking: a long chain must not be freed by recursion.
    MessageListNodePtr node = firstMessageNode;
    firstMessageNode.reset();
    lastMessageNode.reset();
    currentMessageNode.reset();
    msgNumDictionary.clear();
    msgIndexDictionary.clear();
    while (node) {
        MessageListNodePtr next = node->GetNextNode();
        node->ClearMessage();
        node->SetNextNode(nullptr);
        node->SetPreviousNode(nullptr);
        node = std::move(next);
    }
    numMessages = 0;
    lookupsStale = false;
}

void MessageList::CopyFromMessageList(MessageList& source) {
    if (&source == this) return;  // copying onto itself would first empty the source
    ClearList();
    source.ResetSearchPosition();
    int64_t index = 0;
    while (MessagePtr m = source.GetNextMessageAndIndex(index)) AddMessageWithIndex(m, index);
}

MessagePtr MessageList::GetCurrentMessage() const {
    return currentMessageNode ? currentMessageNode->GetMessage() : nullptr;
}

int64_t MessageList::GetIndexForCurrentMessage() const {
    return currentMessageNode ? currentMessageNode->GetIndex() : 0;
}

void MessageList::EnsureLookups() {
    if (!lookupsStale) return;
    msgNumDictionary.clear();
    msgIndexDictionary.clear();
    msgNumDictionary.reserve(size_t(numMessages));
    int64_t pos = 0;
    for (MessageListNodePtr n = firstMessageNode; n; n = n->GetNextNode()) {
        msgNumDictionary.push_back(n);
        msgIndexDictionary[n->GetIndex()] = ++pos;
    }
    lookupsStale = false;
}

int64_t MessageList::GetMessageNumByIndex(int64_t index) {
    if (index < 1) return 0;
    EnsureLookups();
    auto it = msgIndexDictionary.find(index);
    return it == msgIndexDictionary.end() ? 0 : it->second;
}

MessagePtr MessageList::GetMessageByIndex(int64_t index) {
    int64_t pos = GetMessageNumByIndex(index);
    if (pos < 1) return nullptr;
    return GetMessageN(pos);
}

MessagePtr MessageList::GetMessageN(int64_t n) {
    if (n < 1) return nullptr;
    if (n > numMessages) {
        TheApp().DebugMsgBox("n greater than numMessages in GetMessageN. n = " + std::to_string(n) +
                             " numMessages = " + std::to_string(numMessages));
        return nullptr;
    }
    EnsureLookups();
    return msgNumDictionary[size_t(n - 1)]->GetMessage();
}

int64_t MessageList::GetMessageIndexN(int64_t n) {
    if (n < 1) return 0;
    if (n > numMessages) {
        TheApp().DebugMsgBox("n greater than numMessages in GetMessageIndexN. n = " + std::to_string(n) +
                             " numMessages = " + std::to_string(numMessages));
        return 0;
    }
    EnsureLookups();
    return msgNumDictionary[size_t(n - 1)]->GetIndex();
}

MessagePtr MessageList::GetNextMessage() {
    currentMessageNode = currentMessageNode ? currentMessageNode->GetNextNode() : firstMessageNode;
    return currentMessageNode ? currentMessageNode->GetMessage() : nullptr;
}

MessagePtr MessageList::GetNextMessageAndIndex(int64_t& index) {
    MessagePtr m = GetNextMessage();
    index = currentMessageNode ? currentMessageNode->GetIndex() : 0;
    return m;
}

MessagePtr MessageList::GetPreviousMessage() {
    currentMessageNode = currentMessageNode ? currentMessageNode->GetPreviousNode() : lastMessageNode;
    return currentMessageNode ? currentMessageNode->GetMessage() : nullptr;
}

void MessageList::RemoveCurrentMessage() {
    if (!currentMessageNode) return;
    MessageListNodePtr removed = currentMessageNode;
    MessageListNodePtr prev = removed->GetPreviousNode();
    MessageListNodePtr next = removed->GetNextNode();
    if (!prev && !next) {
        ClearList();
        return;
    }
    if (prev && next) {
        prev->SetNextNode(next);
        next->SetPreviousNode(prev);
    } else if (prev) {
        prev->SetNextNode(nullptr);
        lastMessageNode = prev;
    } else {
        next->SetPreviousNode(nullptr);
        firstMessageNode = next;
    }
    removed->SetNextNode(nullptr);
    removed->SetPreviousNode(nullptr);
    --numMessages;
    currentMessageNode = prev;
    // Positions after the removed node shift; lookups are rebuilt on next use.
    lookupsStale = true;
}

void MessageList::SortByTimestamp() {
    std::vector<MessagePtr> items;
    items.reserve(size_t(numMessages));
    ResetSearchPosition();
    while (MessagePtr m = GetNextMessage()) items.push_back(std::move(m));

    bool withTimezone = true;
    if (PreferencesModule::Preferences) withTimezone = PreferencesModule::Preferences->GetBool("SortWithTimezone", true);

    if (withTimezone) {
        MessageComparatorGMT cmp;
        SortLibrary::StableSort(items, cmp);
    } else {
        MessageComparator cmp;
        SortLibrary::StableSort(items, cmp);
    }

    ClearList();
    for (const MessagePtr& m : items) AddMessage(m);
}
