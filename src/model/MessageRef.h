// A counted reference to a message.
//
// A load holds close to a million messages, each in several lists (the
// load's, its call's, the windows' filtered ones). A shared pointer costs 16
// bytes in every list and a 16-byte header beside every message; the count
// kept in the message itself costs 4 bytes there (beside the GMT offset, in
// the 8 bytes the GMT time took), and a reference is one pointer. Messages
// are only ever made by MakeMessage (model/MessageBlocks.h), in the load's
// blocks.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace qv {

class Message;

// The count a message keeps of the references to it. A copy of a message is
// a new message that nothing refers to yet.
class MessageRefCount {
public:
    MessageRefCount() noexcept = default;
    MessageRefCount(const MessageRefCount&) noexcept {}
    MessageRefCount& operator=(const MessageRefCount&) noexcept { return *this; }

private:
    friend struct MessageRefAccess;
    std::atomic<uint32_t> n_{0};
};

struct MessageRefAccess {
    static void Retain(const Message* m) noexcept;
    // Destroys the message when this was its last reference.
    static void Release(const Message* m) noexcept;
    static long Count(const Message* m) noexcept;
    static void Adopt(const Message* m) noexcept;
};

template <class T>
class MessageRef {
public:
    using element_type = T;

    constexpr MessageRef() noexcept = default;
    constexpr MessageRef(std::nullptr_t) noexcept {}
    MessageRef(const MessageRef& o) noexcept : p_(o.p_) {
        if (p_) MessageRefAccess::Retain(p_);
    }
    MessageRef(MessageRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    MessageRef(const MessageRef<U>& o) noexcept : p_(o.get()) {
        if (p_) MessageRefAccess::Retain(p_);
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    MessageRef(MessageRef<U>&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~MessageRef() {
        if (p_) MessageRefAccess::Release(p_);
    }

    MessageRef& operator=(const MessageRef& o) noexcept {
        MessageRef(o).swap(*this);
        return *this;
    }
    MessageRef& operator=(MessageRef&& o) noexcept {
        MessageRef(std::move(o)).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    MessageRef& operator=(const MessageRef<U>& o) noexcept {
        MessageRef(o).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    MessageRef& operator=(MessageRef<U>&& o) noexcept {
        MessageRef(std::move(o)).swap(*this);
        return *this;
    }
    MessageRef& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    T* get() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    long use_count() const noexcept { return p_ ? MessageRefAccess::Count(p_) : 0; }
    void reset() noexcept { MessageRef().swap(*this); }
    void swap(MessageRef& o) noexcept { std::swap(p_, o.p_); }

    // A further reference to a message something refers to already.
    static MessageRef Share(T* p) noexcept {
        MessageRef r;
        r.p_ = p;
        if (p) MessageRefAccess::Retain(p);
        return r;
    }
    // The first reference to a message just made.
    static MessageRef AdoptNew(T* p) noexcept {
        MessageRef r;
        r.p_ = p;
        MessageRefAccess::Adopt(p);
        return r;
    }

private:
    template <class U>
    friend class MessageRef;

    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const MessageRef<T>& a, const MessageRef<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T>
bool operator==(const MessageRef<T>& a, std::nullptr_t) noexcept {
    return !a;
}
template <class T, class U>
std::strong_ordering operator<=>(const MessageRef<T>& a, const MessageRef<U>& b) noexcept {
    return std::compare_three_way()(a.get(), b.get());
}

template <class T, class U>
MessageRef<T> static_pointer_cast(const MessageRef<U>& r) noexcept {
    return MessageRef<T>::Share(static_cast<T*>(r.get()));
}
template <class T, class U>
MessageRef<T> dynamic_pointer_cast(const MessageRef<U>& r) noexcept {
    return MessageRef<T>::Share(dynamic_cast<T*>(r.get()));
}

}  // namespace qv

template <class T>
struct std::hash<qv::MessageRef<T>> {
    size_t operator()(const qv::MessageRef<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
