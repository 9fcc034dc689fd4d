// Messages made in the blocks of base/MessageHeap.h: how every message is
// made, and how it goes.
#pragma once

#include <type_traits>
#include <utility>

#include "base/MessageHeap.h"
#include "model/Message.h"

namespace qv {

// How every message is made (see above), held by its first reference.
template <class T, class... Args>
MessageRef<T> MakeMessage(Args&&... args) {
    static_assert(std::is_base_of_v<Message, T>);
    static_assert(alignof(T) <= message_blocks::kAlign, "a block hands out pointer-aligned memory only");
    static_assert(sizeof(T) + message_blocks::kSizePrefix <= message_blocks::kMaxObjectBytes,
                  "made in a block, a large object would waste much of it");
    char* at = static_cast<char*>(message_blocks::Allocate(message_blocks::kSizePrefix + sizeof(T)));
    if constexpr (message_blocks::kSizePrefix > 0) *reinterpret_cast<size_t*>(at) = sizeof(T);
    T* made;
    try {
        made = ::new (at + message_blocks::kSizePrefix) T(std::forward<Args>(args)...);
    } catch (...) {
        message_blocks::Release(at);
        throw;
    }
    return MessageRef<T>::AdoptNew(made);
}

}  // namespace qv
