/*
 * Records a file as its device, inode and first bytes, and later repeats the same look through an
 * open descriptor to compare. The three StampOf forms end in the one that fills the struct.
 * Failing to look is never reported as a change: it gives a stamp not taken, or a check that
 * passes.
 */
#include "parsers/FileStamp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {
namespace {

// Up to `n` bytes from the file's start, without moving its offset; the count
// read, -1 on an error.
ssize_t ReadHead(int fd, unsigned char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        // A read may return less than asked, so this goes on until `n` bytes or the file's end;
        // the count can then be below `n`.
        const ssize_t r = ::pread(fd, p + got, n - got, off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

}  // namespace

FileStamp StampOf(int fd, const unsigned char* head, size_t n) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return StampOf(uint64_t(st.st_dev), uint64_t(st.st_ino), head, n);
}

FileStamp StampOf(uint64_t device, uint64_t inode, const unsigned char* head, size_t n) {
    FileStamp s;
    s.taken = true;
    s.device = device;
    s.inode = inode;
    // The cap also keeps the head within the fixed buffer StillAsStamped reads into.
    s.head.assign(reinterpret_cast<const char*>(head), std::min(n, kStampHeadBytes));
    return s;
}

FileStamp StampOf(int fd, uint64_t fileBytes) {
    unsigned char head[kStampHeadBytes];
    const ssize_t n = ReadHead(fd, head, size_t(std::min<uint64_t>(fileBytes, kStampHeadBytes)));
    if (n < 0) return {};
    return StampOf(fd, head, size_t(n));
}

bool StillAsStamped(int fd, const FileStamp& stamp) {
    if (!stamp.taken || fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;
    if (uint64_t(st.st_dev) != stamp.device || uint64_t(st.st_ino) != stamp.inode) return false;
    unsigned char head[kStampHeadBytes];
    // With 4096 bytes stamped and 100 left in the file, 100 are compared; an emptied file compares
    // none and passes.
    const size_t want = size_t(std::min<uint64_t>(stamp.head.size(), uint64_t(st.st_size)));
    const ssize_t n = ReadHead(fd, head, want);
    if (n < 0) return true;
    // Compares `n`, not `want`: the file may shrink after fstat, leaving the rest of `head` unset.
    return std::memcmp(head, stamp.head.data(), size_t(n)) == 0;
}

std::string ChangedWhileReadText() {
    return "it changed while it was read: it was written again from its start (as a log is when it is rotated by "
           "copying and emptying it), so what was read of it may mix its old text and its new. Open it again to "
           "read it as it is now";
}

}  // namespace qv
