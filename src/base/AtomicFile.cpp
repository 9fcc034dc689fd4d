#include "base/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "base/BrokenPipe.h"
#include "base/FinalAccess.h"

namespace qv {

namespace {

// Gathers the pieces into large writes to one descriptor and keeps the first
// error; nothing is written after it.
class ChunkWriter {
public:
    explicit ChunkWriter(int fd) : fd_(fd) { pending_.reserve(kChunk); }
    void Fail() {
        if (error_ == 0) error_ = errno;
    }
    void Put(std::string_view piece) {
        if (error_ != 0) return;
        if (pending_.size() + piece.size() > kChunk) {
            WriteAll(pending_);
            pending_.clear();
        }
        if (piece.size() >= kChunk)
            WriteAll(piece);
        else
            pending_.append(piece);
    }
    void Flush() {
        WriteAll(pending_);
        pending_.clear();
    }
    int Error() const { return error_; }

private:
    static constexpr size_t kChunk = 1 << 20;
    void WriteAll(std::string_view text) {
        size_t done = 0;
        while (error_ == 0 && done < text.size()) {
            ssize_t w = ::write(fd_, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && errno == EAGAIN && WaitUntilWritable()) continue;
            if (w < 0) Fail();
            else done += size_t(w);
        }
    }
    // A descriptor of ours left non-blocking by its opener (our output, a
    // pipe) takes the rest once the reader has made room.
    bool WaitUntilWritable() const {
        pollfd p{fd_, POLLOUT, 0};
        return ::poll(&p, 1, -1) > 0 || errno == EINTR;
    }
    int fd_;
    int error_ = 0;
    std::string pending_;
};

// Where a write of the path the user named lands.
struct Destination {
    std::filesystem::path path;
    // Written into as it is, never renamed over: a device, a pipe, a socket,
    // or a link the system keeps for an open descriptor (/dev/stdout).
    bool inPlace = false;
    // A descriptor of this process the path names (/dev/stdout): written
    // through itself, so that the text lands where its next write would.
    int ownDescriptor = -1;
    // The regular file that is to be replaced, held from the moment it was
    // found; none for a file yet to be made.
    ReplacedFile replaced;
};

// The descriptor of this process that a link of the process folder names
// (/proc/self/fd/1, /proc/thread-self/fd/1), or -1.
int OwnDescriptor(const std::filesystem::path& folder, const std::filesystem::path& name) {
    std::error_code ec;
    const std::string real = std::filesystem::canonical(folder, ec).string();
    if (ec) return -1;
    const std::string own = "/proc/" + std::to_string(::getpid());
    const bool ours = real == own + "/fd" || (real.rfind(own + "/task/", 0) == 0 && real.ends_with("/fd"));
    const std::string digits = name.string();
    if (!ours || digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

constexpr int kMostLinks = 40;  // as many as the system follows in one path

// The system follows a link in a folder anyone may write to and only owners
// may delete from (/tmp) only when the link is the follower's or the
// folder's owner's: otherwise anyone could aim a name there at a file of
// ours. A link followed by its text here keeps to the same rule.
bool MayFollow(const struct stat& link, const std::filesystem::path& folder) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return false;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Follows the links the path ends in, chains and relative ones too, to the
// file that is to change: renaming over the link itself would cut it from
// its target and leave that stale. A link that names no file yet leads to
// the file it names, which the write then makes, as a plain write through
// the link would: the user named the link to have its target written. A link
// of the system's process folder (/proc/self/fd/1, reached from /dev/stdout)
// stands for an open descriptor; its text may name no file (a pipe) or an old
// name of one, so it is opened, not followed. A regular file found is held
// open, the one file the write replaces. False with errno set on a loop or a
// refused link.
bool FindDestination(const std::filesystem::path& given, Destination& out) {
    std::filesystem::path at = given;
    for (int followed = 0;; ++followed) {
        struct stat here {};
        if (::lstat(at.c_str(), &here) != 0) {
            if (errno != ENOENT) return false;
            out.path = at;  // made by the write; a missing folder fails there
            return true;
        }
        if (S_ISREG(here.st_mode)) {
            const ReplacedFile::Outcome held = out.replaced.Open(at);
            if (held == ReplacedFile::kFailed) return false;
            if (held == ReplacedFile::kHeld) {
                out.path = at;
                return true;
            }
            // The name went to another kind of file since it was looked at:
            // it is looked at again, as a link is followed, as many times.
            if (followed == kMostLinks) {
                errno = ELOOP;
                return false;
            }
            continue;
        }
        if (!S_ISLNK(here.st_mode)) {
            out.path = at;
            out.inPlace = !S_ISDIR(here.st_mode);
            return true;
        }
        const std::filesystem::path folder = at.has_parent_path() ? at.parent_path() : ".";
        struct statfs fs {};
        if (::statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
            out.path = at;
            out.inPlace = true;
            out.ownDescriptor = OwnDescriptor(folder, at.filename());
            return true;
        }
        if (followed == kMostLinks) {
            errno = ELOOP;
            return false;
        }
        if (!MayFollow(here, folder)) {
            errno = EACCES;
            return false;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
        if (n < 0) return false;
        if (n == 0 || size_t(n) == sizeof target) {
            errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        const std::filesystem::path next(std::string(target, size_t(n)));
        at = next.is_absolute() ? next : folder / next;
    }
}

// Opens a file that is written into as it is. A FIFO is opened without
// waiting for a reader: with none the open fails at once (ENXIO) where it
// would otherwise wait for ever, freezing the window that asked. Once open,
// the writes wait for a slow reader as usual. A regular file reached through
// another process's descriptor link is written at its end: what that process
// wrote there stays.
int OpenInPlace(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && ::fstat(fd, &st) == 0;
    if (ok) {
        flags &= ~O_NONBLOCK;
        if (S_ISREG(st.st_mode)) flags |= O_APPEND;
        ok = ::fcntl(fd, F_SETFL, flags) == 0;
    }
    if (ok) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// A copy of a descriptor of ours, sharing its place in the file: opened anew,
// a redirected output would be written from its start, over what the
// program printed, and what it prints later would land over the text. What
// the program's streams still hold goes out first, in the order it was
// printed.
int ShareOwnDescriptor(int own) {
    const int flags = ::fcntl(own, F_GETFL);
    if (flags < 0) return -1;
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    std::fflush(nullptr);
    return ::fcntl(own, F_DUPFD_CLOEXEC, 0);
}

// A device, a pipe or a socket named as the target (an export to /dev/null,
// to a FIFO a script reads) is written into as it is: renamed over, it would
// be replaced by a regular file, which for a device breaks every other
// program that writes to it. A reader that leaves early fails the write
// (EPIPE) and ends nothing else.
bool WriteInPlace(const Destination& target, const std::function<void(const TextSink&)>& produce) {
    const BrokenPipeHeldBack heldBack;
    const int fd = target.ownDescriptor >= 0 ? ShareOwnDescriptor(target.ownDescriptor) : OpenInPlace(target.path);
    if (fd < 0) return false;
    ChunkWriter writer(fd);
    try {
        produce([&writer](std::string_view piece) { writer.Put(piece); });
    } catch (...) {
        ::close(fd);
        throw;
    }
    writer.Flush();
    if (::close(fd) != 0) writer.Fail();
    if (writer.Error() != 0) {
        errno = writer.Error();
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileWholeOrNothing(const std::filesystem::path& given, const std::function<void(const TextSink&)>& produce,
                             FileAccess access) {
    Destination target;
    if (!FindDestination(given, target)) return false;
    if (target.inPlace) return WriteInPlace(target, produce);
    const std::filesystem::path& path = target.path;
    std::string tmpl = path.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    // As made, the temporary is what a new file of the writer's is there:
    // its owner and group are the ones a new file gets.
    struct stat made {};
    ChunkWriter writer(fd);
    if (::fstat(fd, &made) != 0) writer.Fail();
    try {
        produce([&writer](std::string_view piece) { writer.Put(piece); });
    } catch (...) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        throw;
    }
    writer.Flush();
    // mkstemp makes the temporary owner-only, which is what it must be while
    // it is written (a default access list of its folder is held shut by that
    // mode too); only a finished file gets a wider access or another owner.
    // A file written over lends the export its access only while its name
    // still leads to it: one swapped for another file meanwhile is not the
    // file the user asked to replace, and the export is then a new file.
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    const ReplacedFile* replaced = target.replaced.Held() ? &target.replaced : nullptr;
    if (writer.Error() == 0 && !GiveFinalAccess(fd, path, made, replaced, ownerOnly)) writer.Fail();
    if (writer.Error() == 0 && ::fsync(fd) != 0) writer.Fail();
    // Looked at as late as the descriptor allows: after the flush to disk,
    // which may take long, and before the close and the rename. In what is
    // left of the time, a name swapped then is replaced by a file with the
    // access of the one the user named, read from that file alone, never with
    // any of the swapped file's. rename(2) cannot be told which file it may
    // replace; an exchange of the two names would show the file it displaced,
    // but under a name that whoever swapped the first could swap again. Where
    // a stranger's file is told apart, in a sticky folder, nobody but its
    // owner may swap a name of the writer's or of the folder owner's at all.
    if (writer.Error() == 0 && replaced && !replaced->StillAt(path)) {
        if (!GiveFinalAccess(fd, path, made, nullptr, ownerOnly) || ::fsync(fd) != 0) writer.Fail();
    }
    if (::close(fd) != 0) writer.Fail();
    // Let go of before the rename, which then frees the file at once where
    // it was its last name.
    target.replaced.Release();
    if (writer.Error() == 0 && std::rename(tmpl.c_str(), path.c_str()) != 0) writer.Fail();
    if (writer.Error() != 0) {
        ::unlink(tmpl.c_str());
        errno = writer.Error();
        return false;
    }
    return true;
}

bool WriteFileWholeOrNothing(const std::filesystem::path& path, std::string_view text, FileAccess access) {
    return WriteFileWholeOrNothing(path, [text](const TextSink& sink) { sink(text); }, access);
}

}  // namespace qv

namespace qv {

std::string WriteFailureReason(const std::filesystem::path& path, int error) {
    // The system's words for these two name no pipe ("No such device or
    // address", "Broken pipe"); what the user needs to know is who did not read.
    struct stat st {};
    if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return "nothing is reading from it";
    if (error == EPIPE) return "the program reading from it stopped before the end";
    return std::strerror(error);
}

}  // namespace qv
