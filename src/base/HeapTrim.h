// Gives the pages of freed heap memory back to the system.
//
// A load's passes each make large tables for a moment and free them again.
// The allocator keeps what they freed, in pieces among the chunks that live
// on, where the next pass's tables (grown differently) rarely fit: each pass
// then touched fresh pages, and the process's peak memory was the sum of the
// passes' tables rather than the largest of them. Called between passes, the
// freed pages go back and the next pass's first touch takes them again.
//
// Costs one walk over the heap's free chunks; not for a hot loop.
#pragma once

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

inline void ReturnFreedHeapPages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace qv
