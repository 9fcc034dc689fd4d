// Who may read and write a file written whole: owners and groups kept in
// shared folders, owners the system will not give, files planted in sticky
// folders or swapped while the text is written, access lists kept and
// inherited.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "../support/AccessLists.h"
#include "../support/FileText.h"

namespace {
namespace atomic_file_access_test {

using namespace qv;
using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// A scratch folder the test's other users may pass through.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "qv-access-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        ::chmod(path.c_str(), 0755);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct stat StatOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

void Plant(const fs::path& p, uid_t owner, gid_t group, mode_t mode) {
    std::ofstream(p) << "old\n";
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

void MakeFolder(const fs::path& p, uid_t owner, gid_t group, mode_t mode) {
    fs::create_directory(p);
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// The process's umask, for one test.
struct UmaskFor {
    explicit UmaskFor(mode_t mask) : was(::umask(mask)) {}
    ~UmaskFor() { ::umask(was); }
    mode_t was;
};

// Users and groups of a shared machine, by number alone: the system needs no
// account to run a process as them.
constexpr uid_t kMember = 4101, kColleague = 4102, kUser = 4103, kPlanter = 4242;
constexpr gid_t kTeam = 4100, kSecondGroup = 4104;

struct Writer {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
const Writer kRoot{0, 0, {0}};
const Writer kTeamMember{kMember, kMember, {kMember, kTeam}};

constexpr int kCannotBecome = 201, kThrew = 202;

// Runs `body` in a child as `who`, with `mask` as its umask: the child's exit
// status, or -1. Nothing the child does reaches the test's own state.
int As(const Writer& who, mode_t mask, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(mask);
        if (::setgroups(who.groups.size(), who.groups.data()) != 0 || ::setresgid(who.gid, who.gid, who.gid) != 0 ||
            ::setresuid(who.uid, who.uid, who.uid) != 0)
            ::_exit(kCannotBecome);
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(kThrew);
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Writes "new\n" to `p` as `who`, calling `meanwhile` while the text is
// written: 0, or 1 + the errno of the failure.
int WriteAs(const Writer& who, mode_t mask, const fs::path& p, const std::function<void()>& meanwhile = {}) {
    return As(who, mask, [&] {
        errno = 0;
        const bool written = WriteFileWholeOrNothing(p, [&](const TextSink& sink) {
            sink("new\n");
            if (meanwhile) meanwhile();
        });
        return written ? 0 : 1 + errno;
    });
}

// What the shell's `>` makes of a new file `p` as `who`: open(O_CREAT, 0666).
AccessSeen MadeByTheShell(const Writer& who, mode_t mask, const fs::path& p) {
    const int status = As(who, mask, [&] {
        const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the shell's file " << p;
    AccessSeen seen = AccessOf(p);
    fs::remove(p);
    return seen;
}

constexpr int kNoUserNamespace = 200;

// Runs `body` in a child of its own user namespace, where root is mapped to
// root and nobody else is: any other owner shows as the overflow id, which
// the system refuses to give (EINVAL), as in a rootless container. The
// child's exit status, or kNoUserNamespace.
int InRootOnlyUserNamespace(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        const auto put = [](const char* file, const char* text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
            if (fd >= 0) ::close(fd);
            return done;
        };
        if (::unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/uid_map", "0 0 1") ||
            !put("/proc/self/setgroups", "deny") || !put("/proc/self/gid_map", "0 0 1"))
            ::_exit(kNoUserNamespace);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// In a user namespace (a rootless container) the system refuses an owner it
// does not map with EINVAL, and a list naming such a user as well. Keeping the
// owner is a best effort: the file is written, and is the writer's, and its old
// group's bits go with that group (the writer's group were others to it). A
// list that cannot be kept leaves the users it names and the system does not
// map out, rather than letting the owning group in through the mask; the
// entries it can still name stay.
TEST(AtomicFileAccess, WhatTheSystemWillNotKeepFailsNothingAndOpensNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of an unmapped owner is made by root";
    ScratchDir dir;
    struct Case {
        const char* name;
        uid_t owner;
        mode_t was;
        std::string list;  // set on the file before the write
        mode_t mode;
        std::string kept;  // the list after it
    };
    const Case cases[] = {
        {"an owner it does not map", 4242, 0640, "", 0600, ""},
        {"a list naming a user it does not map", 0, 0600,
         AclBytes({{kAclUserObj, 6}, {kAclUser, 6, 4343}, {kAclGroupObj, 4}, {kAclMask, 6}, {kAclOther, 0}}), 0640,
         ""},
        {"a list naming a group it maps and a user it does not", 0, 0600,
         AclBytes({{kAclUserObj, 6}, {kAclUser, 6, 4343}, {kAclGroupObj, 4}, {kAclGroup, 4, 0}, {kAclMask, 6},
                   {kAclOther, 0}}),
         0660, AclBytes({{kAclUserObj, 6}, {kAclGroupObj, 4}, {kAclGroup, 4, 0}, {kAclMask, 6}, {kAclOther, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path / "export.txt";
        ASSERT_NO_FATAL_FAILURE(Plant(p, c.owner, c.owner, c.was));
        const int listed = c.list.empty() ? 0 : SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const int status = InRootOnlyUserNamespace([&] {
            errno = 0;
            return WriteFileWholeOrNothing(p, "new\n") ? 0 : 1 + errno;
        });
        if (status == kNoUserNamespace) GTEST_SKIP() << "no user namespaces here";
        ASSERT_EQ(status, 0) << "the write failed: " << std::strerror(status - 1);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), (AccessSeen{0, 0, c.mode, c.kept}));
        fs::remove(p);
    }
}

// In a user namespace, a new file in a folder whose default list names a user
// the namespace does not map gets that user's entry as the shell's `>` does
// there: the system will not set such a list, but the file's own, inherited
// when it was made, is kept and widened.
TEST(AtomicFileAccess, InAUserNamespaceANewFileKeepsWhatItsFolderGivesUsersItDoesNotMap) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder the namespace's root may write into is made by root";
    ScratchDir dir;
    const fs::path folder = dir.path / "shared";
    fs::create_directory(folder);
    const int listed = SetAcl(folder, "system.posix_acl_default",
                              AclBytes({{kAclUserObj, 7}, {kAclUser, 6, 4343}, {kAclGroupObj, 5}, {kAclMask, 7},
                                        {kAclOther, 5}}));
    if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(listed, 0) << std::strerror(listed);
    const fs::path shell = folder / "shell.txt", ours = folder / "ours.txt";
    const int status = InRootOnlyUserNamespace([&] {
        ::umask(022);
        const int fd = ::open(shell.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 || ::close(fd) != 0) return 100;
        errno = 0;
        return WriteFileWholeOrNothing(ours, "new\n") ? 0 : 1 + errno;
    });
    if (status == kNoUserNamespace) GTEST_SKIP() << "no user namespaces here";
    ASSERT_EQ(status, 0) << "the write failed: " << std::strerror(status - 1);
    EXPECT_EQ(ReadFileText(ours), "new\n");
    EXPECT_NE(AccessAcl(shell), "");
    EXPECT_EQ(AccessOf(ours), AccessOf(shell));
}

// A file written over keeps its owner where the writer may give it (root),
// else the writer's; its group where the writer is a member; its mode and
// list: in a team's folder the team, the file's former owner among them, goes
// on reading and writing it, and a file root writes for a user (through sudo)
// in the user's own folder stays theirs. In a sticky folder the files of the
// writer and of the folder's owner are theirs to keep too.
TEST(AtomicFileAccess, AFileWrittenOverWhereOthersShareItsFolderKeepsItsOwnerGroupModeAndList) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users and their writes need root";
    ScratchDir dir;
    const std::string secondGroup =
        AclBytes({{kAclUserObj, 6}, {kAclGroupObj, 6}, {kAclGroup, 6, kSecondGroup}, {kAclMask, 6}, {kAclOther, 0}});
    const std::string writeOnly =
        AclBytes({{kAclUserObj, 2}, {kAclUser, 2, kUser}, {kAclGroupObj, 0}, {kAclMask, 2}, {kAclOther, 0}});
    struct Case {
        const char* name;
        uid_t folderOwner;
        gid_t folderGroup;
        mode_t folderMode;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string list;
        const Writer& writer;
        uid_t ownerAfter;
    };
    const Case cases[] = {
        {"a team's folder, a member over a colleague's file", 0, kTeam, 0770, kColleague, kTeam, 0660, "",
         kTeamMember, kMember},
        {"a team's folder, root over a colleague's file", 0, kTeam, 0770, kColleague, kTeam, 0660, "", kRoot,
         kColleague},
        {"a team's setgid folder, a member over a colleague's file", 0, kTeam, 02775, kColleague, kTeam, 0664, "",
         kTeamMember, kMember},
        {"a team's setgid folder, root over a colleague's file", 0, kTeam, 02775, kColleague, kTeam, 0664, "", kRoot,
         kColleague},
        {"a team's folder, a member over a file shared with a second group", 0, kTeam, 0770, kColleague, kTeam, 0660,
         secondGroup, kTeamMember, kMember},
        {"a team's folder, root over a file shared with a second group", 0, kTeam, 0770, kColleague, kTeam, 0660,
         secondGroup, kRoot, kColleague},
        {"a user's own group-writable folder, root over the user's file", kUser, kUser, 0775, kUser, kUser, 0664, "",
         kRoot, kUser},
        {"a user's own sticky folder, root over the user's file", kUser, kUser, 01777, kUser, kUser, 0640, "", kRoot,
         kUser},
        {"a sticky folder open to all, a member over a file of their own", 0, 0, 01777, kMember, kMember, 0600, "",
         kTeamMember, kMember},
        {"a member's own folder, a write-only file of theirs with a list", kMember, kMember, 0755, kMember, kMember,
         0200, writeOnly, kTeamMember, kMember},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path / std::to_string(++n), p = folder / "export.txt";
        ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, c.folderOwner, c.folderGroup, c.folderMode));
        ASSERT_NO_FATAL_FAILURE(Plant(p, c.owner, c.group, c.mode));
        const int listed = c.list.empty() ? 0 : SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        AccessSeen expected = AccessOf(p);
        expected.uid = c.ownerAfter;
        const int status = WriteAs(c.writer, 022, p);
        ASSERT_EQ(status, 0) << "the write failed: " << std::strerror(status - 1);
        EXPECT_EQ(AccessOf(p), expected);
        EXPECT_EQ(ReadFileText(p), "new\n");
    }
}

// A file another user left in a sticky folder others may write into (/tmp,
// a team's sticky folder) is not the writer's to keep: root's export there
// gets what a new file of root's gets, as the shell's `>` would make it (the
// umask, or the folder's default list), and nothing of the file's owner, bits
// or list: whoever planted it must not decide who reads what root wrote.
TEST(AtomicFileAccess, AFilePlantedInAStickyFolderGetsWhatANewFileGetsThere) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a file of another user needs root";
    ScratchDir dir;
    const std::string namedReaders = AclBytes(
        {{kAclUserObj, 6}, {kAclUser, 6, 4343}, {kAclGroupObj, 4}, {kAclGroup, 4, 4344}, {kAclMask, 6}, {kAclOther, 4}});
    const std::string folderDefault =
        AclBytes({{kAclUserObj, 7}, {kAclUser, 6, 4345}, {kAclGroupObj, 5}, {kAclMask, 7}, {kAclOther, 0}});
    struct Case {
        const char* name;
        gid_t folderGroup;
        mode_t folderMode;
        std::string folderDefault;
        uid_t owner;
        mode_t planted;
        std::string list;
        mode_t umask;
    };
    const Case cases[] = {
        {"read-only to all, umask 022", 0, 01777, "", kPlanter, 0444, "", 022},
        {"read-only to all, umask 077", 0, 01777, "", kPlanter, 0444, "", 077},
        {"open to all, umask 022", 0, 01777, "", kPlanter, 0666, "", 022},
        {"open to all, umask 077", 0, 01777, "", kPlanter, 0666, "", 077},
        {"named readers in its list, umask 022", 0, 01777, "", kPlanter, 0600, namedReaders, 022},
        {"named readers in its list, umask 077", 0, 01777, "", kPlanter, 0600, namedReaders, 077},
        {"named readers in its list, a folder with a default list", 0, 01777, folderDefault, kPlanter, 0600,
         namedReaders, 077},
        {"a member's file in a team's sticky folder", kTeam, 01770, "", kMember, 0660, "", 022},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path / std::to_string(++n), p = folder / "export.txt";
        ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, 0, c.folderGroup, c.folderMode));
        int listed = c.folderDefault.empty() ? 0 : SetAcl(folder, "system.posix_acl_default", c.folderDefault);
        ASSERT_NO_FATAL_FAILURE(Plant(p, c.owner, c.owner, c.planted));
        if (listed == 0 && !c.list.empty()) listed = SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const AccessSeen expected = MadeByTheShell(kRoot, c.umask, folder / "shell.txt");
        const int status = WriteAs(kRoot, c.umask, p);
        ASSERT_EQ(status, 0) << "the write failed: " << std::strerror(status - 1);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), expected);
    }
}

// A file swapped for another while the text is written (a member of a group
// that may write into the folder renames a file of theirs over it) is not the
// file the user asked to replace: root's export gets a new file's access, and
// neither the swapped file's owner, bits and list, nor a mix of the two files'.
TEST(AtomicFileAccess, AFileSwappedWhileTheTextIsWrittenLendsTheExportNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user and their swap need root";
    ScratchDir dir;
    const fs::path folder = dir.path / "team";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, 0, kTeam, 0770));
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
    };
    for (const Case& c : {Case{"root's own private file", 0, 0}, Case{"a colleague's private file", kColleague, kTeam}}) {
        SCOPED_TRACE(c.name);
        const fs::path p = folder / "export.txt", swapped = folder / "swapped.txt";
        ASSERT_NO_FATAL_FAILURE(Plant(p, c.owner, c.group, 0600));
        ASSERT_NO_FATAL_FAILURE(Plant(swapped, kPlanter, kTeam, 0666));
        const int listed = SetAccessAcl(
            swapped, {{kAclUserObj, 6}, {kAclUser, 6, kPlanter + 1}, {kAclGroupObj, 6}, {kAclMask, 6}, {kAclOther, 6}});
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const AccessSeen expected = MadeByTheShell(kRoot, 022, folder / "shell.txt");
        const int status = WriteAs(kRoot, 022, p, [&] { fs::rename(swapped, p); });
        ASSERT_EQ(status, 0) << "the write failed: " << std::strerror(status - 1);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), expected);
        fs::remove(p);
    }
}

// A file shared with a named user through its access list keeps the list, and
// its owning group stays without the access the list gives that user.
TEST(AtomicFileAccess, AFileWrittenOverKeepsItsAccessList) {
    ScratchDir dir;
    const fs::path p = dir.path / "export.txt";
    std::ofstream(p) << "old\n";
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    const int listed =
        SetAccessAcl(p, {{kAclUserObj, 6}, {kAclUser, 6, 65534}, {kAclGroupObj, 0}, {kAclMask, 6}, {kAclOther, 0}});
    if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(listed, 0) << std::strerror(listed);
    const std::string list = AccessAcl(p);
    ASSERT_FALSE(list.empty());
    ASSERT_TRUE(WriteFileWholeOrNothing(p, "new\n"));
    EXPECT_EQ(ReadFileText(p), "new\n");
    EXPECT_TRUE(AccessAcl(p) == list) << "the access list was lost or changed";
    EXPECT_EQ(StatOf(p).st_mode & 07777, mode_t(0660));  // the mask's bits, as before
}

// In a folder with a default access list, a new file gets what the shell's
// `>` (open with O_CREAT and 0666) makes there: the list limited by 0666, the
// umask ignored. While its text is written, nobody but the owner may read it.
TEST(AtomicFileAccess, ANewFileGetsWhatTheShellGivesItInItsFolder) {
    ScratchDir dir;
    const UmaskFor mask(022);
    struct Case {
        const char* name;
        std::string defaultList;
    };
    const Case cases[] = {
        {"others kept out, the group may write",
         AclBytes({{kAclUserObj, 7}, {kAclGroupObj, 6}, {kAclOther, 0}})},
        {"a named user let in",
         AclBytes({{kAclUserObj, 7}, {kAclUser, 6, 65534}, {kAclGroupObj, 5}, {kAclMask, 7}, {kAclOther, 0}})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path / std::to_string(++n);
        fs::create_directory(folder);
        const int listed = SetAcl(folder, "system.posix_acl_default", c.defaultList);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const fs::path shell = folder / "shell.txt", ours = folder / "ours.txt";
        const int fd = ::open(shell.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        std::vector<mode_t> whileWritten;
        ASSERT_TRUE(WriteFileWholeOrNothing(ours, [&](const TextSink& sink) {
            sink("new\n");
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path() != shell) whileWritten.push_back(StatOf(e.path()).st_mode & 077);
        }));
        EXPECT_EQ(whileWritten, std::vector<mode_t>{0}) << "with a list, the group bits are its mask";
        EXPECT_EQ(StatOf(shell).st_mode & 07, mode_t(0));
        EXPECT_EQ(StatOf(ours).st_mode & 07777, StatOf(shell).st_mode & 07777);
        EXPECT_TRUE(AccessAcl(ours) == AccessAcl(shell));
        EXPECT_EQ(ReadFileText(ours), "new\n");
    }
}

}  // namespace atomic_file_access_test
}  // namespace
