// Nobody gains by a write, as the kernel itself answers it: on random
// owners, groups, modes, access lists (entries that deny, entries for the
// file's own owner), user attributes and hard links, in private, team,
// sticky and group-writable folders, written by root, by the owner, by a
// member of the file's group and by a user its list names, each also from a
// user namespace of their own (`unshare -r`). Before and after the write,
// a child process with each user's ids tries to open the file for reading
// and for writing; after it, nobody opens what they could not open before
// (for a file written over) or what the shell's `>` gives a new file there
// (for a new name, and for another user's file planted in a sticky folder
// others may write into). And a write that `>` makes is made.
//
// The cases are drawn in shards, each a ctest test of its own, so that a
// busy machine runs them side by side and none nears its time limit. The
// seed is printed; QV_WRITER_SEED replays a run (every shard draws from it
// and its own number) and QV_WRITER_CASES sets how many cases a shard draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "../support/AccessLists.h"
#include "../support/FileText.h"
#include "../support/WritingUsers.h"

namespace {
namespace atomic_file_no_one_gains_test {

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// The people of a small shared machine: a team, a security group, and one
// user in no group but their own.
constexpr gid_t kTeamGroup = 4400, kSecGroup = 4405;
constexpr uid_t kAnn = 4401, kBen = 4402, kCyd = 4403, kDee = 4404, kEve = 4406;
const Writer kAnnUser{kAnn, kAnn, {kAnn, kTeamGroup}};
const Writer kBenUser{kBen, kBen, {kBen, kTeamGroup, kSecGroup}};
const Writer kCydUser{kCyd, kCyd, {kCyd, kSecGroup}};
const Writer kDeeUser{kDee, kDee, {kDee}};
const Writer kEveUser{kEve, kEve, {}};
const std::array<const Writer*, 5> kPeople = {&kAnnUser, &kBenUser, &kCydUser, &kDeeUser, &kEveUser};
const std::array<gid_t, 5> kGroups = {kTeamGroup, kSecGroup, kAnn, kDee, 0};

const Writer& Person(uid_t uid) {
    for (const Writer* w : kPeople)
        if (w->uid == uid) return *w;
    return kRoot;
}

bool InGroup(const Writer& w, gid_t g) {
    if (w.uid == 0) return true;
    for (const gid_t k : w.groups)
        if (k == g) return true;
    return w.gid == g;
}

enum class FolderKind { kPrivate, kTeamSetgid, kSticky, kGroupWritable };
const char* Name(FolderKind k) {
    switch (k) {
        case FolderKind::kPrivate: return "private";
        case FolderKind::kTeamSetgid: return "team setgid";
        case FolderKind::kSticky: return "sticky";
        case FolderKind::kGroupWritable: return "group-writable";
    }
    return "?";
}

struct Case {
    FolderKind folder;
    std::string folderDefault;  // a default list of the folder, or none
    bool fileThere;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::vector<AclEntry> list;  // none, or the file's whole list
    bool attribute;
    bool hardLink;
    Writer writer;
    const char* writerKind;
    bool inNamespace;
    mode_t umask;
};

std::string Describe(const Case& c) {
    std::ostringstream out;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(c.mode));
    out << Name(c.folder) << " folder" << (c.folderDefault.empty() ? "" : " with a default list") << ", ";
    if (c.fileThere) {
        out << "file " << c.owner << ':' << c.group << ' ' << mode;
        if (!c.list.empty()) {
            out << " list";
            for (const AclEntry& e : c.list) {
                const char* tag = e.tag == kAclUserObj || e.tag == kAclUser ? "user" : e.tag == kAclMask ? "mask"
                                  : e.tag == kAclOther                     ? "other"
                                                                           : "group";
                out << ' ' << tag << ':' << (e.id == 0xFFFFFFFFu ? std::string() : std::to_string(e.id)) << ':'
                    << e.perm;
            }
        }
        out << (c.attribute ? ", user attribute" : "") << (c.hardLink ? ", two links" : "");
    } else {
        out << "no file";
    }
    std::snprintf(mode, sizeof mode, "%03o", unsigned(c.umask));
    out << "; written by " << c.writerKind << " (" << c.writer.uid << ")" << (c.inNamespace ? " under unshare -r" : "")
        << ", umask " << mode;
    return out.str();
}

std::string ListBytes(const std::vector<AclEntry>& entries) {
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

// A valid list as the kernel orders it: the owner's entry, named users by
// id (the owner among them now and then, a stale entry the kernel passes
// over), the owning group's, named groups by id, the mask, the others'.
std::vector<AclEntry> RandomList(std::mt19937_64& rng, uid_t owner, mode_t mode) {
    const auto perm = [&rng] { return uint16_t(rng() % 8); };
    std::vector<AclEntry> list{{kAclUserObj, uint16_t((mode >> 6) & 7)}};
    for (const uid_t u : {kAnn, kBen, kCyd, kDee})
        if (rng() % 3 == 0 || (u == owner && rng() % 2 == 0)) list.push_back({kAclUser, perm(), u});
    list.push_back({kAclGroupObj, perm()});
    std::vector<gid_t> groups = {kTeamGroup, kSecGroup};
    for (const gid_t g : groups)
        if (rng() % 3 == 0) list.push_back({kAclGroup, perm(), g});
    list.push_back({kAclMask, uint16_t((mode >> 3) & 7)});
    list.push_back({kAclOther, uint16_t(mode & 7)});
    return list;
}

Case RandomCase(std::mt19937_64& rng) {
    Case c{};
    c.folder = FolderKind(rng() % 4);
    if (rng() % 4 == 0)
        c.folderDefault = ListBytes({{kAclUserObj, 7}, {kAclUser, uint16_t(rng() % 8), kCyd},
                                     {kAclGroupObj, uint16_t(rng() % 8)}, {kAclMask, uint16_t(rng() % 8)},
                                     {kAclOther, uint16_t(rng() % 8)}});
    c.fileThere = rng() % 8 != 0;
    const std::array<uid_t, 5> owners = {kAnn, kBen, kCyd, kDee, 0};
    c.owner = owners[rng() % owners.size()];
    c.group = kGroups[rng() % kGroups.size()];
    c.mode = mode_t(rng() % 01000);
    if (rng() % 2 == 0) c.list = RandomList(rng, c.owner, c.mode);
    c.attribute = rng() % 4 == 0;
    c.hardLink = rng() % 6 == 0;
    // The writer: root, the owner, a member of the file's group, a user the
    // list names; each kind as likely as the others, where there is one.
    std::vector<std::pair<const char*, std::vector<const Writer*>>> kinds = {
        {"root", {&kRoot}}, {"the owner", {}}, {"a member", {}}, {"a user the list names", {}}};
    if (c.owner != 0) kinds[1].second.push_back(&Person(c.owner));
    for (const Writer* w : kPeople)
        if (w->uid != c.owner && c.group != 0 && InGroup(*w, c.group)) kinds[2].second.push_back(w);
    for (const AclEntry& e : c.list)
        if (e.tag == kAclUser && e.id != c.owner) kinds[3].second.push_back(&Person(e.id));
    std::erase_if(kinds, [](const auto& k) { return k.second.empty(); });
    const auto& [kind, writers] = kinds[rng() % kinds.size()];
    c.writer = *writers[rng() % writers.size()];
    c.writerKind = kind;
    c.inNamespace = rng() % 2 == 0;
    const std::array<mode_t, 3> masks = {022, 002, 077};
    c.umask = masks[rng() % masks.size()];
    return c;
}

// The folder a case's file is in: its owner, group and mode.
void MakeCaseFolder(const fs::path& folder, const Case& c) {
    switch (c.folder) {
        case FolderKind::kPrivate: MakeFolder(folder, kAnn, kAnn, 0755); break;
        case FolderKind::kTeamSetgid: MakeFolder(folder, 0, kTeamGroup, 02775); break;
        case FolderKind::kSticky: MakeFolder(folder, 0, 0, 01777); break;
        case FolderKind::kGroupWritable: MakeFolder(folder, 0, kTeamGroup, 0775); break;
    }
    if (!c.folderDefault.empty()) {
        ASSERT_EQ(SetAcl(folder, "system.posix_acl_default", c.folderDefault), 0);
    }
}

// Runs `body` as the case's writer, in a namespace of their own where it says.
int AsTheWriter(const Case& c, const std::function<int()>& body) {
    if (!c.inNamespace) return As(c.writer, c.umask, body);
    return InOwnUserNamespace(c.writer, [&] {
        ::umask(c.umask);
        return body();
    });
}

// Whether each person may open the file for reading and for writing, as
// the kernel answers them: two bits each, root left out (root may anyway).
using Openable = std::array<int, 5>;
Openable WhoMayOpen(const fs::path& p) {
    Openable got{};
    for (size_t k = 0; k < kPeople.size(); ++k) {
        const int status = As(*kPeople[k], 022, [&] {
            int bits = 0;
            for (const auto& [flags, bit] : {std::pair{O_RDONLY, 1}, std::pair{O_WRONLY, 2}}) {
                const int fd = ::open(p.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) bits |= bit;
                if (fd >= 0) ::close(fd);
            }
            return bits;
        });
        got[k] = status;
    }
    return got;
}

std::string Show(const Openable& o) {
    std::string out;
    for (size_t k = 0; k < o.size(); ++k)
        out += std::to_string(kPeople[k]->uid) + ":" + (o[k] & 1 ? "r" : "-") + (o[k] & 2 ? "w" : "-") + " ";
    return out;
}

// Whether the file is another user's name in a sticky folder others may
// write into, as the writer tells it: a new file of theirs replaces it. In a
// namespace of their own, only the writer's own files are anybody's.
bool Planted(const Case& c) {
    if (!c.fileThere || c.folder != FolderKind::kSticky || c.owner == c.writer.uid) return false;
    return c.inNamespace || c.owner != 0;
}

uint64_t Seed() {
    if (const char* given = std::getenv("QV_WRITER_SEED")) return std::strtoull(given, nullptr, 0);
    return (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
}

constexpr int kShards = 6;

int CaseCount() {
    if (const char* given = std::getenv("QV_WRITER_CASES")) return std::max(1, std::atoi(given));
    return 50;
}

}  // namespace

class AtomicFileNoOneGains : public ::testing::TestWithParam<int> {};

TEST_P(AtomicFileNoOneGains, AsTheKernelAnswersEachUserBeforeAndAfter) {
    if (::geteuid() != 0) GTEST_SKIP() << "the users of the cases need root";
    SharedScratch dir;
    {
        const fs::path probe = dir.path / "probe";
        fs::create_directory(probe);
        const int listed = SetAcl(probe, "system.posix_acl_default", ListBytes({{kAclUserObj, 7}, {kAclGroupObj, 5},
                                                                                {kAclOther, 5}}));
        if (listed != 0) GTEST_SKIP() << "no access lists on this file system: " << std::strerror(listed);
        if (InOwnUserNamespace(kRoot, [] { return 0; }) == kNoUserNamespace) GTEST_SKIP() << kNoUserNamespaceWhy;
        fs::remove_all(probe);
    }
    const uint64_t seed = Seed();
    const int cases = CaseCount();
    std::cout << "[ seed     ] QV_WRITER_SEED=" << seed << " QV_WRITER_CASES=" << cases << " shard " << GetParam()
              << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::seed_seq shardSeed{uint32_t(seed), uint32_t(seed >> 32), uint32_t(GetParam())};
    std::mt19937_64 rng(shardSeed);
    int written = 0, refused = 0;
    for (int n = 0; n < cases; ++n) {
        const Case c = RandomCase(rng);
        SCOPED_TRACE("case " + std::to_string(n) + " of shard " + std::to_string(GetParam()) + " of seed " +
                     std::to_string(seed) + ": " + Describe(c));
        const fs::path folder = dir.path / std::to_string(n), p = folder / "export.txt";
        ASSERT_NO_FATAL_FAILURE(MakeCaseFolder(folder, c));
        if (c.fileThere) {
            ASSERT_NO_FATAL_FAILURE(PlantFile(p, c.owner, c.group, c.mode));
            if (!c.list.empty()) {
                ASSERT_EQ(SetAcl(p, "system.posix_acl_access", ListBytes(c.list)), 0);
            }
            if (c.attribute) {
                ASSERT_EQ(::setxattr(p.c_str(), "user.origin", "lab", 3, 0), 0);
            }
            if (c.hardLink) fs::create_hard_link(p, dir.path / (std::to_string(n) + ".other"));
        }
        // What the shell's `>` gives a new file there, made by the writer as
        // the writer would make it, and whether `>` could open the file for
        // the writer. The new file stays for its users to try until the
        // write is over: nothing the write does depends on it.
        const fs::path shell = folder / "shell.txt";
        const int shellBits = AsTheWriter(c, [&] {
            int bits = 0;
            const int made = ::open(shell.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (made >= 0 && ::close(made) == 0) bits |= 1;
            const int opened = c.fileThere ? ::open(p.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
            if (opened >= 0 && ::close(opened) == 0) bits |= 2;
            return bits;
        });
        ASSERT_GE(shellBits, 0);
        ASSERT_LE(shellBits, 3);
        const bool shellMade = (shellBits & 1) != 0, writerMayWrite = (shellBits & 2) != 0;
        const Openable was = c.fileThere ? WhoMayOpen(p) : Openable{};

        const int status = AsTheWriter(c, [&] { return qv::WriteFileWholeOrNothing(p, "new\n") ? 0 : 1; });
        ASSERT_TRUE(status == 0 || status == 1) << "the writer ended with status " << status;
        // A file written over bounds what its name gives after; a new name,
        // or another user's file planted in a sticky folder, what `>` gives.
        const bool asANewFile = status == 0 && (!c.fileThere || Planted(c));
        const Openable before = !asANewFile ? was : shellMade ? WhoMayOpen(shell) : Openable{};
        if (shellMade) fs::remove(shell);
        const Openable after = status == 0 || c.fileThere ? WhoMayOpen(p) : Openable{};
        for (size_t k = 0; k < kPeople.size(); ++k)
            EXPECT_EQ(after[k] & ~before[k], 0) << kPeople[k]->uid << " gained:\n  before " << Show(before)
                                                << "\n  after  " << Show(after);
        // What `>` writes, the writer writes: a file the writer may write
        // in a folder that takes the writer's new files, or a new name there.
        // Not a file with another name in a folder others may write into,
        // which one of them may have linked there, unless a new file can
        // carry all it did.
        const bool mayBeLinkedThere = c.hardLink && c.folder != FolderKind::kPrivate;
        const bool shellWrites =
            c.fileThere ? writerMayWrite && shellMade && !Planted(c) && !mayBeLinkedThere : shellMade;
        if (shellWrites) {
            EXPECT_EQ(status, 0) << "refused where `>` writes";
        }
        if (c.fileThere || status == 0) {
            EXPECT_EQ(ReadFileText(p), status == 0 ? "new\n" : "old\n");
        }
        // Nothing is left beside it.
        const long entries = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
        EXPECT_EQ(entries, c.fileThere || status == 0 ? 1 : 0);
        (status == 0 ? written : refused) += 1;
        if (HasFailure()) break;
        fs::remove_all(folder);
    }
    std::cout << "[ cases    ] " << cases << " drawn: " << written << " written, " << refused << " refused"
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Shards, AtomicFileNoOneGains, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& info) { return "shard" + std::to_string(info.param); });

}  // namespace atomic_file_no_one_gains_test
}  // namespace
