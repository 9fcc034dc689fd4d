// Where a file written whole goes on a shared machine: nobody who may write
// into a folder can aim another user's write elsewhere with a link, or take
// it with a FIFO or a device left under the name, not even by swapping the
// name between the look at it and its open.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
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

}  // namespace atomic_file_target_test
}  // namespace
