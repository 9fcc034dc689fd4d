#include "base/PosixAcl.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/xattr.h>

namespace qv {

namespace {

constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderSize = 4, kEntrySize = 8;
// The id the system shows for a user or group its user namespace does not map.
constexpr uint32_t kUnmappedId = 0xFFFFFFFFu;

uint32_t ReadLittle(std::string_view bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t k = 0; k < width; ++k) value |= uint32_t(uint8_t(bytes[at + k])) << (8 * k);
    return value;
}

void PutLittle(std::string& out, uint32_t value, size_t width) {
    for (size_t k = 0; k < width; ++k) out.push_back(char((value >> (8 * k)) & 0xFF));
}

bool KnownTag(uint16_t tag) {
    switch (tag) {
        case PosixAcl::kUserObj:
        case PosixAcl::kUser:
        case PosixAcl::kGroupObj:
        case PosixAcl::kGroup:
        case PosixAcl::kMask:
        case PosixAcl::kOther:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<PosixAcl> PosixAcl::FromBytes(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0) return std::nullopt;
    if (ReadLittle(bytes, 0, 4) != kAclVersion) return std::nullopt;
    PosixAcl acl;
    for (size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        Entry e;
        e.tag = uint16_t(ReadLittle(bytes, at, 2));
        e.perm = uint16_t(ReadLittle(bytes, at + 2, 2));
        e.id = ReadLittle(bytes, at + 4, 4);
        if (!KnownTag(e.tag)) return std::nullopt;
        acl.entries_.push_back(e);
    }
    int base = 0;
    for (const Entry& e : acl.entries_)
        if (e.tag == kUserObj || e.tag == kGroupObj || e.tag == kOther) ++base;
    if (base != 3) return std::nullopt;
    return acl;
}

std::string PosixAcl::Bytes() const {
    std::string out;
    out.reserve(kHeaderSize + kEntrySize * entries_.size());
    PutLittle(out, kAclVersion, 4);
    for (const Entry& e : entries_) {
        PutLittle(out, e.tag, 2);
        PutLittle(out, e.perm, 2);
        PutLittle(out, e.id, 4);
    }
    return out;
}

uint16_t PosixAcl::Perm(uint16_t tag) const {
    for (const Entry& e : entries_)
        if (e.tag == tag) return e.perm & 07;
    return 0;
}

mode_t PosixAcl::ModeBits() const {
    bool masked = false;
    for (const Entry& e : entries_) masked = masked || e.tag == kMask;
    const uint16_t group = masked ? Perm(kMask) : Perm(kGroupObj);
    return (mode_t(Perm(kUserObj)) << 6) | (mode_t(group) << 3) | mode_t(Perm(kOther));
}

mode_t PosixAcl::ModeBitsWithoutList() const {
    // Named users and groups lose what they had; the owning group keeps what
    // the mask let it have, and no more.
    const mode_t shown = ModeBits();
    return (shown & 0707) | ((mode_t(Perm(kGroupObj)) << 3) & shown & 070);
}

PosixAcl PosixAcl::MadeWithMode(mode_t mode) const {
    PosixAcl made = *this;
    bool masked = false;
    for (Entry& e : made.entries_) {
        if (e.tag == kUserObj) e.perm &= uint16_t((mode >> 6) & 07);
        if (e.tag == kOther) e.perm &= uint16_t(mode & 07);
        masked = masked || e.tag == kMask;
    }
    made.Limit(masked ? kMask : kGroupObj, uint16_t((mode >> 3) & 07));
    return made;
}

void PosixAcl::Limit(uint16_t tag, uint16_t perm) {
    for (Entry& e : entries_)
        if (e.tag == tag) e.perm &= perm;
}

bool PosixAcl::HasNamedEntries() const {
    for (const Entry& e : entries_)
        if (e.tag == kUser || e.tag == kGroup) return true;
    return false;
}

bool PosixAcl::NeedsList() const {
    for (const Entry& e : entries_)
        if (e.tag == kMask) return true;
    return HasNamedEntries();
}

PosixAcl PosixAcl::WithoutUnmapped() const {
    PosixAcl kept;
    for (const Entry& e : entries_)
        if ((e.tag != kUser && e.tag != kGroup) || e.id != kUnmappedId) kept.entries_.push_back(e);
    if (kept.HasNamedEntries()) return kept;
    if (!kept.NeedsList()) return kept;
    kept.Limit(kGroupObj, kept.Perm(kMask));
    std::erase_if(kept.entries_, [](const Entry& e) { return e.tag == kMask; });
    return kept;
}

bool MeansNoAcl(int error) {
    static_assert(ENOTSUP == EOPNOTSUPP, "a file system without lists answers with either");
    return error == ENODATA || error == ENOTSUP;
}

namespace {

// Reads a list through `read` (a getxattr of one kind or another, the buffer
// and its size as its arguments).
template <typename Read>
AclLookup ReadAclWith(const Read& read) {
    AclLookup found;
    // The list may grow between asking its size and reading it: ask again.
    for (int tries = 0; tries < 3; ++tries) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            found.state = MeansNoAcl(errno) ? AclLookup::kNone : AclLookup::kUnreadable;
            return found;
        }
        std::string bytes(size_t(size), '\0');
        const ssize_t got = read(bytes.data(), bytes.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) {
            found.state = MeansNoAcl(errno) ? AclLookup::kNone : AclLookup::kUnreadable;
            return found;
        }
        bytes.resize(size_t(got));
        std::optional<PosixAcl> acl = PosixAcl::FromBytes(bytes);
        found.state = acl ? AclLookup::kFound : AclLookup::kUnreadable;
        if (acl) found.acl = std::move(*acl);
        return found;
    }
    found.state = AclLookup::kUnreadable;
    return found;
}

}  // namespace

AclLookup ReadAcl(const std::filesystem::path& path, const char* attribute, bool followLink) {
    return ReadAclWith([&](void* into, size_t size) {
        return followLink ? ::getxattr(path.c_str(), attribute, into, size)
                          : ::lgetxattr(path.c_str(), attribute, into, size);
    });
}

AclLookup ReadAcl(int fd, const char* attribute) {
    AclLookup found = ReadAclWith([&](void* into, size_t size) { return ::fgetxattr(fd, attribute, into, size); });
    if (found.state != AclLookup::kUnreadable) return found;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) == 0) return found;
    // A descriptor opened only to look at its file takes no attribute calls;
    // its link in the process folder leads to that very file, not to
    // whatever its name holds by now.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    return ReadAclWith([&](void* into, size_t size) { return ::getxattr(own.c_str(), attribute, into, size); });
}

}  // namespace qv
