#include "base/FinalAccess.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <sys/xattr.h>
#include <unistd.h>

#include "base/PosixAcl.h"

namespace qv {

namespace {

// The access a finished file is given: its list where it has one, else the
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

// A file in a sticky folder others may write into (/tmp), owned by neither
// this process's user nor the folder's owner: only its owner and the
// folder's may remove or rename such a name there, so whoever owns it put it
// there, and its bits and list are theirs to choose, not ours to keep (they
// would decide who reads what root writes). Elsewhere anyone who may write
// into the folder may replace any of its names: a colleague's file in a team
// folder is the team's, and given back. Others' write shows in the group
// bits too where an access list names them (its mask). A folder that cannot
// be looked at counts as such.
bool Planted(const struct stat& file, const std::filesystem::path& folder) {
    if (file.st_uid == ::geteuid()) return false;
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return true;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & (S_IWGRP | S_IWOTH));
    return shared && file.st_uid != dir.st_uid;
}

// Root writing a user's file gives it back to that user; a user may give a
// file of theirs a group they are in. Anything else the system refuses, with
// EPERM, or EINVAL for an owner a user namespace does not map, or another
// word where the file system keeps no owners: the file is then the writer's,
// as any file it makes.
void KeepOwner(int fd, const struct stat& was) {
    if (::fchown(fd, was.st_uid, was.st_gid) == 0) return;
    (void)::fchown(fd, uid_t(-1), was.st_gid);
}

// A file written over keeps who may use it: an export the user made private
// must not become readable by all because it was exported once more, nor one
// shared with a group or through a list lose its readers. A group that could
// not be kept gets no more than others had: its members were others to the
// file.
Access KeptAccess(const std::filesystem::path& path, const struct stat& was, bool groupKept) {
    Access access;
    const AclLookup found = ReadAcl(path, kAccessAclAttribute, false);
    if (found.state == AclLookup::kFound) {
        PosixAcl acl = found.acl;
        if (!groupKept) acl.Limit(PosixAcl::kGroupObj, acl.Perm(PosixAcl::kOther));
        access.mode = acl.ModeBitsWithoutList();
        access.acl = std::move(acl);
        return access;
    }
    mode_t mode = was.st_mode & 0777;
    // Unreadable, its group bits may be a mask over named users: the group
    // gets nothing rather than what was theirs.
    if (found.state == AclLookup::kUnreadable) mode &= 0707;
    if (!groupKept) mode &= 0707 | ((mode & 07) << 3);
    access.mode = mode;
    return access;
}

// What the shell's `>` gives a new file in `folder`: open(O_CREAT, 0666) takes
// the folder's default list, limited by 0666, and then ignores the umask.
Access NewFileAccess(const std::filesystem::path& folder) {
    Access access;
    const AclLookup found = ReadAcl(folder, kDefaultAclAttribute, true);
    if (found.state == AclLookup::kFound) {
        access.acl = found.acl.MadeWithMode(0666);
        access.mode = access.acl->ModeBitsWithoutList();
        return access;
    }
    access.mode = 0666 & ~CurrentUmask();
    // A default list that cannot be read may keep others out: only the owner
    // is sure to be let in.
    if (found.state == AclLookup::kUnreadable) access.mode &= 0700;
    return access;
}

// The list is set last and alone: setting it sets the mode bits it implies,
// where a mode set after it would rewrite its mask. Without a list, the one
// the temporary took from its folder's default goes, or named users of that
// default would be let in by the group bits of the mode.
bool Give(int fd, const Access& access) {
    if (access.acl) {
        const std::string bytes = access.acl->Bytes();
        if (::fsetxattr(fd, kAccessAclAttribute, bytes.data(), bytes.size(), 0) == 0) return true;
    }
    mode_t mode = access.mode;
    // A list that stays is held shut by a mode without group bits (its mask).
    if (::fremovexattr(fd, kAccessAclAttribute) != 0 && !MeansNoAcl(errno)) mode &= 0707;
    return ::fchmod(fd, mode) == 0;
}

}  // namespace

bool GiveFinalAccess(int fd, const std::filesystem::path& path, const struct stat* replaced, bool ownerOnly) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    Access access;
    if (replaced && !Planted(*replaced, folder)) {
        // The owner first, while the temporary is still private: a list is
        // then set by its final owner, or by root.
        KeepOwner(fd, *replaced);
        struct stat now {};
        const bool groupKept = ::fstat(fd, &now) == 0 && now.st_gid == replaced->st_gid;
        if (!ownerOnly) access = KeptAccess(path, *replaced, groupKept);
    } else if (!ownerOnly) {
        // A planted file is taken for a new one: the temporary is the
        // writer's, as any file it makes.
        access = NewFileAccess(folder);
    }
    return Give(fd, access);
}

}  // namespace qv
