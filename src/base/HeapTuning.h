// The C library's heap, set up for loads of many small objects.
//
// A load makes millions of messages and records. Where the first touch of a
// fresh 4 KB page is expensive (tens of microseconds on some virtual
// machines), large pages and a large growth step let the same load touch a
// few hundred fresh pages instead of tens of thousands. Where it is cheap
// (about a microsecond), they buy nothing and cost memory: freed memory stays
// inside large pages the heap keeps, 40 MB more at the end of a 500 MB load
// and 30 MB more on a 10 MB one. So they are for those who ask
// (QV_HEAP_TUNING=on). The library reads these settings only when a program
// starts, so the program then starts itself once more with them.
#pragma once

#include <optional>
#include <string>

namespace qv {

// The heap settings added to what GLIBC_TUNABLES already holds (`current`,
// null when unset); nullopt when they are there already. Settings the user
// gave win over ours.
std::optional<std::string> TunedHeapSettings(const char* current);

// Called first thing in main: with QV_HEAP_TUNING=on, restarts the program
// with the heap settings unless they are in place, or this is not the GNU C
// library, or the restart is not possible (then the program simply goes on).
// In the restarted program it puts GLIBC_TUNABLES back as the user had it
// (unset, or the user's own value) and removes its own variables, so that no
// child process inherits settings meant for this program alone. Either way
// it first keeps large allocations mapped (KeepLargeAllocationsMapped).
void PreferLargePageHeap(char** argv);

// True in a program that runs with the heap settings above.
bool HeapInLargePages();

// Keeps the size from which the C library gives an allocation a mapping of
// its own fixed at 2 MiB, unless the user set it. Left to itself, the
// library raises that size to each large block freed (up to 32 MB), and with
// it the free memory a heap keeps before handing any back (twice that). A
// load frees many such blocks (the containers of a capture's parts, lists
// grown and replaced), so every heap then keeps megabytes of freed pages:
// 9 MB more at the end of a 300 MB capture's load, for no time saved. Not
// lower: the read blocks of up to a megabyte that a text trace's reader
// takes and frees one after another are reused from the heap, where mapped
// apart each would cost its pages anew (a 200 MB trace loaded a tenth slower
// with 1 MiB, two thirds slower with 128 KiB). Call before any thread starts.
void KeepLargeAllocationsMapped();

// Asks for the pages of freed heap memory to be handed back to the system,
// on a thread of its own; returns at once. Calls made while a hand-back runs
// make one more after it, not one each.
//
// Memory freed in the arena of a thread that made it stays with that arena:
// the C library reuses it only for that arena's next allocations and gives
// back by itself at most the free end of the arena (with the large growth
// step, not even that). A capture
// read in parallel leaves tens of megabytes so in the arenas of its reading
// threads (the containers of every part, once merged into the file's), while
// the merge and the passes go on allocating elsewhere, in fresh pages. Called
// where such memory has just been freed, this keeps it out of the peak.
void ReturnFreedHeapPages();

// Waits until every hand-back asked for before the call has run.
void WaitForHeapPagesReturned();

// Hands the pages of freed heap memory back to the system before it returns.
//
// Freed memory lies in pieces among the chunks that live on, inside the
// heap's large pages: handing a piece back splits its large page, and on
// virtual machines the first touch of each 4 KB page of a split large page
// then costs as much as a fresh page. Worth it only where the memory handed
// back is large and little of what lives beside it is read again soon (the
// parts of a capture merged away); not between passes that read every
// message. Costs one walk over the heap's free chunks; not for a hot loop.
void ReturnFreedHeapPagesNow();

}  // namespace qv
