// Who may read and write a file written whole: owners and groups kept in
// shared folders, owners the system will not give, files planted in sticky
// folders, swapped while the text is written or written twice at once,
// access lists kept and inherited, files the user may not write left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "../support/AccessLists.h"
#include "../support/FileText.h"
#include "../support/WritingUsers.h"

namespace {
namespace atomic_file_access_test {

using namespace qv;
using namespace qvtest;
namespace fs = std::filesystem;

namespace {

struct stat StatOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

// A folder and the file in it, each with its owner, group and mode.
struct FolderAndFile {
    uid_t folderOwner;
    gid_t folderGroup;
    mode_t folderMode;
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// Makes the folder `name` of `dir` and its file export.txt as `place` says:
// the file's path.
fs::path MakeFolderAndFile(const fs::path& dir, const std::string& name, const FolderAndFile& place) {
    const fs::path folder = dir / name, p = folder / "export.txt";
    MakeFolder(folder, place.folderOwner, place.folderGroup, place.folderMode);
    if (!::testing::Test::HasFatalFailure()) PlantFile(p, place.owner, place.group, place.mode);
    return p;
}

// Two exports of the same file at once: one begins, holds the file and writes
// its text; the other begins and ends meanwhile; then the first ends too.
// True where both were written.
bool TwoAtOnce(const fs::path& p, bool laterOneOnAThread) {
    std::atomic<int> stage{0};  // 1: the first one is writing; 2: the other has ended
    const auto first = [&] {
        const bool written = WriteFileWholeOrNothing(p, [&](const TextSink& sink) {
            sink("first\n");
            stage.store(1);
            stage.notify_all();
            stage.wait(1);
        });
        stage.store(std::max(stage.load(), 1));  // a write that failed early holds nobody up
        stage.notify_all();
        return written;
    };
    const auto other = [&] {
        stage.wait(0);
        const bool written = WriteFileWholeOrNothing(p, "other\n");
        stage.store(2);
        stage.notify_all();
        return written;
    };
    bool onThread = false, here = false;
    std::thread thread([&] { onThread = laterOneOnAThread ? other() : first(); });
    here = laterOneOnAThread ? first() : other();
    thread.join();
    return onThread && here;
}

}  // namespace

// In a user namespace (a rootless container) the system refuses an owner it
// does not map with EINVAL, and a list naming such a user as well: a new
// file could not carry what the file had, so the text is written into the
// file itself, as `>` writes it, and its owner, bits and list stay as they
// were. Nobody loses access and nobody gains it.
TEST(AtomicFileAccess, InAUserNamespaceWhatANewFileCannotCarryIsWrittenIntoTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of an unmapped owner is made by root";
    SharedScratch dir;
    struct Case {
        const char* name;
        uid_t owner;
        mode_t was;
        std::string list;  // set on the file before the write
    };
    const Case cases[] = {
        {"an owner it does not map, a file others may write", 4242, 0662, ""},
        {"a list naming a user it does not map", 0, 0600,
         AclBytes({{kAclUserObj, 6}, {kAclUser, 6, 4343}, {kAclGroupObj, 4}, {kAclMask, 6}, {kAclOther, 0}})},
        {"a list naming a group it maps and a user it does not", 0, 0600,
         AclBytes({{kAclUserObj, 6}, {kAclUser, 6, 4343}, {kAclGroupObj, 4}, {kAclGroup, 4, 0}, {kAclMask, 6},
                   {kAclOther, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path / "export.txt";
        ASSERT_NO_FATAL_FAILURE(PlantFile(p, c.owner, c.owner, c.was));
        const int listed = c.list.empty() ? 0 : SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const AccessSeen was = AccessOf(p);
        const ino_t inode = StatOf(p).st_ino;
        const WriteOutcome outcome = WriteFromOwnNamespace(kRoot, p);
        if (outcome.error == -kNoUserNamespace) GTEST_SKIP() << kNoUserNamespaceWhy;
        ASSERT_EQ(outcome, kWritten);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), was);
        EXPECT_EQ(StatOf(p).st_ino, inode) << "replaced, not written into";
        fs::remove(p);
    }
}

// In a user namespace, a new file in a folder whose default list names a user
// the namespace does not map gets that user's entry as the shell's `>` does
// there: the system will not set such a list, but the file's own, inherited
// when it was made, is kept and widened.
TEST(AtomicFileAccess, InAUserNamespaceANewFileKeepsWhatItsFolderGivesUsersItDoesNotMap) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder the namespace's root may write into is made by root";
    SharedScratch dir;
    const fs::path folder = dir.path / "shared";
    fs::create_directory(folder);
    const int listed = SetAcl(folder, "system.posix_acl_default",
                              AclBytes({{kAclUserObj, 7}, {kAclUser, 6, 4343}, {kAclGroupObj, 5}, {kAclMask, 7},
                                        {kAclOther, 5}}));
    if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
    ASSERT_EQ(listed, 0) << std::strerror(listed);
    const fs::path shell = folder / "shell.txt", ours = folder / "ours.txt";
    const int status = InOwnUserNamespace(kRoot, [&] {
        ::umask(022);
        const int fd = ::open(shell.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 || ::close(fd) != 0) return 100;
        errno = 0;
        return WriteFileWholeOrNothing(ours, "new\n") ? 0 : 1 + errno;
    });
    if (status == kNoUserNamespace) GTEST_SKIP() << kNoUserNamespaceWhy;
    ASSERT_EQ(status, 0) << "the write failed: " << std::strerror(status - 1);
    EXPECT_EQ(ReadFileText(ours), "new\n");
    EXPECT_NE(AccessAcl(shell), "");
    EXPECT_EQ(AccessOf(ours), AccessOf(shell));
}

// A file written over keeps its owner, group, mode and list: in a team's
// folder the team, the file's owner among them, goes on reading and writing
// it, and a file root writes for a user (through sudo) in the user's own
// folder stays theirs. The writer's own file is replaced by a new one that
// carries all of that; another's is written into, as `>` writes it.
TEST(AtomicFileAccess, AFileWrittenOverWhereOthersShareItsFolderKeepsItsOwnerGroupModeAndList) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users and their writes need root";
    SharedScratch dir;
    const std::string secondGroup =
        AclBytes({{kAclUserObj, 6}, {kAclGroupObj, 6}, {kAclGroup, 6, kSecondGroup}, {kAclMask, 6}, {kAclOther, 0}});
    const std::string writeOnly =
        AclBytes({{kAclUserObj, 2}, {kAclUser, 2, kUser}, {kAclGroupObj, 0}, {kAclMask, 2}, {kAclOther, 0}});
    struct Case {
        const char* name;
        FolderAndFile place;
        std::string list;
        const Writer& writer;
        bool inPlace;
    };
    const Case cases[] = {
        {"a team's folder, a member over a colleague's file", {0, kTeam, 0770, kColleague, kTeam, 0660}, "",
         kTeamMember, true},
        {"a team's folder, root over a colleague's file", {0, kTeam, 0770, kColleague, kTeam, 0660}, "", kRoot,
         true},
        {"a team's setgid folder, a member over a colleague's file", {0, kTeam, 02775, kColleague, kTeam, 0664}, "",
         kTeamMember, true},
        {"a team's setgid folder, root over a colleague's file", {0, kTeam, 02775, kColleague, kTeam, 0664}, "",
         kRoot, true},
        {"a team's folder, a member over a file shared with a second group", {0, kTeam, 0770, kColleague, kTeam, 0660},
         secondGroup, kTeamMember, true},
        {"a team's folder, root over a file shared with a second group", {0, kTeam, 0770, kColleague, kTeam, 0660},
         secondGroup, kRoot, true},
        {"a user's own group-writable folder, root over the user's file", {kUser, kUser, 0775, kUser, kUser, 0664},
         "", kRoot, true},
        {"a user's own sticky folder, root over the user's file", {kUser, kUser, 01777, kUser, kUser, 0640}, "",
         kRoot, true},
        {"a sticky folder open to all, a member over a file of their own", {0, 0, 01777, kMember, kMember, 0600}, "",
         kTeamMember, false},
        {"a member's own folder, a write-only file of theirs with a list",
         {kMember, kMember, 0755, kMember, kMember, 0200}, writeOnly, kTeamMember, false},
        {"a team's folder, a member over a file of their own shared with the team",
         {0, kTeam, 0770, kMember, kTeam, 0660}, secondGroup, kTeamMember, false},
        {"a team's folder, root over a file of its own shared with the team", {0, kTeam, 0770, 0, kTeam, 0640}, "",
         kRoot, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = MakeFolderAndFile(dir.path, std::to_string(++n), c.place);
        ASSERT_FALSE(HasFatalFailure());
        const int listed = c.list.empty() ? 0 : SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const AccessSeen expected = AccessOf(p);
        const ino_t inode = StatOf(p).st_ino;
        ASSERT_EQ(WriteAs(c.writer, 022, p), kWritten);
        EXPECT_EQ(AccessOf(p), expected);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(StatOf(p).st_ino == inode, c.inPlace) << (c.inPlace ? "replaced" : "written into");
        EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
    }
}

// A file another user left in a sticky folder others may write into (/tmp,
// a team's sticky folder) is not the writer's to keep: root's export there
// gets what a new file of root's gets, as the shell's `>` would make it (the
// umask, or the folder's default list), and nothing of the file's owner, bits
// or list: whoever planted it must not decide who reads what root wrote.
TEST(AtomicFileAccess, AFilePlantedInAStickyFolderGetsWhatANewFileGetsThere) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a file of another user needs root";
    SharedScratch dir;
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
        ASSERT_NO_FATAL_FAILURE(PlantFile(p, c.owner, c.owner, c.planted));
        if (listed == 0 && !c.list.empty()) listed = SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const AccessSeen expected = MadeByTheShell(kRoot, c.umask, folder / "shell.txt");
        ASSERT_EQ(WriteAs(kRoot, c.umask, p), kWritten);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), expected);
    }
}

// A file swapped for another while the text is written (a member of a group
// that may write into the folder renames a file, a FIFO or a link of theirs
// over it, an editor saves it by rename) is not the file the user asked to
// replace, and what is there now was never looked at: root's export takes
// the name as a new file of root's alone (0600, no list), which gives
// nobody anything of either file. Nothing is written into what was swapped
// in, nor through it.
TEST(AtomicFileAccess, AFileSwappedWhileTheTextIsWrittenGivesWayToAPrivateFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user and their swap need root";
    SharedScratch dir;
    const fs::path folder = dir.path / "team", elsewhere = dir.path / "theirs.txt";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, 0, kTeam, 0770));
    ASSERT_NO_FATAL_FAILURE(PlantFile(elsewhere, kPlanter, kTeam, 0666));
    const std::string keepsOneOut =
        AclBytes({{kAclUserObj, 6}, {kAclUser, 0, kUser}, {kAclGroupObj, 4}, {kAclMask, 4}, {kAclOther, 4}});
    enum Swap { kOpenFile, kFifo, kLink, kEditorsSave };
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string list;
        Swap swap;
    };
    const Case cases[] = {
        {"root's private file, swapped for a member's open file", 0, 0, 0600, "", kOpenFile},
        {"a colleague's private file, swapped for a member's open file", kColleague, kTeam, 0600, "", kOpenFile},
        {"root's private file, swapped for a member's FIFO", 0, 0, 0600, "", kFifo},
        {"root's private file, swapped for a member's link", 0, 0, 0600, "", kLink},
        {"root's file that keeps one user out, saved by an editor meanwhile", 0, 0, 0644, keepsOneOut, kEditorsSave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = folder / "export.txt", swapped = folder / "swapped";
        ASSERT_NO_FATAL_FAILURE(PlantFile(p, c.owner, c.group, c.mode));
        const int listed = c.list.empty() ? 0 : SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const AccessSeen expected{0, 0, 0600, ""};
        if (c.swap == kOpenFile) {
            ASSERT_NO_FATAL_FAILURE(PlantFile(swapped, kPlanter, kTeam, 0666));
            ASSERT_EQ(SetAccessAcl(swapped, {{kAclUserObj, 6}, {kAclUser, 6, kPlanter + 1}, {kAclGroupObj, 6},
                                             {kAclMask, 6}, {kAclOther, 6}}),
                      0);
        } else if (c.swap == kFifo) {
            ASSERT_EQ(::mkfifo(swapped.c_str(), 0666), 0);
            ASSERT_EQ(::chown(swapped.c_str(), kPlanter, kTeam), 0);
        } else if (c.swap == kLink) {
            fs::create_symlink(elsewhere, swapped);
            ASSERT_EQ(::lchown(swapped.c_str(), kPlanter, kTeam), 0);
        } else {
            ASSERT_NO_FATAL_FAILURE(PlantFile(swapped, 0, 0, 0644));
        }
        ASSERT_EQ(WriteAs(kRoot, 022, p, [&] { fs::rename(swapped, p); }), kWritten);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), expected);
        EXPECT_EQ(ReadFileText(elsewhere), "old\n");
        fs::remove(p);
    }
}

// Two exports of one private file at once (or an export while another program
// saves the file by rename): each finds the name leading to a file other than
// the one it began with, and gives its export no more than both: the file
// stays private in every round, whichever export ends last.
TEST(AtomicFileAccess, TwoExportsAtOnceOverAPrivateFileLeaveItPrivate) {
    if (::geteuid() != 0) GTEST_SKIP() << "the writers' users need root";
    SharedScratch dir;
    struct Case {
        const char* name;
        const Writer& writer;
    };
    for (const Case& c : {Case{"root, umask 022", kRoot}, Case{"a user in her own folder, umask 022", kLoneUser}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path / std::to_string(c.writer.uid), p = folder / "export.txt";
        ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, c.writer.uid, c.writer.gid, 0755));
        ASSERT_NO_FATAL_FAILURE(PlantFile(p, c.writer.uid, c.writer.gid, 0600));
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(As(c.writer, 022, [&] { return TwoAtOnce(p, round % 2 == 1) ? 0 : 1; }), 0);
            EXPECT_EQ(AccessOf(p), (AccessSeen{c.writer.uid, c.writer.gid, 0600, ""}));
            EXPECT_EQ(ReadFileText(p), "first\n");
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        }
    }
}

// A user in a user namespace of her own (`unshare -r`, a rootless container)
// writes over her file in a team's setgid folder: the system will not give
// the file the team's group (the namespace does not map it), but the
// temporary has it already from the folder, and the team goes on reading and
// writing the file, as with `cp` and `>`.
TEST(AtomicFileAccess, InAUserNamespaceAFileKeepsTheGroupItsFolderGaveTheTemporary) {
    if (::geteuid() != 0) GTEST_SKIP() << "a team's folder and its member need root";
    SharedScratch dir;
    const fs::path folder = dir.path / "team", p = folder / "export.txt";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, 0, kTeam, 02770));
    ASSERT_NO_FATAL_FAILURE(PlantFile(p, kMember, kTeam, 0660));
    const int status = InOwnUserNamespace(kTeamMember, [&] { return WriteFileWholeOrNothing(p, "new\n") ? 0 : 1; });
    if (status == kNoUserNamespace) GTEST_SKIP() << kNoUserNamespaceWhy;
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadFileText(p), "new\n");
    EXPECT_EQ(AccessOf(p), (AccessSeen{kMember, kTeam, 0660, ""}));
}

// As `>` and `cp`, the writer does not replace a file the user may not write:
// a colleague's that the team may only read, a private file of another user
// of a group the writer is in, one's own read-only file. Nor one in a folder
// that takes no new files from the user, where the words say so rather than
// blame the file. The file stays as it was, and nothing is left beside it.
TEST(AtomicFileAccess, AFileTheUserMayNotWriteOrMakeBesideIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "the files of other users need root";
    SharedScratch dir;
    const std::string readOnly = "the file is read-only for you";
    const std::string noNewFiles =
        "its folder takes no new files from you, and the text is first written whole to a new file beside it";
    struct Case {
        const char* name;
        FolderAndFile place;
        const Writer& writer;
        std::string reason;
    };
    const Case cases[] = {
        {"a member over a colleague's file the team may only read", {0, kTeam, 0770, kColleague, kTeam, 0640},
         kTeamMember, readOnly},
        {"a member of her group over her private file in her folder", {kUser, kUser, 0775, kUser, kUser, 0600},
         kUsersGroupMember, readOnly},
        {"a user over her own read-only file", {kUser, kUser, 0755, kUser, kUser, 0444}, kLoneUser, readOnly},
        {"a user's own file in a folder she may not write into", {0, 0, 0755, kUser, kUser, 0644}, kLoneUser,
         noNewFiles},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = MakeFolderAndFile(dir.path, std::to_string(++n), c.place);
        ASSERT_FALSE(HasFatalFailure());
        const AccessSeen was = AccessOf(p);
        EXPECT_EQ(WriteAs(c.writer, 022, p), Refused(EACCES, c.reason));
        EXPECT_EQ(ReadFileText(p), "old\n");
        EXPECT_EQ(AccessOf(p), was);
        EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
    }
}

// A file shared with a named user through its access list keeps the list, and
// its owning group stays without the access the list gives that user.
TEST(AtomicFileAccess, AFileWrittenOverKeepsItsAccessList) {
    SharedScratch dir;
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
    SharedScratch dir;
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

// Files whose access a new file of the writer's could not carry, written
// into as `>` writes them, so that nobody's access changes: from a user
// namespace of one's own, a file of another group in a team's setgid folder
// (both groups show as one unmapped id there) and lists with entries that
// deny (a user the namespace does not map); outside one, a contractor named
// in a list that shuts the contractors' group out, and a file whose group is
// shut out while others may read it, each written by a user who is not the
// owner.
TEST(AtomicFileAccess, AccessANewFileCouldNotCarryStaysAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    SharedScratch dir;
    constexpr gid_t kContractors = 4105;
    const Writer alice{kUser, kUser, {kUser, kSecondGroup, kTeam}};
    const Writer carol{kColleague, kContractors, {kColleague, kContractors}};
    const std::string bobDenied =
        AclBytes({{kAclUserObj, 6}, {kAclUser, 0, kMember}, {kAclGroupObj, 6}, {kAclMask, 6}, {kAclOther, 4}});
    const std::string contractorsOut = AclBytes({{kAclUserObj, 6}, {kAclUser, 6, kColleague}, {kAclGroupObj, 4},
                                                 {kAclGroup, 0, kContractors}, {kAclMask, 6}, {kAclOther, 4}});
    struct Case {
        const char* name;
        FolderAndFile place;
        std::string list;
        const Writer& writer;
        bool inNamespace;
    };
    const Case cases[] = {
        {"another group's file in a team's setgid folder, its owner under unshare -r",
         {0, kTeam, 02770, kUser, kSecondGroup, 0640}, "", alice, true},
        {"a list that shuts a user out, its owner under unshare -r", {kUser, kUser, 0755, kUser, kUser, 0664},
         bobDenied, alice, true},
        {"a list that shuts a user out in a team's setgid folder, its owner under unshare -r",
         {0, kTeam, 02775, kUser, kTeam, 0664}, bobDenied, alice, true},
        {"a contractor named in a list that shuts the contractors out", {0, 0, 0777, kUser, kUser, 0644},
         contractorsOut, carol, false},
        {"a file its group may not use, written by a user of neither", {0, 0, 0777, kUser, kContractors, 0606}, "",
         kTeamMember, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = MakeFolderAndFile(dir.path, std::to_string(++n), c.place);
        ASSERT_FALSE(HasFatalFailure());
        const int listed = c.list.empty() ? 0 : SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        const AccessSeen was = AccessOf(p);
        const WriteOutcome outcome = c.inNamespace ? WriteFromOwnNamespace(c.writer, p) : WriteAs(c.writer, 022, p);
        if (outcome.error == -kNoUserNamespace) GTEST_SKIP() << kNoUserNamespaceWhy;
        EXPECT_EQ(outcome, kWritten);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), was);
        EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
    }
}

}  // namespace atomic_file_access_test
}  // namespace
