// Recognition of an input file's kind from the reader table
// (parsers/Readers.cpp): a probe of its first twelve bytes, then marker
// strings line by line (the first line that yields a code decides), then the
// rules on file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/FileStamp.h"
#include "parsers/LineStream.h"
#include "parsers/LoadContext.h"
#include "parsers/Readers.h"

namespace qv::app {

// The file-type codes live with the reader table.
using enum qv::FileKind;

// Code from the first twelve bytes (5, 10, 11), or 0. `n` may be less than 12:
// missing words never match.
int64_t ProbeBinaryKind(const unsigned char* bytes, size_t n);

// Codes that one line yields from the first and the second group of markers
// (0 where a group yields nothing). The line's code is group2 when non-zero,
// else group1.
struct LineKind {
    int64_t group1 = 0;
    int64_t group2 = 0;
    int64_t Code() const { return group2 ? group2 : group1; }
};
LineKind ScanLineKind(std::string_view line);
// The length of the shortest marker: a shorter line yields no code.
size_t ShortestMarker();

// True for names that begin with "c" and end with ".dat", any letter case.
bool IsCallingEnvironmentName(std::string_view fileName);

// The debug text of a code found: " Pre-parse: File is ..." (empty for codes without one).
std::string_view KindLogText(int64_t code);

// Capture formats the capture reader does not read, told by their first
// bytes: "pcapng", "nanosecond-resolution pcap", and (for text that turned out
// to be gzip-compressed) "pcap" too. Empty for anything else.
std::string_view CaptureFormatName(const unsigned char* bytes, size_t n);

// "ZIP archive" for the first bytes of one (a local file header, an empty
// archive's end record, a spanned archive's marker), which is not read.
// Empty for anything else.
std::string_view ArchiveFormatName(const unsigned char* bytes, size_t n);

// True when `bytes`, the whole of a file, are zstd frames that hold no text:
// every block of each frame is a stored or repeated block of no bytes (what
// zstd writes for an empty input), skippable frames aside. False for
// anything else, a frame with a compressed block included: those are not
// looked into.
bool ZstdHoldsNoText(const unsigned char* bytes, size_t n);

// Why a path that is no regular file (`mode` from stat) is not read, for the user.
std::string NotRegularText(unsigned mode);

// How a whole file is read: up to `listedBytes`, the size it had when listed
// (LineStream::kSizeWhenOpened: its size when opened), and checked at its end
// against `listed`, which file it was then and how it began (not taken: as
// it was when opened). A gzip-compressed file whose text turns out longer
// than `longestText` is given up at that point.
struct WholeRead {
    uint64_t listedBytes = LineStream::kSizeWhenOpened;
    FileStamp listed;
    uint64_t longestText = UINT64_MAX;
};

// Reads a whole regular file, plain or gzip-compressed, into `out`. Returns 0
// when complete, -1 when it could not be opened (`error` says why), 1 when it
// could be read only in part, or changed while it was read: `out` then holds
// every byte read (inflated) and `error` says, for the user, what is damaged
// and from where, or what changed. 2 when a compressed file's text is longer
// than `how.longestText` (`out` is then empty). Anything but a regular file is
// refused without being opened. `onOpened` runs once the file is open. A file
// found shorter than its listed size is read in part.
int ReadWholeFile(const FileRef& file, std::string& out, std::string& error,
                  const std::function<void()>& onOpened = {}, const WholeRead& how = {});
// The same into a buffer that is not zero-filled before the read fills it.
int ReadWholeFile(const FileRef& file, TextBuffer& out, std::string& error,
                  const std::function<void()>& onOpened = {}, const WholeRead& how = {});

// The size of a gzip-compressed file's text as its last member's trailer
// gives it (of `listedBytes`, open on `fd`): modulo 4 GiB, and of that member
// alone, so a hint and no more (never more than deflate can make of the
// file). 0 when it has no trailer to read.
uint64_t GzipTextBytesHint(int fd, uint64_t listedBytes);

// Recognises the file's kind (sets fileType) and, for text kinds, returns its
// lines rewound; null for the binary kinds 5, 10, 11 and for -1. Rows and
// user texts go to the context. A file of at least the streaming size (a
// compressed one: whose text is, by its trailer's word or as it inflates)
// whose first lines name a kind that is read forward is not read whole: the
// lines returned are then empty and marked `unread`.
std::shared_ptr<arrayIterator> DetermineFileType(LoadContext& ctx, const FileRef& file, int64_t& fileType);

// Files read forward: from what size, and through blocks of what size.
struct StreamingSizes {
    uint64_t fromBytes = uint64_t(16) << 20;
    // Small enough that a block read in is still in the core's own cache
    // when the parser reaches it (a bigger one is pushed out by its own end
    // first); a longer line gets a block of its own size.
    size_t blockBytes = size_t(128) << 10;
    // Lines a reader that takes them one by one may still look back at.
    int64_t keepLines = 4096;
    // False: blocks let go are freed, not used again (tests: a line read
    // after it was let go then shows under the address checker).
    bool reuseBlocks = true;
    // A file read forward whose kind can be read in ranges (and that is not
    // compressed) is cut into ranges of about this many bytes, read apart by
    // the load's workers; 0: never. Tests cut small files into many.
    uint64_t rangeBytes = uint64_t(8) << 20;
    size_t maxRanges = 4096;
    // A plain file of at most this size is read whole at the opening that
    // tells its kind, and that text is what its reader reads (0: never).
    uint64_t wholeAtOpenBytes = uint64_t(64) << 10;
    // A compressed file of at most wholeAtOpenBytes is inflated at that
    // opening too, when its text is at most this long: its text is then
    // inflated once. A longer one (or one of big text) is told its kind from
    // its first lines, as a plain file of that size is, without its text
    // held whole for that.
    uint64_t wholeAtOpenTextBytes = uint64_t(1) << 20;
    // A file whose size says nothing of what it holds (a /proc file's reads
    // 0) may hold text all the same: it is read whole at that opening, to its
    // end but no further than this (app/UnsizedReads.h)...
    uint64_t unsizedBytes = uint64_t(64) << 20;
    // ...and no further than these first bytes unless they show a kind that
    // is read...
    uint64_t unsizedLookBytes = uint64_t(64) << 10;
    // ...and past this many only while no other such file is read on.
    uint64_t unsizedAtOnceBytes = uint64_t(1) << 20;
};
StreamingSizes Streaming();
// Tests read small files forward through tiny blocks, benches big ones whole.
void SetStreaming(const StreamingSizes& sizes);

// Up to `n` bytes from the start of a gzip-compressed file's content (fewer
// when the content is shorter or damaged early).
std::string PeekInflated(const FileRef& file, size_t n);

}  // namespace qv::app
