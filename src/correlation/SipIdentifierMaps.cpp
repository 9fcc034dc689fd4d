#include "correlation/SipIdentifierMaps.h"

void IdentifierToCallIdMap::Assign(std::string_view key, std::string_view callId) {
    // Keys are looked up through reused buffers: most calls find both texts
    // already there and then allocate nothing.
    static thread_local std::string k, id;
    k.assign(key);
    CallIdListPtr* slot = theMap.Find(k);
    if (!slot) slot = &theMap.Set(k, std::make_shared<CallIdList>());
    CallIdList& list = **slot;
    const auto& items = list.Items();
    if (!items.empty() && items.back() == callId) return;
    id.assign(callId);
    list.Add(id);
}

CallIdListPtr IdentifierToCallIdMap::Get(std::string_view key) const {
    const CallIdListPtr* p = theMap.Find(std::string(key));
    return p ? *p : nullptr;
}

void IdentifierToCallIdMap::MergeFrom(IdentifierToCallIdMap& other) {
    if (&other == this) return;
    if (theMap.Empty()) {
        std::swap(theMap, other.theMap);
        return;
    }
    for (auto& [key, list] : other.theMap) {
        if (!list) continue;
        CallIdListPtr* mine = theMap.Find(key);
        if (mine && *mine) {
            for (const std::string& callId : *list) Assign(key, callId);
        } else if (mine) {
            *mine = std::move(list);
        } else {
            // A key new here takes the other's list as it is (a list never
            // repeats a Call-ID), key and all, without copying a text.
            theMap.Set(std::move(key), std::move(list));
        }
    }
    other.theMap.Clear();
}
