#include "correlation/SipIdentifierMaps.h"

#include <utility>

namespace qv {

template <class Text>
bool CallIdList::AddText(const Text& callId) {
    const std::string_view text = callId;
    if (!all_) {
        if (!hasFirst_) {
            first_ = qv::BoxedString(callId);
            hasFirst_ = true;
            return true;
        }
        if (first_ == text) return false;
        all_ = std::make_unique<qv::OrderedSet<qv::BoxedString>>();
        all_->Add(std::exchange(first_, {}));
    }
    if (all_->Contains(text)) return false;
    return all_->Add(qv::BoxedString(callId));
}

CallIdList& CallIdList::operator=(const CallIdList& o) {
    if (this == &o) return *this;
    first_ = o.first_;
    hasFirst_ = o.hasFirst_;
    all_ = o.all_ ? std::make_unique<qv::OrderedSet<qv::BoxedString>>(*o.all_) : nullptr;
    return *this;
}

void IdentifierToCallIdMap::CopyListsOf(const IdentifierToCallIdMap& other) {
    theMap.Clear();
    theMap.Reserve(other.theMap.Size());
    for (const auto& [key, list] : other.theMap)
        theMap.Set(key, list ? std::make_shared<CallIdList>(*list) : nullptr);
}

bool CallIdList::Add(std::string_view callId) { return AddText(callId); }
bool CallIdList::Add(const qv::BoxedString& callId) { return AddText(callId); }

bool CallIdList::Contains(std::string_view callId) const {
    if (all_) return all_->Contains(callId);
    return hasFirst_ && first_ == callId;
}

std::vector<std::string> CallIdList::Items() const {
    return std::vector<std::string>(begin(), end());
}

void IdentifierToCallIdMap::Assign(std::string_view key, std::string_view callId) {
    CallIdListPtr* slot = theMap.Find(key);
    // A new key's text is boxed where the message's own copy was boxed just
    // before, so both share one box (the same holds for the Call-ID).
    if (!slot) slot = &theMap.Set(qv::BoxedString(key), std::make_shared<CallIdList>());
    CallIdList& list = **slot;
    if (!list.Empty() && list.Back() == callId) return;
    list.Add(callId);
}

CallIdListPtr IdentifierToCallIdMap::Get(std::string_view key) const {
    const CallIdListPtr* p = theMap.Find(key);
    return p ? *p : nullptr;
}

void IdentifierToCallIdMap::MergeFrom(IdentifierToCallIdMap& other) {
    if (&other == this) return;
    if (theMap.Empty()) {
        std::swap(theMap, other.theMap);
        return;
    }
    theMap.Reserve(theMap.Size() + other.theMap.Size());
    for (auto& [key, list] : other.theMap) {
        if (!list) continue;
        CallIdListPtr* mine = theMap.Find(key);
        if (mine && *mine) {
            CallIdList& into = **mine;
            for (const std::string_view callId : *list)
                if (into.Empty() || into.Back() != callId) into.Add(callId);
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

}  // namespace qv
