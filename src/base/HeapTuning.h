// The C library's heap, set up for loads of many small objects.
//
// A load makes millions of messages and records, and on our machines the
// first touch of each fresh 4 KB page costs tens of microseconds. The C
// library grows its heap a page at a time unless told otherwise; with large
// pages and a large growth step the same load touches a few hundred fresh
// pages instead of tens of thousands (and takes about half the processor
// time). The library reads these settings only when a program starts, so the
// program starts itself once more with them.
#pragma once

#include <optional>
#include <string>

namespace qv {

// The heap settings added to what GLIBC_TUNABLES already holds (`current`,
// null when unset); nullopt when they are there already. Settings the user
// gave win over ours.
std::optional<std::string> TunedHeapSettings(const char* current);

// Called first thing in main: restarts the program with the heap settings
// unless they are in place, or QV_HEAP_TUNING=off, or this is not the GNU C
// library, or the restart is not possible (then the program simply goes on).
void PreferLargePageHeap(char** argv);

}  // namespace qv
