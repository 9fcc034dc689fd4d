#include "correlation/SipIdentifierMaps.h"

#include <utility>

namespace qv {

CallIdList::CallIdList(const CallIdList& o) : bits_(o.bits_) {
    if (o.Many()) bits_ = reinterpret_cast<uintptr_t>(new SharedIds{{1}, *o.Set()}) | kManyBit;
    else if (Box()) BoxedString::Acquire(Box());
}

CallIdList::~CallIdList() {
    if (Many()) {
        if (Shared()->lists.fetch_sub(1, std::memory_order_acq_rel) == 1) delete Shared();
    } else if (Box()) {
        BoxedString::Release(Box());
    }
}

void CallIdList::MakeSet() {
    if (Many()) return;
    auto shared = std::make_unique<SharedIds>();
    if (!Empty()) shared->ids.Add(OneAsBox());
    if (Box()) BoxedString::Release(Box());
    bits_ = reinterpret_cast<uintptr_t>(shared.release()) | kManyBit;
}

std::shared_ptr<const CallIdList> CallIdList::Share() {
    MakeSet();
    return ShareIfSet();
}

std::shared_ptr<const CallIdList> CallIdList::ShareIfSet() const {
    if (!Many()) return nullptr;
    auto shared = std::make_shared<CallIdList>();
    Shared()->lists.fetch_add(1, std::memory_order_relaxed);
    shared->bits_ = bits_;
    return shared;
}

CallIdList CallIdList::CopyAsSet() const {
    CallIdList copy(*this);
    copy.MakeSet();
    return copy;
}

qv::BoxedString CallIdList::OneAsBox() const {
    qv::BoxedString box;
    BoxedString::Acquire(Box());
    box.p_.store(Box(), std::memory_order_relaxed);
    return box;
}

bool CallIdList::AddBox(Node* box) {
    qv::BoxedString added;
    added.p_.store(box, std::memory_order_relaxed);
    if (bits_ == kEmpty) {
        bits_ = box ? reinterpret_cast<uintptr_t>(added.p_.exchange(nullptr, std::memory_order_relaxed))
                    : kOneEmptyText;
        return true;
    }
    MakeSet();
    return Set()->Add(added);
}

bool CallIdList::Add(std::string_view callId) {
    if (Contains(callId)) return false;
    // Boxed where the message's own copy was boxed just before, so that
    // both share one box.
    return AddBox(BoxedString::Box(callId));
}

bool CallIdList::Add(const qv::BoxedString& callId) {
    if (Contains(callId)) return false;
    Node* box = callId.Get();
    BoxedString::Acquire(box);
    return AddBox(box);
}

void CallIdList::TakeFrom(CallIdList&& other) {
    if (&other == this || other.Empty()) return;
    // An empty set may have been shared: it takes the Call-IDs in.
    if (bits_ == kEmpty) {
        std::swap(bits_, other.bits_);
        return;
    }
    if (!other.Many()) {
        Add(other.OneAsBox());
    } else {
        for (const qv::BoxedString& callId : *other.Set()) Add(callId);
    }
    other = CallIdList();
}

bool CallIdList::Contains(std::string_view callId) const {
    if (Many()) return Set()->Contains(callId);
    return !Empty() && One() == callId;
}

std::vector<std::string> CallIdList::Items() const {
    return std::vector<std::string>(begin(), end());
}

void IdentifierToCallIdMap::Assign(std::string_view key, std::string_view callId) {
    CallIdList* list = theMap.Find(key);
    // A new key's text is boxed where the message's own copy was boxed just
    // before, so both share one box (the same holds for the Call-ID).
    if (!list) list = &theMap.Set(qv::BoxedString(key), CallIdList());
    if (!list->Empty() && list->Back() == callId) return;
    if (!list->HeldAsSet()) TakeHandedOut(key, *list);
    list->Add(callId);
}

CallIdListPtr IdentifierToCallIdMap::Get(std::string_view key) const {
    const CallIdList* list = theMap.Find(key);
    if (!list) return nullptr;
    if (CallIdListPtr shared = list->ShareIfSet()) return shared;
    std::lock_guard<std::mutex> lock(handedOut_.lock);
    CallIdList* set = handedOut_.sets.Find(key);
    if (!set) {
        set = &handedOut_.sets.Set(qv::BoxedString(key), list->CopyAsSet());
        handedOut_.any.store(true, std::memory_order_relaxed);
    }
    return set->ShareIfSet();
}

void IdentifierToCallIdMap::TakeHandedOut(std::string_view key, CallIdList& stored) {
    if (!handedOut_.any.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(handedOut_.lock);
    CallIdList* set = handedOut_.sets.Find(key);
    if (!set) return;
    // It holds what the stored list holds: no change was made since.
    std::swap(stored, *set);
    handedOut_.sets.Erase(key);
    handedOut_.any.store(!handedOut_.sets.Empty(), std::memory_order_relaxed);
}

void IdentifierToCallIdMap::TakeAllHandedOut() {
    if (!handedOut_.any.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(handedOut_.lock);
    for (auto& [key, set] : handedOut_.sets)
        if (CallIdList* stored = theMap.Find(key)) std::swap(*stored, set);
    handedOut_.sets.Clear();
    handedOut_.any.store(false, std::memory_order_relaxed);
}

void IdentifierToCallIdMap::Clear() {
    theMap.Clear();
    std::lock_guard<std::mutex> lock(handedOut_.lock);
    handedOut_.sets.Clear();
    handedOut_.any.store(false, std::memory_order_relaxed);
}

void IdentifierToCallIdMap::CopyListsOf(const IdentifierToCallIdMap& other) {
    // The copy's lists are its own: no set handed out of the other's is theirs.
    Clear();
    theMap = other.theMap;
}

void IdentifierToCallIdMap::MergeFrom(IdentifierToCallIdMap& other) {
    if (&other == this) return;
    TakeAllHandedOut();
    other.TakeAllHandedOut();
    if (theMap.Empty()) {
        std::swap(theMap, other.theMap);
        return;
    }
    theMap.Reserve(theMap.Size() + other.theMap.Size());
    for (auto& [key, list] : other.theMap) {
        if (CallIdList* mine = theMap.Find(key)) {
            mine->TakeFrom(std::move(list));
        } else {
            // A key new here takes the other's list as it is (a list never
            // repeats a Call-ID), key and all, without copying a text.
            theMap.Set(std::move(key), std::move(list));
        }
    }
    other.theMap.Clear();
}

}  // namespace qv
