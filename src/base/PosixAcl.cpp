#include "base/PosixAcl.h"

#include <set>
#include <string>

#include "base/FileAttributes.h"

namespace qv {

namespace {

constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderSize = 4, kEntrySize = 8;
// The id the system shows for a user or group its user namespace does not map.
constexpr uint32_t kUnmappedId = 0xFFFFFFFFu;
// The id the owner's, owning group's, mask's and others' entries carry.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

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

PosixAcl PosixAcl::FromMode(mode_t mode) {
    PosixAcl acl;
    acl.entries_ = {{kUserObj, uint16_t((mode >> 6) & 07), kNoId},
                    {kGroupObj, uint16_t((mode >> 3) & 07), kNoId},
                    {kOther, uint16_t(mode & 07), kNoId}};
    return acl;
}

uint16_t PosixAcl::Perm(uint16_t tag) const {
    for (const Entry& e : entries_)
        if (e.tag == tag) return e.perm & 07;
    return 0;
}

bool PosixAcl::Masked() const {
    for (const Entry& e : entries_)
        if (e.tag == kMask) return true;
    return false;
}

mode_t PosixAcl::ModeBits() const {
    const uint16_t group = Masked() ? Perm(kMask) : Perm(kGroupObj);
    return (mode_t(Perm(kUserObj)) << 6) | (mode_t(group) << 3) | mode_t(Perm(kOther));
}

mode_t PosixAcl::ModeBitsWithoutList() const {
    // Named users and groups lose what they had; the owning group keeps what
    // the mask let it have, and no more.
    const mode_t shown = ModeBits();
    return (shown & 0707) | ((mode_t(Perm(kGroupObj)) << 3) & shown & 070);
}

mode_t PosixAcl::ModeBitsKeepingOut() const {
    uint16_t least = 07;
    for (const Entry& e : entries_)
        if (e.tag == kUser || e.tag == kGroup) least &= Effective(e);
    uint16_t group = 0;
    for (const Entry& e : entries_)
        if (e.tag == kGroupObj) group = Effective(e);
    return (mode_t(Perm(kUserObj)) << 6) | (mode_t(group & least) << 3) | mode_t(Perm(kOther) & least);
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

bool PosixAcl::NeedsList() const { return Masked() || HasNamedEntries(); }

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

uint16_t PosixAcl::Effective(const Entry& e) const {
    const bool masked = e.tag == kUser || e.tag == kGroupObj || e.tag == kGroup;
    return uint16_t(e.perm & 07 & (masked && Masked() ? Perm(kMask) : 07));
}

// A user who is neither the owner nor named gets what the groups they are
// in give together, or the others' bits where they are in none: never less
// than the least of those.
uint16_t PosixAcl::Floor() const {
    uint16_t least = Perm(kOther);
    for (const Entry& e : entries_)
        if (e.tag == kGroupObj || e.tag == kGroup) least &= Effective(e);
    return least;
}

uint16_t PosixAcl::LeastForUser(uint32_t id, uint32_t owner) const {
    if (id == owner) return Perm(kUserObj);
    for (const Entry& e : entries_)
        if (e.tag == kUser && e.id == id) return Effective(e);
    return Floor();
}

// A member of a group the list names gets at least that entry's bits: the
// entries of several groups a user is in add up.
uint16_t PosixAcl::LeastForGroup(uint32_t id, uint32_t owningGroup) const {
    for (const Entry& e : entries_)
        if ((e.tag == kGroupObj && id == owningGroup) || (e.tag == kGroup && e.id == id)) return Effective(e);
    return Floor();
}

PosixAcl PosixAcl::Narrower(const Owned& a, const Owned& b, uint32_t uid, uint32_t gid) {
    const auto leastForUser = [&](uint32_t id) {
        return uint16_t(a.acl.LeastForUser(id, a.uid) & b.acl.LeastForUser(id, b.uid));
    };
    const auto leastForGroup = [&](uint32_t id) {
        return uint16_t(a.acl.LeastForGroup(id, a.gid) & b.acl.LeastForGroup(id, b.gid));
    };
    // Everyone a list singles out is looked at, the owners and owning groups
    // of the two files among them; std::set orders the ids as the kernel
    // wants them.
    std::set<uint32_t> users{a.uid, b.uid}, groups{a.gid, b.gid};
    for (const PosixAcl* acl : {&a.acl, &b.acl}) {
        for (const Entry& e : acl->entries_) {
            if (e.tag == kUser) users.insert(e.id);
            if (e.tag == kGroup) groups.insert(e.id);
        }
    }
    users.erase(uid);
    groups.erase(gid);
    const uint16_t groupObj = leastForGroup(gid), other = a.acl.Perm(kOther) & b.acl.Perm(kOther);
    // What a user or group left out falls back to: at most all that the
    // groups and others get.
    uint16_t fallBack = groupObj | other;
    for (const uint32_t id : groups) fallBack |= leastForGroup(id);
    PosixAcl out;
    uint16_t mask = groupObj;
    const auto keep = [&](uint16_t tag, uint16_t perm, uint32_t id) {
        if ((fallBack & ~perm) == 0) return;
        out.entries_.push_back({tag, perm, id});
        mask |= perm;
    };
    out.entries_.push_back({kUserObj, uint16_t(a.acl.Perm(kUserObj) & b.acl.Perm(kUserObj)), kNoId});
    for (const uint32_t id : users) keep(kUser, leastForUser(id), id);
    out.entries_.push_back({kGroupObj, groupObj, kNoId});
    for (const uint32_t id : groups) keep(kGroup, leastForGroup(id), id);
    if (out.HasNamedEntries()) out.entries_.push_back({kMask, mask, kNoId});
    out.entries_.push_back({kOther, other, kNoId});
    return out;
}

AclLookup ReadAcl(int fd, const char* attribute) {
    AclLookup found;
    const AttributeRead read = ReadAttribute(fd, attribute);
    if (read.state != AttributeRead::kRead) {
        found.state = read.state == AttributeRead::kNone ? AclLookup::kNone : AclLookup::kUnreadable;
        return found;
    }
    std::optional<PosixAcl> acl = PosixAcl::FromBytes(read.bytes);
    found.state = acl ? AclLookup::kFound : AclLookup::kUnreadable;
    if (acl) found.acl = std::move(*acl);
    return found;
}

}  // namespace qv
