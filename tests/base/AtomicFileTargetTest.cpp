// Where a file written whole goes on a shared machine: nobody who may write
// into a folder can aim another user's write elsewhere with a link, or take
// it with a FIFO or a device left under the name, not even by swapping the
// name between the look at it and its open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "../support/AccessLists.h"
#include "../support/FifoPeers.h"
#include "../support/FileText.h"
#include "../support/SyscallTrap.h"
#include "../support/WritingUsers.h"

namespace {
namespace atomic_file_target_test {

using namespace qv;
using namespace qvtest;
namespace fs = std::filesystem;

namespace {

const std::string kLinkAtTheEnd =
    "it is a link another user made in a folder others may write into, and such a link is not followed";
const std::string kLinkOnTheWay = "its path goes through a link another user made in a folder others may write "
                                  "into, and such a link is not followed";

std::string OthersFile(const char* kind) {
    return std::string("it is another user's ") + kind +
           " in a folder others may write into, and such a file is not written to";
}

// A private file of root's in a private folder: what a link aims at.
fs::path RootsPrivateFile(const fs::path& scratch) {
    const fs::path folder = scratch / "private", victim = folder / "victim.txt";
    MakeFolder(folder, 0, 0, 0700);
    PlantFile(victim, 0, 0, 0600);
    return victim;
}

}  // namespace

// A team member's link in a team's folder, sticky or not, would aim root's
// export at any file of root's, which the export would replace: it is not
// followed, at the end of the path nor on the way, and the export says why.
// The writer's own links there are followed as ever.
TEST(AtomicFileTarget, AMembersLinkInATeamsFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a team's folder and its member need root";
    SharedScratch dir;
    const fs::path victim = RootsPrivateFile(dir.path);
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t linkOwner;
        bool onTheWay;  // the link stands for the victim's folder
        WriteOutcome outcome;
    };
    const Case cases[] = {
        {"a member's link in a sticky team folder", 01770, kMember, false, Refused(EACCES, kLinkAtTheEnd)},
        {"a member's link in a team folder", 0770, kMember, false, Refused(EACCES, kLinkAtTheEnd)},
        {"a member's link to a folder, on the way", 0770, kMember, true, Refused(EACCES, kLinkOnTheWay)},
        {"root's own link in a team folder", 0770, 0, false, kWritten},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path team = dir.path / ("team" + std::to_string(++n)), link = team / "link";
        ASSERT_NO_FATAL_FAILURE(MakeFolder(team, 0, kTeam, c.folderMode));
        fs::create_symlink(c.onTheWay ? victim.parent_path() : victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, kTeam), 0);
        EXPECT_EQ(WriteAs(kRoot, 022, c.onTheWay ? link / victim.filename() : link), c.outcome);
        EXPECT_EQ(ReadFileText(victim), c.outcome.written ? "new\n" : "old\n");
        EXPECT_EQ(AccessOf(victim), (AccessSeen{0, 0, 0600, ""}));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(std::distance(fs::directory_iterator(team), fs::directory_iterator()), 1);
        ASSERT_NO_FATAL_FAILURE(PlantFile(victim, 0, 0, 0600));
    }
}

// Another user's FIFO or device under the name in a sticky folder others may
// write into (/tmp) is theirs: root's export is not written into it, where
// whoever reads the FIFO would get it; root's own FIFO there is written as
// ever.
TEST(AtomicFileTarget, AnotherUsersFifoOrDeviceInASharedStickyFolderIsNotWrittenTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root";
    SharedScratch dir;
    const fs::path shared = dir.path / "shared";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(shared, 0, 0, 01777));
    struct Case {
        const char* name;
        bool fifo;
        uid_t owner;
        WriteOutcome outcome;
    };
    const Case cases[] = {
        {"another user's FIFO", true, kPlanter, Refused(EACCES, OthersFile("FIFO"))},
        {"another user's device", false, kPlanter, Refused(EACCES, OthersFile("device"))},
        {"root's own FIFO", true, 0, kWritten},
    };
    bool devicesMade = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = shared / "x";
        // The device is the system's null device: written into, it swallows the text.
        const int made = c.fifo ? ::mkfifo(p.c_str(), 0666) : ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3));
        if (made != 0 && !c.fifo) {
            devicesMade = false;
            continue;
        }
        ASSERT_EQ(made, 0);
        ASSERT_EQ(::lchown(p.c_str(), c.owner, c.owner), 0);
        std::unique_ptr<FifoReader> reader;
        if (c.fifo) reader = std::make_unique<FifoReader>(p, 4);
        EXPECT_EQ(WriteAs(kRoot, 077, p), c.outcome);
        if (reader) {
            // A writer that comes and goes ends the reader's wait where the
            // export never came.
            const int writer = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            EXPECT_EQ(reader->Finish(), c.outcome.written ? "new\n" : "");
        }
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.fifo);
        fs::remove(p);
    }
    if (!devicesMade) GTEST_SKIP() << "no device nodes may be made here";
}

// A FIFO of root's, written into as it is, swapped for another user's link
// between the look at the name and its open: the open does not follow the
// link, and the name, looked at again, is a link root does not follow there.
// The file it leads to keeps its text.
TEST(AtomicFileTarget, AFifoSwappedForALinkAsItIsOpenedIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
    SharedScratch dir;
    const fs::path victim = RootsPrivateFile(dir.path);
    const fs::path shared = dir.path / "shared", p = shared / "x", link = shared / "swap";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(shared, 0, 0, 01777));
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), kPlanter, kPlanter), 0);
    constexpr int kNoTrap = 203;
    std::unique_ptr<SyscallTrap> trap;
    // The open of what is written into as it is: for writing, not waiting.
    const auto armTrap = [&] {
        trap = std::make_unique<SyscallTrap>(SYS_openat, 2, uint32_t(O_ACCMODE | O_NONBLOCK),
                                             uint32_t(O_WRONLY | O_NONBLOCK), [&] { fs::rename(link, p); });
        if (!trap->Armed()) ::_exit(kNoTrap);
    };
    const WriteOutcome outcome = WriteAs(kRoot, 077, p, {}, armTrap);
    if (outcome.error == -kNoTrap) GTEST_SKIP() << "no seccomp listener here";
    EXPECT_EQ(outcome, Refused(EACCES, kLinkAtTheEnd));
    EXPECT_EQ(ReadFileText(victim), "old\n");
    EXPECT_TRUE(fs::is_symlink(p)) << "the swap was made";
}

// Root's own link in a team's folder that is not sticky, which any member may
// rename: a member exchanges it for a link of theirs to root's private file
// (renameat2 with RENAME_EXCHANGE, over and over, beside 200 exports), or
// exchanges the two at the very moment the link's text is read. The link's
// owner and its text come from one descriptor, so whatever the names hold
// at any moment, root's export either follows root's own link or is refused
// at the member's: root's private file is never replaced. At the end of the
// path and on the way to it.
TEST(AtomicFileTarget, ALinkExchangedForAMembersLinkNeverLendsItsOwnerToTheOthersText) {
    if (::geteuid() != 0) GTEST_SKIP() << "a team's folder and its member need root";
    SharedScratch dir;
    const fs::path victim = RootsPrivateFile(dir.path);
    const ino_t victimInode = [&] {
        struct stat st {};
        ::stat(victim.c_str(), &st);
        return st.st_ino;
    }();
    struct Case {
        const char* name;
        bool onTheWay;
        bool atTheRead;  // one exchange, at the read of the link's text; else a loop beside 200 exports
    };
    const Case cases[] = {
        {"at the end, exchanged in a loop", false, false},
        {"on the way, exchanged in a loop", true, false},
        {"at the end, exchanged at the read of its text", false, true},
        {"on the way, exchanged at the read of its text", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path team = dir.path / ("team" + std::to_string(++n));
        ASSERT_NO_FATAL_FAILURE(MakeFolder(team, 0, kTeam, 02775));
        ASSERT_NO_FATAL_FAILURE(MakeFolder(team / "real", 0, kTeam, 02775));
        ASSERT_NO_FATAL_FAILURE(PlantFile(team / "real" / victim.filename(), 0, kTeam, 0664));
        const fs::path ours = team / "ours", theirs = team / "theirs";
        fs::create_symlink(c.onTheWay ? fs::path("real") : fs::path("real") / victim.filename(), ours);
        fs::create_symlink(c.onTheWay ? victim.parent_path() : victim, theirs);
        ASSERT_EQ(::lchown(theirs.c_str(), kMember, kTeam), 0);
        const fs::path target = c.onTheWay ? ours / victim.filename() : ours;
        const auto exchange = [&] {
            return ::syscall(SYS_renameat2, AT_FDCWD, ours.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE) == 0;
        };
        if (c.atTheRead) {
            constexpr int kNoTrap = 203;
            std::unique_ptr<SyscallTrap> trap;
            const auto armTrap = [&] {
                trap = std::make_unique<SyscallTrap>(SYS_readlinkat, 0, 0, 0, [&] { exchange(); });
                if (!trap->Armed()) ::_exit(kNoTrap);
            };
            const WriteOutcome outcome = WriteAs(kRoot, 022, target, {}, armTrap);
            if (outcome.error == -kNoTrap) GTEST_SKIP() << "no seccomp listener here";
            EXPECT_TRUE(outcome == kWritten ||
                        outcome == Refused(EACCES, c.onTheWay ? kLinkOnTheWay : kLinkAtTheEnd))
                << outcome;
        } else {
            // The member exchanges the two names until told to stop, and
            // says when the first exchange is made.
            int stop[2], started[2];
            ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
            const pid_t member = ::fork();
            if (member == 0) {
                if (::setgroups(kTeamMember.groups.size(), kTeamMember.groups.data()) != 0 ||
                    ::setresgid(kMember, kMember, kMember) != 0 || ::setresuid(kMember, kMember, kMember) != 0)
                    ::_exit(kCannotBecome);
                ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
                bool told = false;
                for (char byte; ::read(stop[0], &byte, 1) != 1;) {
                    if (exchange() && !told) told = ::write(started[1], "x", 1) == 1;
                }
                ::_exit(told ? 0 : 1);
            }
            ::close(stop[0]);
            ::close(started[1]);
            char byte = 0;
            ASSERT_EQ(::read(started[0], &byte, 1), 1) << "the member made no exchange";
            int written = 0, refused = 0;
            for (int k = 0; k < 200; ++k) {
                errno = 0;
                if (WriteFileWholeOrNothing(target, "new\n")) ++written;
                else if (WriteFailureReason(target, errno) == (c.onTheWay ? kLinkOnTheWay : kLinkAtTheEnd)) ++refused;
            }
            ASSERT_EQ(::write(stop[1], "x", 1), 1);
            int status = 0;
            ASSERT_EQ(::waitpid(member, &status, 0), member);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ::close(stop[1]);
            ::close(started[0]);
            std::cout << "[ exports  ] " << written << " written through root's link, " << refused
                      << " refused at the member's" << std::endl;
        }
        EXPECT_EQ(ReadFileText(victim), "old\n");
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, victimInode) << "root's private file was replaced";
        EXPECT_EQ(AccessOf(victim), (AccessSeen{0, 0, 0600, ""}));
        EXPECT_EQ(std::distance(fs::directory_iterator(victim.parent_path()), fs::directory_iterator()), 1);
    }
}

// From a user namespace of their own (`unshare -r`, a rootless container),
// every owner the namespace does not map shows as one id, which is also the
// one a root-owned folder shows; such an owner is nobody's. Another user's
// FIFO in a sticky folder open to all is not written into, nor is a
// member's link in a team's folder followed to the writer's private notes,
// as outside the namespace.
TEST(AtomicFileTarget, FromAUserNamespaceAnotherUsersFifoOrLinkIsNoOnesOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    SharedScratch dir;
    const fs::path shared = dir.path / "shared", team = dir.path / "team", own = dir.path / "own";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(shared, 0, 0, 01777));
    ASSERT_NO_FATAL_FAILURE(MakeFolder(team, 0, kTeam, 02775));
    ASSERT_NO_FATAL_FAILURE(MakeFolder(own, kColleague, kColleague, 0700));
    const fs::path fifo = shared / "x", notes = own / "notes.txt", link = team / "link";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chown(fifo.c_str(), kPlanter, kPlanter), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);  // anyone may write into it, whatever the umask
    ASSERT_NO_FATAL_FAILURE(PlantFile(notes, kColleague, kColleague, 0600));
    fs::create_symlink(notes, link);
    ASSERT_EQ(::lchown(link.c_str(), kMember, kTeam), 0);

    // The FIFO's owner has its end open before the export comes, and reads
    // what came once the writer has ended: the export is far smaller than a
    // pipe holds. No thread reads it: under ThreadSanitizer, whose runtime
    // starts a thread of its own in each child of a process that has
    // threads, no later child could enter a user namespace of its own.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const WriteOutcome toFifo = WriteFromOwnNamespace(kLoneUser, fifo);
    char got[4096];
    const ssize_t read = ::read(reader, got, sizeof got);
    ::close(reader);
    if (toFifo.error == -kNoUserNamespace) GTEST_SKIP() << kNoUserNamespaceWhy;
    EXPECT_EQ(toFifo, Refused(EACCES, OthersFile("FIFO")));
    EXPECT_LE(read, 0) << "the FIFO's owner read the export";

    const WriteOutcome toLink = WriteFromOwnNamespace(kColleagueInTeam, link);
    if (toLink.error == -kNoUserNamespace) GTEST_SKIP() << kNoUserNamespaceWhy;
    EXPECT_EQ(toLink, Refused(EACCES, kLinkAtTheEnd));
    EXPECT_EQ(ReadFileText(notes), "old\n");
    EXPECT_EQ(AccessOf(notes), (AccessSeen{kColleague, kColleague, 0600, ""}));
}

// A link root made in a user's own folder that the user's group may write
// into (each user with a group of their own, umask 002) is followed, as `>`
// follows it: root is no stranger who could aim the user's writes.
TEST(AtomicFileTarget, ALinkRootMadeInAUsersOwnSharedFolderIsFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a user's folder needs root";
    SharedScratch dir;
    const fs::path folder = dir.path / "home", report = folder / "report.txt", link = folder / "current";
    ASSERT_NO_FATAL_FAILURE(MakeFolder(folder, kUser, kUser, 0775));
    ASSERT_NO_FATAL_FAILURE(PlantFile(report, kUser, kUser, 0664));
    fs::create_symlink("report.txt", link);
    EXPECT_EQ(WriteAs(kLoneUser, 002, link), kWritten);
    EXPECT_EQ(ReadFileText(report), "new\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(AccessOf(report), (AccessSeen{kUser, kUser, 0664, ""}));
}

}  // namespace atomic_file_target_test
}  // namespace
