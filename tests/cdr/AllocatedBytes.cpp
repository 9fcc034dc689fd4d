#include "AllocatedBytes.h"

#include <cstdlib>
#include <new>

namespace {

// Plain counters: a thread's own, read only by it.
thread_local size_t t_allocated = 0;
thread_local int t_counting = 0;

void* Allocate(std::size_t size) {
    if (t_counting) t_allocated += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form that pairs with the plain delete is replaced, so that what one
// allocator made the other never frees (a temporary buffer of a stable sort is
// made by the form that does not throw).
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace cdrtest {

AllocatedBytes::AllocatedBytes() : start_(t_allocated) { ++t_counting; }
AllocatedBytes::~AllocatedBytes() { --t_counting; }
size_t AllocatedBytes::Bytes() const { return t_allocated - start_; }

}  // namespace cdrtest
