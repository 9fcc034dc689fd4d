// A file's access control list and a folder's default one, in the form the
// kernel keeps them in the extended attributes system.posix_acl_access and
// system.posix_acl_default: no library is needed to carry one from a file to
// its replacement.
#pragma once

#include <cstdint>
#include <filesystem>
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

    // The permission bits the kernel shows for a file with this list: the
    // group's are the mask's where there is one.
    mode_t ModeBits() const;
    // The bits that give nobody more than this list does, for a file that
    // cannot keep it: the group's are what the owning group really gets.
    mode_t ModeBitsWithoutList() const;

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

    bool operator==(const PosixAcl&) const = default;

private:
    bool HasNamedEntries() const;
    std::vector<Entry> entries_;
};

// What a look for a list found: none (the file has none, or its file system
// keeps none), one, or one that could not be read.
struct AclLookup {
    enum State { kNone, kFound, kUnreadable } state = kNone;
    PosixAcl acl;
};

// The list `attribute` of the file at `path`; a link at the end of the path is
// looked at itself, unless `followLink`.
AclLookup ReadAcl(const std::filesystem::path& path, const char* attribute, bool followLink);

// The list `attribute` of the file open at `fd`, also where it was opened
// only to be looked at (O_PATH), for a file the process may not read.
AclLookup ReadAcl(int fd, const char* attribute);

// Whether an error of a list's read, write or removal means there is no list
// to deal with: none set, or a file system without lists.
bool MeansNoAcl(int error);

}  // namespace qv
