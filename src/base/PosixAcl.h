// A file's access control list and a folder's default one, in the form the
// kernel keeps them in the extended attributes system.posix_acl_access and
// system.posix_acl_default (a version word, then entries of tag, permission
// and id, as linux/posix_acl_xattr.h lays them out). The writer works on the
// entries themselves: it must tell a file without a list from one whose list
// only repeats its mode, narrow a list before it sets it, and drop the
// entries a user namespace cannot name, none of which a library's calls make
// plainer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qv {

inline constexpr const char* kAccessAclAttribute = "system.posix_acl_access";
inline constexpr const char* kDefaultAclAttribute = "system.posix_acl_default";

class PosixAcl {
public:
    enum Tag : uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
    struct Entry {
        uint16_t tag = 0;
        uint16_t perm = 0;  // rwx as the three low bits
        uint32_t id = 0;
        bool operator==(const Entry&) const = default;
    };

    // None for bytes this program cannot take for a list (another version, an
    // unknown tag, a base entry missing): an access it cannot read is one it
    // must not pass on as if it knew it.
    static std::optional<PosixAcl> FromBytes(std::string_view bytes);
    std::string Bytes() const;
    // The three base entries that stand for `mode`'s permission bits.
    static PosixAcl FromMode(mode_t mode);

    // The permission bits the kernel shows for a file with this list: the
    // group's are the mask's where there is one.
    mode_t ModeBits() const;
    // The bits that give nobody more than this list does, for a file that
    // cannot keep it: the group's are what the owning group really gets.
    mode_t ModeBitsWithoutList() const;
    // The bits for a file that cannot keep this list, where its named entries
    // hold users and groups below what the group and others get: the group's
    // and others' bits are cut to what every named entry gives, so that
    // nobody gains by the entries' loss.
    mode_t ModeBitsKeepingOut() const;

    // The list a file made with `mode` in a folder with this default list
    // gets, as the kernel works it out: the owner's, the mask's (the owning
    // group's without a mask) and the others' entries are limited by it.
    PosixAcl MadeWithMode(mode_t mode) const;

    // Limits every entry with `tag` to `perm`.
    void Limit(uint16_t tag, uint16_t perm);
    uint16_t Perm(uint16_t tag) const;  // the first entry's with `tag`, 0 without one

    // The list less the entries of users and groups the system shows as
    // unmapped (a user namespace's outsiders, as a rootless container sees
    // them), which it refuses to set: they lose their access, nobody gains. A
    // list left with no named entry takes its mask into the owning group's
    // entry, so that the group keeps what it had and the file shows it.
    PosixAcl WithoutUnmapped() const;
    // Whether a file needs the list to carry it: a mask or named entries.
    // The three base entries alone are its mode bits, and set as such.
    bool NeedsList() const;

    // A list and the owner and group of the file it is on: who gets what
    // from it depends on them.
    struct Owned;
    // The list for a file owned by `uid`:`gid` that gives nobody more than
    // either `a` or `b` gives them, whatever groups they are in: the owner
    // gets the owner bits both lists give, every other user and group no
    // more than the least either list may give them. An entry either list
    // lacks is left out where what its user or group then falls back to is
    // no more, and kept with that least where a list held them below it.
    static PosixAcl Narrower(const Owned& a, const Owned& b, uint32_t uid, uint32_t gid);

    bool operator==(const PosixAcl&) const = default;

private:
    bool HasNamedEntries() const;
    bool Masked() const;
    uint16_t Effective(const Entry& e) const;  // what the entry gives, its mask applied
    uint16_t Floor() const;                    // the least any group or other user gets
    uint16_t LeastForUser(uint32_t id, uint32_t owner) const;
    uint16_t LeastForGroup(uint32_t id, uint32_t owningGroup) const;
    std::vector<Entry> entries_;
};

struct PosixAcl::Owned {
    PosixAcl acl;
    uint32_t uid = 0;
    uint32_t gid = 0;
};

// What a look for a list found: none (the file has none, or its file system
// keeps none), one, or one that could not be read.
struct AclLookup {
    enum State { kNone, kFound, kUnreadable } state = kNone;
    PosixAcl acl;
};

// The list `attribute` of the file open at `fd`, also where it was opened
// only to be looked at (O_PATH), for a file the process may not read.
AclLookup ReadAcl(int fd, const char* attribute);

}  // namespace qv
