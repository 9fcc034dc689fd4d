#include "base/HeldFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

ReplacedFile::Outcome ReplacedFile::Open(int folder, const std::string& name) {
    // Opened to be read, the descriptor takes the attribute calls; a FIFO
    // put in the name's place does not hold the open up, nor does a terminal
    // become ours. A file the process may not read is opened only to be
    // looked at, which its folder's search right allows.
    Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen() && errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
        fd = Descriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) return errno == ENOENT || errno == ELOOP ? kLookAgain : kFailed;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return kFailed;
    if (!S_ISREG(st.st_mode)) return kLookAgain;
    fd_ = std::move(fd);
    writer_.Reset();
    stat_ = st;
    return kHeld;
}

ReplacedFile::Outcome ReplacedFile::OpenForWriting(int folder, const std::string& name) {
    const std::string own = "/proc/self/fd/" + std::to_string(fd_.Get());
    Descriptor fd(::open(own.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.IsOpen() && ::fstat(fd.Get(), &st) == 0 && SameFile(st, stat_)) {
        writer_ = std::move(fd);
        return kHeld;
    }
    // Without the process folder (a sandbox, a chroot): by its name, not
    // following a link, not waiting for a FIFO's reader, then checked to be
    // the file held. Nothing is written before that.
    fd = Descriptor(::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        const int error = errno;
        if (!StillAt(folder, name)) return kLookAgain;
        errno = error;
        return kFailed;
    }
    if (::fstat(fd.Get(), &st) != 0) return kFailed;
    if (!SameFile(st, stat_)) return kLookAgain;
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return kFailed;
    writer_ = std::move(fd);
    return kHeld;
}

bool ReplacedFile::StillAt(int folder, const std::string& name) const {
    struct stat now {};
    return fd_.IsOpen() && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, stat_);
}

bool AnotherUsersName(const struct stat& file, int folder, const IdView& ids) {
    if (ids.SameUser(file.st_uid, ::geteuid())) return false;
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return true;
    // Others' write shows in the group bits too where an access list names
    // them (its mask).
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & (S_IWGRP | S_IWOTH));
    return shared && !ids.SameUser(file.st_uid, dir.st_uid);
}

}  // namespace qv
