// What a load saw of a file when it first looked at it: which file it was
// and how it began. A reader that has read the file checks it against this
// at its end, so that a file emptied and written again meanwhile (a log
// rotated by copying it away and truncating it) is not taken for the file
// that was listed: its bytes read may mix the old text and the new.
//
// Writing on at a file's end (a log being written) keeps its first bytes, so
// it passes; the new text is not read anyway, as a file is read up to the
// size it had when listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

struct FileStamp {
    bool taken = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string head;  // its first bytes, kStampHeadBytes at most
};

// Its first bytes that a stamp covers at most: one page, read in a single
// call, and enough to hold the time of the first entries of any trace.
inline constexpr size_t kStampHeadBytes = 4096;

// The stamp of the file open on `fd`, whose first `head` bytes (at most
// kStampHeadBytes of its start, fewer for a shorter file) the caller read
// already; not taken when the file cannot be looked at.
FileStamp StampOf(int fd, const unsigned char* head, size_t n);
// The same, reading the first bytes itself (without moving the file's offset).
FileStamp StampOf(int fd, uint64_t fileBytes);
// The stamp of the file whose device and inode the caller has looked at
// already, and whose first `n` bytes it read.
FileStamp StampOf(uint64_t device, uint64_t inode, const unsigned char* head, size_t n);

// False when the file open on `fd` is no longer the one stamped: another file
// (the path names a new one), or one that does not begin as it did. A file
// now shorter than the bytes stamped is compared as far as it goes: one cut
// short is not one written again (its readers say it got shorter). True when
// the stamp was not taken, or the file cannot be looked at now.
bool StillAsStamped(int fd, const FileStamp& stamp);

// For the user: the file changed while it was read.
std::string ChangedWhileReadText();

}  // namespace qv
