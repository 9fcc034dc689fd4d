// The users, groups and folders of a shared machine, for the tests of who may
// read, write and aim a file the program writes: each write runs in a child
// process that takes a user's ids by number (the system needs no account to
// run a process as them), so nothing it does reaches the test's own state.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "AccessLists.h"

namespace qvtest {

// A scratch folder the test's other users may pass through.
struct SharedScratch {
    std::filesystem::path path;
    SharedScratch() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-writers-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        ::chmod(path.c_str(), 0755);
    }
    ~SharedScratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline void PlantFile(const std::filesystem::path& p, uid_t owner, gid_t group, mode_t mode) {
    std::ofstream(p) << "old\n";
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

inline void MakeFolder(const std::filesystem::path& p, uid_t owner, gid_t group, mode_t mode) {
    std::filesystem::create_directory(p);
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// The process's umask, for one test.
struct UmaskFor {
    explicit UmaskFor(mode_t mask) : was(::umask(mask)) {}
    ~UmaskFor() { ::umask(was); }
    mode_t was;
};

constexpr uid_t kMember = 4101, kColleague = 4102, kUser = 4103, kPlanter = 4242;
constexpr gid_t kTeam = 4100, kSecondGroup = 4104;

struct Writer {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
inline const Writer kRoot{0, 0, {0}};
inline const Writer kTeamMember{kMember, kMember, {kMember, kTeam}};
inline const Writer kColleagueInTeam{kColleague, kColleague, {kColleague, kTeam}};
inline const Writer kLoneUser{kUser, kUser, {kUser}};
// A member of kUser's own group (a shared machine's "usergroups").
inline const Writer kUsersGroupMember{kMember, kMember, {kMember, kUser}};

constexpr int kCannotBecome = 201, kThrew = 202;

// Runs `body` in a child as `who`, with `mask` as its umask: the child's exit
// status, or -1.
inline int As(const Writer& who, mode_t mask, const std::function<int()>& body) {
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

// What a write came to: written, or the errno it left and the words the user
// is told (WriteFailureReason).
struct WriteOutcome {
    bool written = false;
    int error = 0;
    std::string reason;
    bool operator==(const WriteOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WriteOutcome& o) {
    if (o.written) return out << "written";
    return out << "refused (" << std::strerror(o.error) << "): " << o.reason;
}

inline const WriteOutcome kWritten{true, 0, ""};
inline WriteOutcome Refused(int error, std::string reason) { return {false, error, std::move(reason)}; }

constexpr int kNoUserNamespace = 200;
// Why a test skips on kNoUserNamespace. unshare refuses a process with
// threads, and ThreadSanitizer's runtime starts one in each child of a
// process that had one.
inline constexpr const char* kNoUserNamespaceWhy =
    "no user namespace could be entered here (the system makes none for this user, or, in a ThreadSanitizer "
    "build, the sanitizer's own thread in the child keeps it out)";

// Runs `body` in a child of a user namespace of its own in which the child's
// user and group are root and nobody else is mapped, as `unshare -r` and a
// rootless container make it: any other owner shows as the overflow id, which
// the system refuses to give (EINVAL). `who` is the user the child is first;
// its groups stay in force for what it may open, as the system keeps them.
// The child's exit status, or kNoUserNamespace.
inline int InOwnUserNamespace(const Writer& who, const std::function<int()>& body) {
    return As(who, 022, [&] {
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) ::close(fd);
            return done;
        };
        // A process that changed its ids is not dumpable, which leaves its
        // own /proc files to root: it could not write its maps.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        if (::unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/uid_map", "0 " + std::to_string(who.uid) + " 1") ||
            !put("/proc/self/setgroups", "deny") || !put("/proc/self/gid_map", "0 " + std::to_string(who.gid) + " 1"))
            return kNoUserNamespace;
        return body();
    });
}

// Writes "new\n" to `p` with `access`, in the child `run` starts (As,
// InOwnUserNamespace), calling `meanwhile` in it while the text is written
// (after `before`, called first in the child).
inline WriteOutcome WriteIn(const std::function<int(const std::function<int()>&)>& run, const std::filesystem::path& p,
                            qv::FileAccess access, const std::function<void()>& meanwhile = {},
                            const std::function<void()>& before = {}) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return Refused(errno, "no pipe to the writer");
    const int status = run([&] {
        ::close(ends[0]);
        if (before) before();
        errno = 0;
        const bool written = qv::WriteFileWholeOrNothing(
            p,
            [&](const qv::TextSink& sink) {
                sink("new\n");
                if (meanwhile) meanwhile();
            },
            access);
        const int error = errno;
        const std::string told = written ? "" : std::to_string(error) + " " + qv::WriteFailureReason(p, error);
        const bool sent = ::write(ends[1], told.data(), told.size()) == ssize_t(told.size());
        return sent ? 0 : 1;
    });
    ::close(ends[1]);
    std::string told;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) told.append(buffer, size_t(n));
    ::close(ends[0]);
    if (status != 0) return Refused(-status, "the writer ended with status " + std::to_string(status));
    if (told.empty()) return {true, 0, ""};
    const size_t space = told.find(' ');
    return Refused(std::atoi(told.c_str()), space == std::string::npos ? "" : told.substr(space + 1));
}

// As `who`, with `mask` as the umask.
inline WriteOutcome WriteAs(const Writer& who, mode_t mask, const std::filesystem::path& p,
                            const std::function<void()>& meanwhile = {}, const std::function<void()>& before = {},
                            qv::FileAccess access = qv::FileAccess::UserDefault) {
    return WriteIn([&](const std::function<int()>& body) { return As(who, mask, body); }, p, access, meanwhile,
                   before);
}

// As `who` from a user namespace of their own (`unshare -r`); a refusal
// with error -kNoUserNamespace where the system has none.
inline WriteOutcome WriteFromOwnNamespace(const Writer& who, const std::filesystem::path& p,
                                          qv::FileAccess access = qv::FileAccess::UserDefault) {
    return WriteIn([&](const std::function<int()>& body) { return InOwnUserNamespace(who, body); }, p, access);
}

// What the shell's `>` makes of a new file `p` as `who`: open(O_CREAT, 0666).
inline AccessSeen MadeByTheShell(const Writer& who, mode_t mask, const std::filesystem::path& p) {
    const int status = As(who, mask, [&] {
        const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the shell's file " << p;
    AccessSeen seen = AccessOf(p);
    std::filesystem::remove(p);
    return seen;
}

}  // namespace qvtest
