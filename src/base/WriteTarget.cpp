#include "base/WriteTarget.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/WriteRefusal.h"

namespace qv {

namespace {

constexpr int kMostLooks = 40;  // as many links as the system follows in one path

// The walk so far: the folder reached and the names still to take from it.
struct Walk {
    Descriptor at;
    std::deque<std::string> names;
    // The path ends in a slash, "." or "..": it names a folder, not a file.
    bool namesAFolder = false;
    int looks = 0;  // links followed, and names looked at again after a change
    const IdView* ids = nullptr;
};

enum class Step {
    kNext,    // go on with the names left
    kAgain,   // the name changed while it was looked at: look at it again
    kFound,   // the name ends the walk here
    kFailed,  // errno tells why
};

Descriptor OpenFolder(int at, const char* name, bool followLink) {
    return Descriptor(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
}

// Puts the names of `text` (the path given, or a link's text) before those
// still to walk; one that begins at the root has the walk start there.
bool TakeNames(Walk& walk, const std::string& text) {
    if (text.empty()) {
        errno = ENOENT;
        return false;
    }
    std::deque<std::string> names;
    std::string lastPart;
    for (const std::filesystem::path& part : std::filesystem::path(text)) {
        lastPart = part.string();
        if (!lastPart.empty() && lastPart != "/" && lastPart != ".") names.push_back(lastPart);
    }
    // A link at the end of a path that names a folder ("link/") leads to a
    // folder whatever its text.
    if (walk.names.empty())
        walk.namesAFolder =
            walk.namesAFolder || text.back() == '/' || lastPart == "." || lastPart == ".." || names.empty();
    if (text.front() == '/' || !walk.at.IsOpen()) {
        walk.at = OpenFolder(AT_FDCWD, text.front() == '/' ? "/" : ".", true);
        if (!walk.at.IsOpen()) return false;
    }
    walk.names.insert(walk.names.begin(), names.begin(), names.end());
    return true;
}

bool OnProc(int folder) {
    struct statfs fs {};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// In a folder that group or others may write into, a link owned by none of
// root, this process's user and the folder's owner was made by someone who
// may write there, to aim whoever writes through it at a file of their
// choosing.
bool MayFollow(const struct stat& link, int folder, const IdView& ids) {
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return false;
    const bool shared = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !shared || ids.SameUser(link.st_uid, 0) || ids.SameUser(link.st_uid, ::geteuid()) ||
           ids.SameUser(link.st_uid, dir.st_uid);
}

// Follows the link `name` by its text: renaming over the link itself would
// cut it from its target and leave that stale. A link that names no file yet
// leads to the file it names, which the write then makes, as a plain write
// through the link would. The link is opened itself, and its owner and text
// read from that descriptor: whatever the name holds meanwhile, they are one
// link's.
Step FollowLink(Walk& walk, const std::string& name, bool atTheEnd) {
    const Descriptor link(::openat(walk.at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!link.IsOpen()) return errno == ENOENT ? Step::kAgain : Step::kFailed;
    if (::fstat(link.Get(), &st) != 0) return Step::kFailed;
    if (!S_ISLNK(st.st_mode)) return Step::kAgain;
    if (!MayFollow(st, walk.at.Get(), *walk.ids)) {
        RefuseWrite(EACCES, atTheEnd ? "it is a link another user made in a folder others may write into, "
                                       "and such a link is not followed"
                                     : "its path goes through a link another user made in a folder others may "
                                       "write into, and such a link is not followed");
        return Step::kFailed;
    }
    if (++walk.looks > kMostLooks) {
        errno = ELOOP;
        return Step::kFailed;
    }
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(link.Get(), "", text, sizeof text);
    if (n < 0) return Step::kFailed;
    if (size_t(n) == sizeof text) {
        errno = ENAMETOOLONG;
        return Step::kFailed;
    }
    return TakeNames(walk, std::string(text, size_t(n))) ? Step::kNext : Step::kFailed;
}

// A folder on the way, or a link to one.
Step OnTheWay(Walk& walk, const std::string& name) {
    Descriptor next = OpenFolder(walk.at.Get(), name.c_str(), name == "..");
    if (next.IsOpen()) {
        walk.at = std::move(next);
        return Step::kNext;
    }
    if (errno != ENOTDIR && errno != ELOOP) return Step::kFailed;
    struct stat st {};
    if (::fstatat(walk.at.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Step::kAgain : Step::kFailed;
    // The system's own links of its process folder (/proc/self,
    // /proc/self/cwd) lead where their process is, which their text may not
    // tell: the system follows them.
    if (S_ISLNK(st.st_mode) && OnProc(walk.at.Get())) {
        walk.at = OpenFolder(walk.at.Get(), name.c_str(), true);
        return walk.at.IsOpen() ? Step::kNext : Step::kFailed;
    }
    if (S_ISLNK(st.st_mode)) return FollowLink(walk, name, false);
    if (S_ISDIR(st.st_mode)) return Step::kAgain;
    errno = ENOTDIR;
    return Step::kFailed;
}

// Whether `name` in `folder` still shows the file `seen` there.
bool StillSeen(int folder, const std::string& name, const struct stat& seen, int lookFlags) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, lookFlags) == 0 && now.st_dev == seen.st_dev &&
           now.st_ino == seen.st_ino && (now.st_mode & S_IFMT) == (seen.st_mode & S_IFMT);
}

// Takes the descriptor opened without waiting for a reader back to waiting
// writes, as for any writer: once open, the writes wait for a slow reader. A
// regular file reached through another process's descriptor link is written
// at its end: what that process wrote there stays.
bool WriteAsUsual(int fd, const struct stat& st) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    flags &= ~O_NONBLOCK;
    if (S_ISREG(st.st_mode)) flags |= O_APPEND;
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Opens `name` to be written into as it is, checked to be the file `seen`
// there. `followLink` only for a link of the process folder.
Step OpenInPlace(const Walk& walk, const std::string& name, const struct stat& seen, bool followLink,
                 WriteTarget& out) {
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int lookFlags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    Descriptor fd(::openat(walk.at.Get(), name.c_str(), flags));
    if (!fd.IsOpen()) {
        const int error = errno;
        if (!StillSeen(walk.at.Get(), name, seen, lookFlags)) return Step::kAgain;
        if (error == ENXIO && S_ISFIFO(seen.st_mode)) RefuseWrite(ENXIO, "nothing is reading from it");
        errno = error;
        return Step::kFailed;
    }
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) return Step::kFailed;
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) return Step::kAgain;
    if (!WriteAsUsual(fd.Get(), opened)) return Step::kFailed;
    out.inPlace = std::move(fd);
    return Step::kFound;
}

// The descriptor of this process that a link of its process folder names
// (/proc/self/fd/1, /proc/thread-self/fd/1), or -1.
int OwnDescriptor(int folder, const std::string& name) {
    char real[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t n = ::readlink(link.c_str(), real, sizeof real - 1);
    if (n <= 0) return -1;
    const std::string at(real, size_t(n));
    const std::string own = "/proc/" + std::to_string(::getpid());
    const bool ours = at == own + "/fd" || (at.starts_with(own + "/task/") && at.ends_with("/fd"));
    if (!ours || name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(name);
}

// A copy of a descriptor of ours, sharing its place in the file: opened anew,
// a redirected output would be written from its start, over what the
// program printed, and what it prints later would land over the text. What
// the program's streams still hold goes out first, in the order it was
// printed.
Step ShareOwnDescriptor(int own, WriteTarget& out) {
    const int flags = ::fcntl(own, F_GETFL);
    if (flags < 0) return Step::kFailed;
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return Step::kFailed;
    }
    std::fflush(nullptr);
    out.inPlace = Descriptor(::fcntl(own, F_DUPFD_CLOEXEC, 0));
    return out.inPlace.IsOpen() ? Step::kFound : Step::kFailed;
}

const char* KindName(mode_t mode) {
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    return "device";
}

// The file's own name, the last of the walk.
Step AtTheEnd(Walk& walk, const std::string& name, WriteTarget& out) {
    const int folder = walk.at.Get();
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Step::kFound : Step::kFailed;  // a new file: a missing folder fails before
    if (S_ISREG(st.st_mode)) {
        const ReplacedFile::Outcome held = out.replaced.Open(folder, name);
        return held == ReplacedFile::kHeld ? Step::kFound : held == ReplacedFile::kLookAgain ? Step::kAgain
                                                                                              : Step::kFailed;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!OnProc(folder)) return FollowLink(walk, name, true);
        const int own = OwnDescriptor(folder, name);
        if (own >= 0) return ShareOwnDescriptor(own, out);
        struct stat target {};
        if (::fstatat(folder, name.c_str(), &target, 0) != 0) return Step::kFailed;
        return OpenInPlace(walk, name, target, true, out);
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return Step::kFailed;
    }
    if (AnotherUsersName(st, folder, *walk.ids)) {
        RefuseWrite(EACCES, std::string("it is another user's ") + KindName(st.st_mode) +
                                " in a folder others may write into, and such a file is not written to");
        return Step::kFailed;
    }
    return OpenInPlace(walk, name, st, false, out);
}

// The folder of the file, opened at once where no link is on the way to it:
// the system then walks the way as this walk would, in one call. Otherwise
// (or where the system has no such call) the walk goes name by name.
bool OpenFolderOfLinklessWay(const std::filesystem::path& given, Walk& walk) {
    const std::string name = given.filename().string();
    if (!given.has_parent_path() || name.empty() || name == "." || name == "..") return false;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, given.parent_path().c_str(), &how, sizeof how);
    if (fd < 0) return false;
    walk.at = Descriptor(int(fd));
    walk.names.push_back(name);
    return true;
}

}  // namespace

bool FindWriteTarget(const std::filesystem::path& given, const IdView& ids, WriteTarget& out) {
    Walk walk;
    walk.ids = &ids;
    if (!OpenFolderOfLinklessWay(given, walk) && !TakeNames(walk, given.string())) return false;
    while (!walk.names.empty()) {
        std::string name = std::move(walk.names.front());
        walk.names.pop_front();
        const bool last = walk.names.empty() && !walk.namesAFolder;
        switch (last ? AtTheEnd(walk, name, out) : OnTheWay(walk, name)) {
            case Step::kNext:
                break;
            case Step::kFound:
                out.folder = std::move(walk.at);
                out.name = std::move(name);
                return true;
            case Step::kAgain:
                if (++walk.looks > kMostLooks) {
                    errno = ELOOP;
                    return false;
                }
                walk.names.push_front(std::move(name));
                break;
            case Step::kFailed:
                return false;
        }
    }
    errno = EISDIR;  // the path names a folder
    return false;
}

}  // namespace qv
