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
#include <unistd.h>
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
            data_ = static_cast<T*>(MapTable(bytes));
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
#if defined(__unix__)
    // Each fresh 4 KB page costs a fault on first touch, and on our machines
    // a fault costs microseconds: a table of a million keys took thousands of
    // them, a good part of a sort's time. A big table is therefore placed on
    // large-page boundaries and asks for large pages, which the system grants
    // a whole aligned 2 MB at a time. The tail beyond the last boundary keeps
    // small pages, so the table never holds more memory than its size.
    static constexpr size_t kLargePage = size_t(2) << 20;
    static void* MapTable(size_t bytes) {
        const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
        if (bytes < kLargePage) {
            void* p = mmap(nullptr, bytes, prot, flags, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            return p;
        }
        // Mapped with a large page to spare, the unused ends handed back: only
        // the aligned span stays mapped, and Free unmaps exactly that.
        const size_t padded = bytes + kLargePage;
        void* p = mmap(nullptr, padded, prot, flags, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t base = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start = (base + kLargePage - 1) & ~(uintptr_t(kLargePage) - 1);
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t end = (start + bytes + page - 1) & ~(page - 1);
        if (start > base) munmap(p, start - base);
        if (base + padded > end) munmap(reinterpret_cast<void*>(end), base + padded - end);
#if defined(MADV_HUGEPAGE)
        // Only advice: refused, the table simply has small pages.
        madvise(reinterpret_cast<void*>(start), bytes & ~(kLargePage - 1), MADV_HUGEPAGE);
#endif
        return reinterpret_cast<void*>(start);
    }
#endif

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
