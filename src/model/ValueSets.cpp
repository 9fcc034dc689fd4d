#include "model/ValueSets.h"

#include <cstdint>

void StringList::Add(std::string_view text) {
    const std::vector<std::string>& items = stringListDictionary.Items();
    Seen& seen = seen_[((reinterpret_cast<uintptr_t>(text.data()) >> 4) ^ text.size()) % kSeen];
    if (seen.data == text.data() && seen.size == text.size() && seen.position < items.size() &&
        std::string_view(items[seen.position]) == text)
        return;
    // The values of one call come back message after message: the last few
    // added are compared first, which needs no hash.
    size_t position = items.size();
    for (size_t k = items.size(), looked = 0; k > 0 && looked < 4; --k, ++looked)
        if (items[k - 1] == text) {
            position = k - 1;
            break;
        }
    if (position == items.size()) {
        bool added = false;
        position = stringListDictionary.PositionOrAdd(text, added);
    }
    seen = Seen{text.data(), text.size(), position};
}

std::vector<std::string> StringList::GetList() const { return stringListDictionary.Items(); }

std::shared_ptr<MessageValueSets> MessageValueSets::MakeEmpty() {
    auto v = std::make_shared<MessageValueSets>();
    for (auto* s : {&v->deviceIp, &v->callRef, &v->fromTag, &v->tcpHandle, &v->messageName, &v->nodeId, &v->callId,
                    &v->sessionId})
        *s = std::make_shared<StringList>();
    return v;
}

void MessageValueSets::MergeFrom(MessageValueSets& o) {
    const std::pair<std::shared_ptr<StringList>*, std::shared_ptr<StringList>*> pairs[] = {
        {&deviceIp, &o.deviceIp},       {&callRef, &o.callRef}, {&fromTag, &o.fromTag},
        {&tcpHandle, &o.tcpHandle},     {&messageName, &o.messageName}, {&nodeId, &o.nodeId},
        {&callId, &o.callId},           {&sessionId, &o.sessionId}};
    for (const auto& [to, from] : pairs) {
        if (!*to || !*from) continue;
        (*to)->stringListDictionary.TakeFrom((*from)->stringListDictionary);
    }
}
