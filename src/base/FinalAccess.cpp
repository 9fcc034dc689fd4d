#include "base/FinalAccess.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/FileAttributes.h"
#include "base/PosixAcl.h"

namespace qv {

namespace {

// The access a file written over keeps: its list where it has one, else the
// mode alone. `mode` is also what it falls back to when the list cannot be
// set, so it never gives more than the list would.
struct Access {
    std::optional<PosixAcl> acl;
    mode_t mode = 0600;
};

// The process's umask, read where the kernel shows it: umask() can only read
// it by setting it, and for that instant a file another thread creates (a
// load's, an update's download) would be made open to all.
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return mode_t(mask & 0777);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Root writing a user's file gives it back to that user; a user may give a
// file of theirs a group they are in. Anything else the system refuses, with
// EPERM, or EINVAL for an owner a user namespace does not map, or another
// word where the file system keeps no owners: the file is then the writer's,
// as any file it makes. True where the temporary carries `group` afterwards:
// also where it had it already, made in a folder that gives its files its
// group, though the system refused to give it again (a group a user
// namespace does not map, which a file of the folder shows as the same).
bool GiveOwner(int fd, uid_t owner, gid_t group) {
    if (::fchown(fd, owner, group) == 0 || ::fchown(fd, uid_t(-1), group) == 0) return true;
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_gid == group;
}

// A file written over keeps who may use it: an export the user made private
// must not become readable by all because it was exported once more, nor one
// shared with a group or through a list lose its readers. A group that could
// not be kept gets no more than others had: its members were others to the
// file.
Access KeptAccess(const ReplacedFile& replaced, bool groupKept) {
    Access access;
    const AclLookup& found = replaced.Acl();
    if (found.state == AclLookup::kFound) {
        PosixAcl acl = found.acl;
        if (!groupKept) acl.Limit(PosixAcl::kGroupObj, acl.Perm(PosixAcl::kOther));
        access.mode = acl.ModeBitsWithoutList();
        access.acl = std::move(acl);
        return access;
    }
    mode_t mode = replaced.Stat().st_mode & 0777;
    // Unreadable, its group bits may be a mask over named users: the group
    // gets nothing rather than what was theirs.
    if (found.state == AclLookup::kUnreadable) mode &= 0707;
    if (!groupKept) mode &= 0707 | ((mode & 07) << 3);
    access.mode = mode;
    return access;
}

// Sets the list, or failing that the list less the users and groups the
// system does not map here.
bool SetList(int fd, const PosixAcl& acl) {
    const std::string bytes = acl.Bytes();
    if (::fsetxattr(fd, kAccessAclAttribute, bytes.data(), bytes.size(), 0) == 0) return true;
    const PosixAcl carried = acl.WithoutUnmapped();
    if (carried == acl) return false;
    const std::string fewer = carried.Bytes();
    return ::fsetxattr(fd, kAccessAclAttribute, fewer.data(), fewer.size(), 0) == 0;
}

// The mode alone, where the file is to have no list. One the temporary took
// from its folder's default must go, or named users of that default would be
// let in by the group bits of the mode; one that stays is held shut by a
// mode without group bits (its mask).
bool GiveModeWithoutList(int fd, mode_t mode) {
    if (::fremovexattr(fd, kAccessAclAttribute) != 0 && !MeansNoAttribute(errno)) mode &= 0707;
    return ::fchmod(fd, mode) == 0;
}

// The list is set last and alone: setting it sets the mode bits it implies,
// where a mode set after it would rewrite its mask.
bool GiveKept(int fd, const Access& access) {
    if (access.acl && SetList(fd, *access.acl)) return true;
    return GiveModeWithoutList(fd, access.mode);
}

// What the shell's `>` gives a new file in `folder`: open(O_CREAT, 0666) takes
// the folder's default list, limited by 0666, and then ignores the umask.
// mkstemp's open took the same list, limited by 0600: where the temporary
// still holds that one, its bits are all there is to widen, and its entries
// stay as the kernel made them, those of users a user namespace does not map
// (which it refuses to set) too. A list the temporary holds is never taken
// away here: where the one wanted cannot be set, it is held shut instead.
bool GiveNew(int fd, int folder, bool groupKept) {
    const AclLookup found = ReadAcl(folder, kDefaultAclAttribute);
    if (found.state == AclLookup::kNone) {
        mode_t mode = 0666 & ~CurrentUmask();
        if (!groupKept) mode &= 0707 | ((mode & 07) << 3);
        return GiveModeWithoutList(fd, mode);
    }
    // A default list that cannot be read may keep others out: only the owner
    // is sure to be let in.
    if (found.state == AclLookup::kUnreadable) return ::fchmod(fd, 0666 & ~CurrentUmask() & 0700) == 0;
    PosixAcl wanted = found.acl.MadeWithMode(0666);
    const PosixAcl made = found.acl.MadeWithMode(0600);
    const AclLookup has = ReadAcl(fd, kAccessAclAttribute);
    // A default of the three base entries alone gives no list, only bits.
    const bool asMade = has.state == AclLookup::kFound ? has.acl == made
                                                       : has.state == AclLookup::kNone && !made.NeedsList();
    if (groupKept && asMade) return ::fchmod(fd, wanted.ModeBits()) == 0;
    if (!groupKept) wanted.Limit(PosixAcl::kGroupObj, wanted.Perm(PosixAcl::kOther));
    if (SetList(fd, wanted)) return true;
    const mode_t mode = wanted.ModeBitsWithoutList();
    return ::fchmod(fd, has.state == AclLookup::kNone ? mode : mode & 0707) == 0;
}

// The owner alone may read and write: a list the temporary took from its
// folder goes.
bool GiveOwnerOnly(int fd) { return GiveModeWithoutList(fd, 0600); }

// The temporary is the writer's again, as it was made, where it was given
// another's: true where it has the group it was made with.
bool TakeBack(int fd, const struct stat& made) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_uid == made.st_uid && now.st_gid == made.st_gid) return true;
    return GiveOwner(fd, made.st_uid, made.st_gid);
}

// Who the held file let in, as a list: its own, or its mode's. One that
// could not be read lets its group in no further than the others.
PosixAcl::Owned HeldAccess(const ReplacedFile& replaced) {
    const struct stat& st = replaced.Stat();
    const AclLookup& found = replaced.Acl();
    if (found.state == AclLookup::kFound) return {found.acl, st.st_uid, st.st_gid};
    const mode_t mode = found.state == AclLookup::kUnreadable ? st.st_mode & 0707 : st.st_mode & 0777;
    return {PosixAcl::FromMode(mode), st.st_uid, st.st_gid};
}

// Who a new file of the writer's there lets in, as `>` would make it.
PosixAcl::Owned NewAccess(int folder, const struct stat& made) {
    const AclLookup found = ReadAcl(folder, kDefaultAclAttribute);
    const mode_t mode = 0666 & ~CurrentUmask();
    if (found.state == AclLookup::kFound) return {found.acl.MadeWithMode(0666), made.st_uid, made.st_gid};
    return {PosixAcl::FromMode(found.state == AclLookup::kNone ? mode : mode & 0700), made.st_uid, made.st_gid};
}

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
    stat_ = st;
    acl_ = ReadAcl(fd_.Get(), kAccessAclAttribute);
    return kHeld;
}

bool ReplacedFile::MayWrite() const {
    if (::faccessat(fd_.Get(), "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A system older than the call on a descriptor alone: its link in the
    // process folder leads to the very file held.
    const std::string own = "/proc/self/fd/" + std::to_string(fd_.Get());
    return ::faccessat(AT_FDCWD, own.c_str(), W_OK, AT_EACCESS) == 0;
}

bool ReplacedFile::StillAt(int folder, const std::string& name) const {
    struct stat now {};
    return fd_.IsOpen() && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == stat_.st_dev && now.st_ino == stat_.st_ino;
}

bool AnotherUsersName(const struct stat& file, int folder) {
    if (file.st_uid == ::geteuid()) return false;
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) return true;
    // Others' write shows in the group bits too where an access list names
    // them (its mask).
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & (S_IWGRP | S_IWOTH));
    return shared && file.st_uid != dir.st_uid;
}

bool GiveFinalAccess(int fd, int folder, const struct stat& made, const ReplacedFile* replaced, bool ownerOnly) {
    if (replaced && !AnotherUsersName(replaced->Stat(), folder)) {
        // The owner first, while the temporary is still private: a list is
        // then set by its final owner, or by root.
        const bool groupKept = GiveOwner(fd, replaced->Stat().st_uid, replaced->Stat().st_gid);
        return ownerOnly ? GiveOwnerOnly(fd) : GiveKept(fd, KeptAccess(*replaced, groupKept));
    }
    const bool groupKept = TakeBack(fd, made);
    return ownerOnly ? GiveOwnerOnly(fd) : GiveNew(fd, folder, groupKept);
}

bool GiveNarrowerAccess(int fd, int folder, const struct stat& made, const ReplacedFile& replaced, bool ownerOnly) {
    if (ownerOnly || AnotherUsersName(replaced.Stat(), folder))
        return GiveFinalAccess(fd, folder, made, nullptr, ownerOnly);
    TakeBack(fd, made);
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    const PosixAcl narrower = PosixAcl::Narrower(HeldAccess(replaced), NewAccess(folder, made), now.st_uid, now.st_gid);
    if (narrower.NeedsList() && SetList(fd, narrower)) return true;
    return GiveModeWithoutList(fd, narrower.ModeBitsKeepingOut());
}

void KeepUserAttributes(int fd, int folder, const ReplacedFile& replaced) {
    static constexpr std::string_view kUserSpace = "user.";
    if (AnotherUsersName(replaced.Stat(), folder)) return;
    for (const std::string& name : AttributeNames(replaced.Fd())) {
        if (!name.starts_with(kUserSpace)) continue;
        const AttributeRead value = ReadAttribute(replaced.Fd(), name.c_str());
        if (value.state == AttributeRead::kRead)
            ::fsetxattr(fd, name.c_str(), value.bytes.data(), value.bytes.size(), 0);
    }
}

}  // namespace qv
