// The writer's tests run a second time as a sandbox would have them run:
// with QV_TEST_REFUSED_CALLS=EPERM (or ENOSYS) in the environment, this test
// program starts under a filter that answers the newer calls the writer may
// try (faccessat2, openat2) with that error, as an older container runtime's
// default profile does, and every writer test must pass all the same. CTest
// runs the writer's tests so (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../support/RefusedCalls.h"

namespace {
namespace sandboxed_calls_test {

// The error asked for in the environment, 0 for none.
int AskedError() {
    const char* asked = std::getenv("QV_TEST_REFUSED_CALLS");
    if (!asked) return 0;
    if (std::string(asked) == "EPERM") return EPERM;
    if (std::string(asked) == "ENOSYS") return ENOSYS;
    return -1;
}

// Installed before main, so before any thread: every thread and child of the
// program has it.
const bool kInstalled = AskedError() > 0 && qvtest::RefuseCalls({SYS_faccessat2, SYS_openat2}, AskedError());

TEST(SandboxedCalls, TheCallsAreRefusedWhereAsked) {
    const int asked = AskedError();
    if (asked == 0) GTEST_SKIP() << "no sandbox asked for (QV_TEST_REFUSED_CALLS)";
    ASSERT_GT(asked, 0) << "QV_TEST_REFUSED_CALLS takes EPERM or ENOSYS";
    ASSERT_TRUE(kInstalled) << "no seccomp filter could be installed here";
    errno = 0;
    EXPECT_EQ(::syscall(SYS_faccessat2, AT_FDCWD, "/", R_OK, 0), -1);
    EXPECT_EQ(errno, asked) << std::strerror(errno);
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    errno = 0;
    EXPECT_EQ(::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how), -1);
    EXPECT_EQ(errno, asked) << std::strerror(errno);
}

}  // namespace sandboxed_calls_test
}  // namespace
