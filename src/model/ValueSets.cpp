#include "model/ValueSets.h"

void StringList::Add(std::string_view text) {
    // The values of one call come back message after message: the last few
    // added are compared first, which needs neither a key copy nor a hash.
    const std::vector<std::string>& items = stringListDictionary.Items();
    for (size_t k = items.size(), seen = 0; k > 0 && seen < 4; --k, ++seen)
        if (items[k - 1] == text) return;
    static thread_local std::string key;
    key.assign(text);
    stringListDictionary.Add(key);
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
