// A file written into rather than replaced: where a new file could not carry
// all the old one did (another hard link, another owner the writer cannot
// give a file to), the text is copied into the file itself, whole, under a
// lock, and kept beside it where that copy fails. Also the program's own
// private files, which are always replaced, names as long as a folder
// takes, and the words for folders that take no new file.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "../support/AccessLists.h"
#include "../support/FileText.h"
#include "../support/RefusedCalls.h"
#include "../support/SyscallTrap.h"
#include "../support/WritingUsers.h"

namespace {
namespace atomic_file_in_place_test {

using namespace qv;
using namespace qvtest;
namespace fs = std::filesystem;

namespace {

struct stat StatOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

long Entries(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

// Whether /proc/locks shows a process waiting for a lock on the file with
// inode `inode` ("1: -> FLOCK  ADVISORY  WRITE 123 fd:01:456 0 EOF").
bool SomeoneWaitsToLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos && line.find(tail) != std::string::npos) return true;
    return false;
}

// Runs `body` in a child process: its exit status, or -1.
int InAChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Clears a folder's immutable flag when the test ends, however it ends, so
// that its scratch folder can be removed.
struct Immutable {
    fs::path folder;
    bool set = false;
    explicit Immutable(const fs::path& f) : folder(f) { set = Flag(FS_IMMUTABLE_FL); }
    ~Immutable() {
        if (set) Flag(0);
    }
    bool Flag(int flags) const {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int now = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
        now = (now & ~FS_IMMUTABLE_FL) | flags;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
        ::close(fd);
        return done;
    }
};

}  // namespace

// A file with another hard link is written into: both names show the new
// text, as with `>`, and the file keeps its inode, owner, bits and list. A
// file of one name is replaced by a new file carrying all of that.
TEST(AtomicFileInPlace, AFileWithAnotherHardLinkIsWrittenIntoAndBothNamesShowTheText) {
    SharedScratch dir;
    const fs::path p = dir.path / "export.txt", other = dir.path / "other-name.txt";
    {
        std::ofstream(p) << "a longer old text than the new one\n";
    }
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    fs::create_hard_link(p, other);
    const struct stat was = StatOf(p);
    ASSERT_TRUE(WriteFileWholeOrNothing(p, "new\n"));
    EXPECT_EQ(ReadFileText(p), "new\n");
    EXPECT_EQ(ReadFileText(other), "new\n");
    const struct stat now = StatOf(p);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(now.st_nlink, 2u);
    EXPECT_EQ(Entries(dir.path), 2);
}

// In a folder others may write into, one of them may have linked any file
// they can see under the name the export takes (where the system lets anyone
// make such a link): root's export is not written into root's private file
// through it. Where a new file can carry all the file did, it replaces the
// file under this name alone, the other name keeping its text; where not (a
// set-id bit a new file does not take), the export is refused, and says why.
TEST(AtomicFileInPlace, AHardLinkInAFolderOthersMayWriteIntoIsNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "a team's folder and root's files need root";
    SharedScratch dir;
    const fs::path team = dir.path / "team", own = dir.path / "own";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(team, 0, kTeam, 02775));
    ASSERT_NO_FATAL_FAILURE(MakeFolder(own, 0, 0, 0700));
    struct Case {
        const char* name;
        mode_t mode;
        WriteOutcome outcome;
    };
    const Case cases[] = {
        {"root's private file", 0600, kWritten},
        {"root's set-id program", 04755,
         Refused(EACCES, "it has other names (hard links), one of which another user may have made in a folder "
                         "others may write into, and such a file is not written into")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path victim = own / std::to_string(++n), p = team / ("report" + std::to_string(n) + ".txt");
        ASSERT_NO_FATAL_FAILURE(PlantFile(victim, 0, 0, c.mode));
        fs::create_hard_link(victim, p);
        const AccessSeen was = AccessOf(victim);
        EXPECT_EQ(WriteAs(kRoot, 022, p), c.outcome);
        EXPECT_EQ(ReadFileText(victim), "old\n");
        EXPECT_EQ(AccessOf(victim), was);
        EXPECT_EQ(ReadFileText(p), c.outcome.written ? "new\n" : "old\n");
        if (c.outcome.written) {
            EXPECT_EQ(AccessOf(p), (AccessSeen{0, 0, c.mode, ""}));
        }
    }
    EXPECT_EQ(Entries(team), 2);
}

// Two writes into the same file at once each cut and fill it whole in turn:
// the one that comes while the other copies its text waits for the other's
// lock, and the file ends with one whole text, never the start of one over
// the rest of the other. The first write is held in the middle of its copy
// (a seccomp listener holds its copy call) until the second is seen waiting.
TEST(AtomicFileInPlace, TwoWritesIntoOneFileAtOnceLeaveOneWholeText) {
    SharedScratch dir;
    const fs::path p = dir.path / "export.txt", other = dir.path / "other-name.txt";
    {
        std::ofstream(p) << "old\n";
    }
    fs::create_hard_link(p, other);
    const ino_t inode = StatOf(p).st_ino;
    const std::string second = "the second write's text, longer than the first's\n";
    constexpr int kNoTrap = 203, kNeverWaited = 204;
    const int status = InAChild([&] {
        std::atomic<int> go{0};
        std::atomic<bool> secondWritten{false};
        std::thread later([&] {
            go.wait(0);
            secondWritten = WriteFileWholeOrNothing(p, second);
        });
        std::atomic<bool> waited{false};
        int result = 0;
        {
            const SyscallTrap trap(SYS_copy_file_range, 0, 0, 0, [&] {
                go.store(1);
                go.notify_all();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!SomeoneWaitsToLock(inode) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                waited = SomeoneWaitsToLock(inode);
            });
            if (!trap.Armed()) {
                go.store(1);
                go.notify_all();
                later.join();
                return kNoTrap;
            }
            if (!WriteFileWholeOrNothing(p, "first\n")) result = 1;
        }
        go.store(1);
        go.notify_all();
        later.join();
        if (!secondWritten) result = 2;
        if (result == 0 && !waited) result = kNeverWaited;
        return result;
    });
    if (status == kNoTrap) GTEST_SKIP() << "no seccomp listener here";
    EXPECT_EQ(status, 0) << (status == kNeverWaited ? "the second write did not wait for the first's lock"
                                                    : "a write failed");
    EXPECT_EQ(ReadFileText(p), second);
    EXPECT_EQ(ReadFileText(other), second);
    EXPECT_EQ(Entries(dir.path), 2);
}

// A copy into the file that fails part-way (the disk full) leaves the whole
// text in the temporary beside it, private to the writer, and the words
// name it: the user never has neither text.
TEST(AtomicFileInPlace, ACopyIntoTheFileThatFailsKeepsTheWholeTextBesideIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a colleague's file needs root";
    SharedScratch dir;
    const fs::path folder = dir.path / "team", p = folder / "export.txt";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, 0, kTeam, 02770));
    ASSERT_NO_FATAL_FAILURE(PlantFile(p, kColleague, kTeam, 0660));
    const auto diskFull = [] {
        if (!RefuseCalls({SYS_copy_file_range, SYS_pwrite64}, ENOSPC)) ::_exit(203);
    };
    // The temporary takes the text through write(2), which the filter lets be.
    const WriteOutcome outcome = WriteAs(kTeamMember, 022, p, diskFull);
    if (outcome.error == -203) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.error, ENOSPC);
    fs::path kept;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path() != p) kept = e.path();
    ASSERT_FALSE(kept.empty()) << "no text kept beside the file";
    EXPECT_EQ(outcome.reason, std::string(std::strerror(ENOSPC)) + "; the whole text is kept in " +
                                  kept.filename().string() + " beside it");
    EXPECT_EQ(ReadFileText(kept), "new\n");
    EXPECT_EQ(AccessOf(kept), (AccessSeen{kMember, kTeam, 0600, ""}));
    EXPECT_EQ(AccessOf(p), (AccessSeen{kColleague, kTeam, 0660, ""}));
    EXPECT_EQ(Entries(folder), 2);
}

// The program's own private files (the preferences, the updater's state) are
// always replaced by a new file only the user may read: one left root's
// (0600) in the user's folder by an earlier run as root, one the user shared
// through a list, are the user's own and private after the write.
TEST(AtomicFileInPlace, TheProgramsOwnFilesAreAlwaysReplacedByAPrivateFileOfTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "a root-owned file in a user's folder needs root";
    SharedScratch dir;
    const std::string shared =
        AclBytes({{kAclUserObj, 6}, {kAclUser, 6, kMember}, {kAclGroupObj, 4}, {kAclMask, 6}, {kAclOther, 4}});
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        std::string list;
    };
    const Case cases[] = {
        {"left root's by a run as root", 0, 0600, ""},
        {"the user's, shared through a list", kUser, 0644, shared},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path / std::to_string(++n), p = folder / "Quorvane.pref";
        ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, kUser, kUser, 0700));
        ASSERT_NO_FATAL_FAILURE(PlantFile(p, c.owner, c.owner, c.mode));
        const int listed = c.list.empty() ? 0 : SetAcl(p, "system.posix_acl_access", c.list);
        if (listed == ENOTSUP) GTEST_SKIP() << "no access lists on this file system";
        ASSERT_EQ(listed, 0) << std::strerror(listed);
        EXPECT_EQ(WriteAs(kLoneUser, 022, p, {}, {}, FileAccess::OwnerOnly), kWritten);
        EXPECT_EQ(ReadFileText(p), "new\n");
        EXPECT_EQ(AccessOf(p), (AccessSeen{kUser, kUser, 0600, ""}));
        EXPECT_EQ(Entries(folder), 1);
    }
}

// The temporary's name is bounded by what the folder takes: a file whose
// name is as long as a name may be (255 bytes) is made and written over.
TEST(AtomicFileInPlace, ANameAsLongAsTheFolderTakesIsWritten) {
    SharedScratch dir;
    const fs::path p = dir.path / std::string(255, 'n');
    for (const char* text : {"first\n", "second\n"}) {
        SCOPED_TRACE(text);
        errno = 0;
        EXPECT_TRUE(WriteFileWholeOrNothing(p, text)) << std::strerror(errno);
        EXPECT_EQ(ReadFileText(p), text);
        EXPECT_EQ(Entries(dir.path), 1);
    }
}

// A folder that takes no new file: the words say so, and blame neither the
// file nor a "new file beside it" where there is none. A new name in a
// folder the user may not write into; a file in a folder marked immutable
// (chattr +i), which even root may not add to.
TEST(AtomicFileInPlace, AFolderThatTakesNoNewFileIsNamedAsTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder and an immutable one need root";
    SharedScratch dir;
    const fs::path locked = dir.path / "locked";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(locked, 0, 0, 0755));
    EXPECT_EQ(WriteAs(kLoneUser, 022, locked / "new.txt"),
              Refused(EACCES, "its folder takes no new files from you"));
    EXPECT_EQ(Entries(locked), 0);

    const fs::path frozen = dir.path / "frozen", p = frozen / "export.txt";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(frozen, 0, 0, 0755));
    ASSERT_NO_FATAL_FAILURE(PlantFile(p, 0, 0, 0644));
    const Immutable immutable(frozen);
    if (!immutable.set) GTEST_SKIP() << "this file system takes no immutable flag: " << std::strerror(errno);
    EXPECT_EQ(WriteAs(kRoot, 022, p), Refused(EPERM, "the system lets no new file be made in its folder, and the "
                                                     "text is first written whole to a new file beside it"));
    EXPECT_EQ(ReadFileText(p), "old\n");
    EXPECT_EQ(WriteAs(kRoot, 022, frozen / "new.txt"),
              Refused(EPERM, "the system lets no new file be made in its folder"));
    EXPECT_EQ(Entries(frozen), 1);
}

}  // namespace atomic_file_in_place_test
}  // namespace
