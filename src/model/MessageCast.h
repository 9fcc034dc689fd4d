// Downcast of a message to its protocol's class.
#pragma once

#include <typeinfo>

#include "model/Message.h"

namespace qv {

// The message as a T, or null. The passes after a load look at every message
// of a kind, and each kind is made as exactly its class: a comparison of type
// ids tells that at a fraction of a dynamic_cast's cost. Anything else (a
// subclass) takes the general way.
template <class T>
T* MessageAs(Message* m) {
    if (!m) return nullptr;
    if (typeid(*m) == typeid(T)) return static_cast<T*>(m);
    return dynamic_cast<T*>(m);
}

}  // namespace qv
