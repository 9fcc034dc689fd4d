// Access lists for the tests of who may read a written file, made and read as
// the kernel keeps them: the extended attributes system.posix_acl_access and
// system.posix_acl_default, a little-endian version word (2) then entries of
// tag, permission and id. Written here by hand, apart from the program's own
// reading of them.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace qvtest {

enum : uint16_t {
    kAclUserObj = 0x01,
    kAclUser = 0x02,
    kAclGroupObj = 0x04,
    kAclGroup = 0x08,
    kAclMask = 0x10,
    kAclOther = 0x20,
};

struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id = 0xFFFFFFFFu;  // none, for the owner's, owning group's, mask and others' entries
};

inline std::string AclBytes(std::initializer_list<AclEntry> entries) {
    std::string out;
    const auto put = [&out](uint32_t value, int width) {
        for (int k = 0; k < width; ++k) out.push_back(char((value >> (8 * k)) & 0xFF));
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return out;
}

// 0, or the errno of the refusal (ENOTSUP where the file system keeps no lists).
inline int SetAcl(const std::filesystem::path& path, const char* attribute, const std::string& bytes) {
    return ::setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

inline int SetAccessAcl(const std::filesystem::path& path, std::initializer_list<AclEntry> entries) {
    return SetAcl(path, "system.posix_acl_access", AclBytes(entries));
}

// The file's access list as the kernel hands it over; empty where it has none.
inline std::string AccessAcl(const std::filesystem::path& path) {
    char bytes[4096];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, size_t(n)) : std::string();
}

// Who may use a file, as the tests compare it: owner, group, permission bits
// and access list (as the kernel hands it over; empty without one).
struct AccessSeen {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    std::string list;
    bool operator==(const AccessSeen&) const = default;
};

inline AccessSeen AccessOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), AccessAcl(path)};
}

// "4102:4100 0660 [user::rw- group:4104:rw- group::rw- mask::rw- other::---]"
inline std::ostream& operator<<(std::ostream& out, const AccessSeen& seen) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(seen.mode));
    out << seen.uid << ':' << seen.gid << ' ' << mode;
    if (seen.list.empty()) return out;
    out << " [";
    const auto at = [&seen](size_t k, int width) {
        uint32_t value = 0;
        for (int b = 0; b < width; ++b) value |= uint32_t(uint8_t(seen.list[k + size_t(b)])) << (8 * b);
        return value;
    };
    for (size_t k = 4; k + 8 <= seen.list.size(); k += 8) {
        const uint32_t tag = at(k, 2), perm = at(k + 2, 2), id = at(k + 4, 4);
        const char* name = tag == kAclUserObj || tag == kAclUser ? "user" : tag == kAclMask ? "mask"
                           : tag == kAclOther                    ? "other"
                                                                 : "group";
        out << (k > 4 ? " " : "") << name << ':';
        if (tag == kAclUser || tag == kAclGroup) out << id;
        out << ':' << (perm & 4 ? 'r' : '-') << (perm & 2 ? 'w' : '-') << (perm & 1 ? 'x' : '-');
    }
    return out << ']';
}

}  // namespace qvtest
