#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "../support/FifoPeers.h"
#include "../support/FileText.h"

namespace {
namespace atomic_file_test {

using namespace qv;
namespace fs = std::filesystem;

namespace {

struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "qv-atomic-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

int Entries(const fs::path& dir) {
    int n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

// Writing a new file learns the umask without setting it: a file another
// thread makes meanwhile keeps the mode the user's umask gives it.
TEST(AtomicFile, ANewFilesModeLeavesOtherThreadsFilesTheirUmask) {
    ScratchDir dir;
    const mode_t mask = ::umask(077);
    std::atomic<bool> done{false};
    int wrongModes = 0;
    std::thread other([&] {
        const std::string made = (dir.path / "other.txt").string();
        for (int k = 0; !done.load() && k < 200000; ++k) {
            const int fd = ::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0600) ++wrongModes;
            ::close(fd);
            ::unlink(made.c_str());
        }
    });
    for (int k = 0; k < 400; ++k) {
        const fs::path p = dir.path / ("new" + std::to_string(k % 4) + ".txt");
        fs::remove(p);
        ASSERT_TRUE(WriteFileWholeOrNothing(p, "x", FileAccess::UserDefault));
    }
    done = true;
    other.join();
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "new0.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(wrongModes, 0) << "files made while a new file was written lost the umask";
    ::umask(mask);
}

TEST(AtomicFile, ReplacesTheTargetAndHonoursTheAccess) {
    ScratchDir dir;
    const mode_t mask = ::umask(022);
    struct Case {
        FileAccess access;
        mode_t mode;
    };
    std::string text(100000, 'x');
    text += '\n';
    for (const Case& c : {Case{FileAccess::UserDefault, 0644}, Case{FileAccess::OwnerOnly, 0600}}) {
        const fs::path p = dir.path / "out.txt";
        ASSERT_TRUE(WriteFileWholeOrNothing(p, "old", c.access));
        ASSERT_TRUE(WriteFileWholeOrNothing(p, text, c.access));
        EXPECT_EQ(qvtest::ReadFileText(p), text);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        EXPECT_EQ(Entries(dir.path), 1);  // no temporary left beside it
        fs::remove(p);
    }
    ::umask(mask);
}

// Written again, a file keeps who may read it: an export the user made
// private stays private, one shared with a group stays shared, whatever the
// umask says; through a link, the file it leads to keeps its own. Only a
// new file takes the umask's mode. While the text is written the temporary
// is private, so nobody reads a half-written copy of a private file. A
// read-only file is written over where the user may write it all the same
// (root), as `>` and `cp` do.
TEST(AtomicFile, WritingAgainKeepsTheFilesModeAndOwner) {
    ScratchDir dir;
    const mode_t mask = ::umask(022);
    const fs::path link = dir.path / "link.txt";
    struct Case {
        const char* name;
        mode_t was;  // 0: no file there before
        bool throughLink;
        FileAccess access;
        mode_t mode;
        bool rootOnly = false;
    };
    const Case cases[] = {
        {"private", 0600, false, FileAccess::UserDefault, 0600},
        {"shared with the group", 0640, false, FileAccess::UserDefault, 0640},
        {"open to all", 0666, false, FileAccess::UserDefault, 0666},
        {"read-only", 0444, false, FileAccess::UserDefault, 0444, true},
        {"private, through a link", 0600, true, FileAccess::UserDefault, 0600},
        {"new", 0, false, FileAccess::UserDefault, 0644},
        {"owner-only stays owner-only", 0644, false, FileAccess::OwnerOnly, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0) continue;
        const fs::path p = dir.path / "out.txt";
        if (c.was) {
            ASSERT_TRUE(WriteFileWholeOrNothing(p, "old\n"));
            ASSERT_EQ(::chmod(p.c_str(), c.was), 0);
        }
        if (c.throughLink) fs::create_symlink(p.filename(), link);
        mode_t whileWritten = 0;
        ASSERT_TRUE(WriteFileWholeOrNothing(c.throughLink ? link : p, [&](const TextSink& sink) {
            sink("new\n");
            for (const auto& e : fs::directory_iterator(dir.path)) {
                struct stat st {};
                if (e.path() != p && e.path() != link && ::stat(e.path().c_str(), &st) == 0)
                    whileWritten = st.st_mode & 07777;
            }
        }, c.access));
        EXPECT_EQ(whileWritten, mode_t(0600)) << "the temporary while it is written";
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(qvtest::ReadFileText(p), "new\n");
        if (c.throughLink) {
            EXPECT_TRUE(fs::is_symlink(link));
            fs::remove(link);
        }
        EXPECT_EQ(Entries(dir.path), 1);
        fs::remove(p);
    }
    ::umask(mask);

    // The owner and group stay too, where the process may give them.
    if (::geteuid() != 0) return;
    const fs::path p = dir.path / "theirs.txt";
    ASSERT_TRUE(WriteFileWholeOrNothing(p, "theirs\n"));
    ASSERT_EQ(::chown(p.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileWholeOrNothing(p, "again\n"));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(4242));
    EXPECT_EQ(st.st_gid, gid_t(4343));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

// What a file written over had beside its text stays with it where the
// system lets it: its user.* extended attributes (a comment, where it came
// from), as `cp --preserve=all` keeps them.
TEST(AtomicFile, AFileWrittenOverKeepsItsUserAttributes) {
    ScratchDir dir;
    const fs::path p = dir.path / "out.txt";
    ASSERT_TRUE(WriteFileWholeOrNothing(p, "old\n"));
    const std::string comment = "from the lab's node 3";
    if (::setxattr(p.c_str(), "user.comment", comment.data(), comment.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    ASSERT_TRUE(WriteFileWholeOrNothing(p, "new\n"));
    EXPECT_EQ(qvtest::ReadFileText(p), "new\n");
    char got[64] = {};
    const ssize_t n = ::getxattr(p.c_str(), "user.comment", got, sizeof got);
    EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(n, 0))), comment);
}

TEST(AtomicFile, FailureLeavesNothingAndTellsWhy) {
    ScratchDir dir;
    errno = 0;
    EXPECT_FALSE(WriteFileWholeOrNothing(dir.path / "no/such/folder/x.txt", "x"));
    EXPECT_EQ(errno, ENOENT);
    // A folder in the target's place: the rename fails, the folder stays.
    fs::create_directory(dir.path / "taken");
    fs::create_directory(dir.path / "taken" / "inner");
    EXPECT_FALSE(WriteFileWholeOrNothing(dir.path / "taken", "x"));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(fs::is_directory(dir.path / "taken" / "inner"));
    EXPECT_EQ(Entries(dir.path), 1);
    // A name with a slash after it names a folder, also through a link: a
    // link to a file so named is no folder, and the file stays as it was.
    ASSERT_TRUE(WriteFileWholeOrNothing(dir.path / "file.txt", "kept\n"));
    fs::create_symlink("file.txt", dir.path / "link");
    errno = 0;
    EXPECT_FALSE(WriteFileWholeOrNothing((dir.path / "link").string() + "/", "x"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(qvtest::ReadFileText(dir.path / "file.txt"), "kept\n");
    EXPECT_EQ(Entries(dir.path), 3);
}

TEST(AtomicFile, PiecesAreWrittenAsMadeAndAFailingProducerLeavesNothing) {
    ScratchDir d;
    const fs::path p = d.path / "pieces.txt";
    // Small pieces gathered, one piece larger than a write chunk passed through.
    const std::string big(3 << 20, 'x');
    ASSERT_TRUE(WriteFileWholeOrNothing(p, [&](const TextSink& sink) {
        for (int i = 0; i < 1000; ++i) sink("line " + std::to_string(i) + "\n");
        sink(big);
        sink("end\n");
    }));
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "line " + std::to_string(i) + "\n";
    expected += big + "end\n";
    EXPECT_TRUE(qvtest::ReadFileText(p) == expected);

    // A producer that fails part-way keeps the old file and leaves no temporary.
    EXPECT_THROW(WriteFileWholeOrNothing(p,
                                         [&](const TextSink& sink) {
                                             sink("half");
                                             throw std::runtime_error("disk on fire");
                                         }),
                 std::runtime_error);
    EXPECT_TRUE(qvtest::ReadFileText(p) == expected);
    EXPECT_EQ(Entries(d.path), 1);
}

// A FIFO or a pipe whose reader goes away before the end: the write fails as
// any other (EPIPE, told to the user as such) and the program goes on; a
// reader that stays, however slow, gets every byte.
TEST(AtomicFile, APipeWhoseReaderLeavesFailsTheWriteAndNothingElse) {
    ScratchDir dir;
    const fs::path fifo = dir.path / "exports.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text(4 << 20, 'x');  // far more than a pipe holds
    struct Case {
        size_t readerKeeps;
        bool written;
    };
    for (const Case& c : {Case{1, false}, Case{100, false}, Case{200000, false}, Case{text.size() + 1, true}}) {
        SCOPED_TRACE(c.readerKeeps);
        qvtest::FifoReader reader(fifo, c.readerKeeps);
        ASSERT_TRUE(reader.Opened());
        errno = 0;
        const bool written = WriteFileWholeOrNothing(fifo, [&](const TextSink& sink) {
            for (size_t at = 0; at < text.size(); at += 4096) sink(std::string_view(text).substr(at, 4096));
        });
        const int error = errno;
        const std::string got = reader.Finish();
        EXPECT_EQ(written, c.written);
        if (c.written) {
            EXPECT_TRUE(got == text);
        } else {
            EXPECT_EQ(error, EPIPE);
            EXPECT_EQ(WriteFailureReason(fifo, error), "the program reading from it stopped before the end");
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(dir.path), 1);
}

// Nobody reads: the write fails at once and says so, where it would otherwise
// wait for a reader for ever (and with it the window that asked). A pipe
// named by its descriptor, whose reader has gone, fails as one whose reader
// left.
TEST(AtomicFile, APipeNobodyReadsFailsAtOnce) {
    ScratchDir dir;
    const fs::path fifo = dir.path / "unread.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // the pipe's reader is gone before the write
    struct Case {
        fs::path target;
        int error;
        const char* why;
    };
    for (const Case& c : {Case{fifo, ENXIO, "nothing is reading from it"},
                          Case{"/proc/self/fd/" + std::to_string(ends[1]), EPIPE,
                               "the program reading from it stopped before the end"}}) {
        SCOPED_TRACE(c.target);
        qvtest::FifoWatchdog watchdog(c.target, std::chrono::seconds(10));
        errno = 0;
        const bool written = WriteFileWholeOrNothing(c.target, "hello\n");
        const int error = errno;
        watchdog.Stop();
        ASSERT_FALSE(watchdog.Released()) << "the write waited for a reader";
        EXPECT_FALSE(written);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(WriteFailureReason(c.target, error), c.why);
    }
    ::close(ends[1]);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(dir.path), 1);
    // Other causes keep the system's own words.
    EXPECT_EQ(WriteFailureReason(dir.path / "x", ENOSPC), std::strerror(ENOSPC));
}

// A symbolic link named as the target stays a link, and the file it leads to
// gets the text: replacing the link would leave its target stale and cut the
// two apart. Chains and relative links lead where the system would; the
// temporary is made beside the target, so no folder on the way keeps one.
TEST(AtomicFile, ALinkStaysALinkAndTheFileItLeadsToIsReplaced) {
    ScratchDir dir;
    const mode_t mask = ::umask(022);
    const fs::path a = dir.path / "a", b = dir.path / "b";
    fs::create_directory(a);
    fs::create_directory(b);
    struct Link {
        fs::path at;
        std::string to;
    };
    struct Case {
        const char* name;
        std::vector<Link> links;  // the first is the one named
        fs::path target;
        bool targetExists;
    };
    const Case cases[] = {
        {"absolute", {{a / "out", (b / "real.txt").string()}}, b / "real.txt", true},
        {"relative, to another folder", {{a / "out", "../b/real.txt"}}, b / "real.txt", true},
        {"chain", {{a / "out", "next"}, {a / "next", (b / "last").string()}, {b / "last", "real.txt"}},
         b / "real.txt", true},
        {"to a file yet to be made", {{a / "out", "../b/new.txt"}}, b / "new.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Link& l : c.links) fs::create_symlink(l.to, l.at);
        if (c.targetExists) {
            ASSERT_TRUE(WriteFileWholeOrNothing(c.target, "stale\n"));
        }
        ASSERT_TRUE(WriteFileWholeOrNothing(c.links.front().at, "exported\n"));
        for (const Link& l : c.links) {
            EXPECT_TRUE(fs::is_symlink(l.at)) << l.at;
            EXPECT_EQ(fs::read_symlink(l.at), l.to);
        }
        EXPECT_EQ(qvtest::ReadFileText(c.target), "exported\n");
        struct stat st {};
        ASSERT_EQ(::stat(c.target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(0644));
        // Only the links and the target: no temporary anywhere.
        EXPECT_EQ(Entries(a) + Entries(b), int(c.links.size()) + 1);
        for (const Link& l : c.links) fs::remove(l.at);
        fs::remove(c.target);
    }
    ::umask(mask);

    // Links that lead round in a circle: refused, nothing made.
    fs::create_symlink("two", a / "one");
    fs::create_symlink("one", a / "two");
    errno = 0;
    EXPECT_FALSE(WriteFileWholeOrNothing(a / "one", "x"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(Entries(a), 2);
}

// A link of the system's process folder (/dev/stdout leads to one) stands
// for an open descriptor: the text goes where the descriptor writes, after
// what it wrote already and before what it writes next, and the link and the
// descriptor's file stay.
TEST(AtomicFile, ADescriptorsLinkIsWrittenWhereTheDescriptorWrites) {
    ScratchDir dir;
    const fs::path file = dir.path / "redirected.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "before\n", 7), 7);
    struct stat was {};
    ASSERT_EQ(::fstat(fd, &was), 0);
    const fs::path link = dir.path / "stdout";
    for (const std::string& procFolder : {std::string("/proc/self/fd/"), std::string("/proc/thread-self/fd/")}) {
        SCOPED_TRACE(procFolder);
        fs::create_symlink(procFolder + std::to_string(fd), link);
        EXPECT_TRUE(WriteFileWholeOrNothing(link, "exported\n"));
        ASSERT_EQ(::write(fd, "after\n", 6), 6);
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove(link);
    }
    EXPECT_EQ(qvtest::ReadFileText(file), "before\nexported\nafter\nexported\nafter\n");
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "the descriptor's file was replaced";
    ::close(fd);
    EXPECT_EQ(Entries(dir.path), 1);
}

// In a folder anyone may write to and only owners may delete from (/tmp),
// a link someone else made is not followed, as the system would not follow
// it for an open: otherwise anyone could aim a name there at our files.
TEST(AtomicFile, AStrangersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link another owner needs root";
    ScratchDir dir;
    const fs::path shared = dir.path / "shared", victim = dir.path / "victim.txt";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_TRUE(WriteFileWholeOrNothing(victim, "mine\n"));
    const fs::path link = shared / "export.txt";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
    errno = 0;
    EXPECT_FALSE(WriteFileWholeOrNothing(link, "planted\n"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(qvtest::ReadFileText(victim), "mine\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Entries(shared), 1);
}

}  // namespace atomic_file_test
}  // namespace
