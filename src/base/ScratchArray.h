// A table a pass makes for a moment (sort keys and the like), in memory of
// its own.
//
// A large table taken from the heap is carved from the top of the thread's
// arena, and once freed it stays there: the heap keeps a large pad at its top,
// so its pages stay the process's and every later table of another shape adds
// to the load's peak memory. A large table here is mapped on its own and its
// pages go back to the system the moment it goes; a small one comes from the
// heap as usual.
//
// Elements are left as they come (zero pages for a mapped table, whatever the
// heap had otherwise): the caller writes each before reading it. Only for
// plain types that need no constructor or destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace qv {

template <typename T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a scratch table holds plain values only");

public:
    // Tables from this size on are mapped on their own.
    static constexpr size_t kMapFromBytes = size_t(256) << 10;

    explicit ScratchArray(size_t count) : size_(count) {
        if (count == 0) return;
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
#if defined(__unix__)
        if (bytes >= kMapFromBytes) {
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<T*>(p);
            mapped_ = true;
            return;
        }
#endif
        data_ = static_cast<T*>(std::malloc(bytes));
        if (!data_) throw std::bad_alloc();
    }
    ~ScratchArray() { Free(); }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    ScratchArray(ScratchArray&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), mapped_(o.mapped_) {}
    ScratchArray& operator=(ScratchArray&& o) noexcept {
        if (this != &o) {
            Free();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            mapped_ = o.mapped_;
        }
        return *this;
    }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Whether the table has memory of its own (for tests and reports).
    bool mapped() const noexcept { return mapped_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }

    // Lets the memory go now; the table is empty afterwards.
    void reset() noexcept {
        Free();
        data_ = nullptr;
        size_ = 0;
        mapped_ = false;
    }

private:
    void Free() noexcept {
        if (!data_) return;
#if defined(__unix__)
        if (mapped_) {
            munmap(data_, size_ * sizeof(T));
            return;
        }
#endif
        std::free(data_);
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace qv
