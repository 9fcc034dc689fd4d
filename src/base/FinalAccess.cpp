#include "base/FinalAccess.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/FileAttributes.h"
#include "base/TemporaryFile.h"

namespace qv {

namespace {

// Everything a rename would hand on: who owns the file, its bits, its list
// as the kernel keeps it and its user.* attributes.
struct Carried {
    struct stat st {};
    AttributeRead list;
    UserAttributes attributes;
};

// What the file open at `fd` carries; none where a part cannot be read.
std::optional<Carried> ReadCarried(int fd) {
    Carried c;
    if (::fstat(fd, &c.st) != 0) return std::nullopt;
    c.list = ReadAttribute(fd, kAccessListAttribute);
    c.attributes = ReadUserAttributes(fd);
    if (c.list.state == AttributeRead::kFailed || !c.attributes.complete) return std::nullopt;
    return c;
}

bool SameCarried(const Carried& a, const Carried& b, const IdView& ids) {
    return ids.SameUser(a.st.st_uid, b.st.st_uid) && ids.SameGroup(a.st.st_gid, b.st.st_gid) &&
           (a.st.st_mode & 07777) == (b.st.st_mode & 07777) && a.list == b.list && a.attributes == b.attributes;
}

// A set-id or sticky bit belongs to the content it was given to: a new file
// does not take it over.
bool PlainBits(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 07000) == 0; }

// Another hard link would keep the old text under its name. One that has
// lost its last name meanwhile (another export's rename) has no other.
bool OnlyThisName(const struct stat& st) { return st.st_nlink <= 1; }

bool SetList(int fd, const AttributeRead& list) {
    if (list.state == AttributeRead::kRead)
        return ::fsetxattr(fd, kAccessListAttribute, list.bytes.data(), list.bytes.size(), 0) == 0;
    return ::fremovexattr(fd, kAccessListAttribute) == 0 || MeansNoAttribute(errno);
}

}  // namespace

bool CarryOver(int fd, const struct stat& made, const ReplacedFile& held, const IdView& ids, bool otherNamesStay) {
    const std::optional<Carried> from = ReadCarried(held.Fd());
    if (!from || !PlainBits(from->st) || !(otherNamesStay || OnlyThisName(from->st))) return false;
    // Only a file of the writer's own is replaced: the temporary is the
    // writer's, and is never given to anyone else.
    const struct stat& st = from->st;
    if (!ids.SameUser(st.st_uid, made.st_uid) || ids.UnmappedGroup(st.st_gid)) return false;
    for (const auto& [name, value] : from->attributes.values)
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    if (st.st_gid != made.st_gid && ::fchown(fd, uid_t(-1), st.st_gid) != 0) return false;
    // Setting a list sets the mode bits it stands for; the mode set after it
    // is the held file's, which stands for the same.
    if (!SetList(fd, from->list) || ::fchmod(fd, st.st_mode & 0777) != 0) return false;
    // Read back from both: the held file may have been changed meanwhile.
    const std::optional<Carried> to = ReadCarried(fd), still = ReadCarried(held.Fd());
    return to && still && SameCarried(*from, *to, ids) && SameCarried(*still, *to, ids);
}

bool NameCarriesTheSame(int folder, const std::string& name, int fd, const IdView& ids) {
    Descriptor there(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!there.IsOpen()) there = Descriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!there.IsOpen()) return false;
    const std::optional<Carried> now = ReadCarried(there.Get()), ours = ReadCarried(fd);
    return now && ours && PlainBits(now->st) && OnlyThisName(now->st) && SameCarried(*now, *ours, ids);
}

bool MakePrivate(int fd, const struct stat& made) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    // A group the writer may not give back is held out by the mode.
    if (now.st_gid != made.st_gid) (void)!::fchown(fd, uid_t(-1), made.st_gid);
    if (!SetList(fd, AttributeRead{}) || ::fchmod(fd, 0600) != 0) return false;
    const AttributeRead list = ReadAttribute(fd, kAccessListAttribute);
    if (::fstat(fd, &now) == 0 && now.st_uid == made.st_uid && (now.st_mode & 07777) == 0600 &&
        list.state == AttributeRead::kNone)
        return true;
    errno = EPERM;
    return false;
}

bool GiveWhatANewFileGets(int fd, int folder, const std::string& name, const struct stat& made) {
    for (int tries = 0; tries < 3; ++tries) {
        Beside probe;
        if (!MakeBeside(folder, name, 0666, probe)) return false;
        struct stat shown {};
        const bool seen = ::fstat(probe.fd.Get(), &shown) == 0;
        const AttributeRead list = ReadAttribute(probe.fd.Get(), kAccessListAttribute);
        probe.fd.Reset();
        probe.Remove();
        if (!seen || list.state == AttributeRead::kFailed) break;
        // Both were made here by this process: their owner and group are
        // the ones a new file gets, unless the folder changed between.
        const auto carries = [&] {
            struct stat now {};
            return ::fstat(fd, &now) == 0 && now.st_uid == shown.st_uid && now.st_gid == shown.st_gid &&
                   (now.st_mode & 07777) == (shown.st_mode & 07777) &&
                   ReadAttribute(fd, kAccessListAttribute) == list;
        };
        const mode_t mode = shown.st_mode & 0777;
        if (list.state == AttributeRead::kNone && !SetList(fd, list)) break;
        if (::fchmod(fd, mode) == 0 && carries()) return true;
        if (list.state == AttributeRead::kRead && SetList(fd, list) && ::fchmod(fd, mode) == 0 && carries())
            return true;
    }
    return MakePrivate(fd, made);
}

}  // namespace qv
