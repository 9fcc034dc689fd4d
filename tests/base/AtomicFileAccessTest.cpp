// Who may read and write a file written whole: owners the system will not
// give, files planted in shared folders, access lists kept and inherited.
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

struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "qv-access-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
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

void Plant(const fs::path& p, uid_t owner, mode_t mode) {
    std::ofstream(p) << "old\n";
    ASSERT_EQ(::chown(p.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// The process's umask, for one test.
struct UmaskFor {
    explicit UmaskFor(mode_t mask) : was(::umask(mask)) {}
    ~UmaskFor() { ::umask(was); }
    mode_t was;
};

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
// list that cannot be kept leaves the named user out rather than letting the
// owning group in through the mask.
TEST(AtomicFileAccess, WhatTheSystemWillNotKeepFailsNothingAndOpensNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of an unmapped owner is made by root";
    ScratchDir dir;
    struct Case {
        const char* name;
        uid_t owner;
        mode_t was;
        bool listed;  // user 4343 may read and write, the owning group read
        mode_t mode;
    };
    const Case cases[] = {
        {"an owner it does not map", 4242, 0640, false, 0600},
        {"a list naming a user it does not map", 0, 0600, true, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path / "export.txt";
        ASSERT_NO_FATAL_FAILURE(Plant(p, c.owner, c.was));
        const int listed = c.listed ? SetAccessAcl(p, {{kAclUserObj, 6}, {kAclUser, 6, 4343}, {kAclGroupObj, 4},
                                                       {kAclMask, 6}, {kAclOther, 0}})
                                    : 0;
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const int status = InRootOnlyUserNamespace([&] {
            errno = 0;
            return WriteFileWholeOrNothing(p, "new\n") ? 0 : 1 + errno;
        });
        if (status == kNoUserNamespace) GTEST_SKIP() << "no user namespaces here";
        ASSERT_EQ(status, 0) << "the write failed: " << std::strerror(status - 1);
        EXPECT_EQ(ReadFileText(p), "new\n");
        const struct stat st = StatOf(p);
        EXPECT_EQ(st.st_uid, uid_t(0));
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << st.st_mode;
        EXPECT_EQ(AccessAcl(p), "");
        fs::remove(p);
    }
}

// Root writing over a file another user left in a folder anyone may write to
// (/tmp): the file stays root's, and neither its group, nor others, nor a user
// its list names may rewrite it.
TEST(AtomicFileAccess, AFilePlantedInASharedFolderIsNeitherGivenBackNorLeftWritable) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a file of another user needs root";
    ScratchDir dir;
    const fs::path shared = dir.path / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    struct Case {
        const char* name;
        bool listed;
    };
    for (const Case& c : {Case{"open to all", false}, Case{"open to a named user", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path p = shared / "export.txt";
        ASSERT_NO_FATAL_FAILURE(Plant(p, 4242, 0666));
        const int listed = c.listed ? SetAccessAcl(p, {{kAclUserObj, 6}, {kAclUser, 6, 4343}, {kAclGroupObj, 6},
                                                       {kAclMask, 6}, {kAclOther, 6}})
                                    : 0;
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        ASSERT_TRUE(WriteFileWholeOrNothing(p, "root's\n"));
        EXPECT_EQ(ReadFileText(p), "root's\n");
        const struct stat st = StatOf(p);
        EXPECT_EQ(st.st_uid, uid_t(0));
        EXPECT_NE(st.st_gid, gid_t(4242));
        // With a list, the group bits are its mask, which bounds the named user.
        EXPECT_EQ(st.st_mode & 022, mode_t(0)) << std::oct << st.st_mode;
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
