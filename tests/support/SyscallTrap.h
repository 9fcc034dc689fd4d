// Does something at the very moment a thread makes a given system call,
// before the system carries it out: the kernel holds the call (a seccomp
// filter that hands it to a listener) while another thread of ours acts, then
// lets it go on. A test places a change, such as a name swapped for a link,
// exactly between two steps of the code it tests, with no sleep and no luck.
//
// A filter stays with its thread for good: arm it only in a child process
// that ends after the test's write (tests fork one per writer anyway).
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qvtest {

class SyscallTrap {
public:
    // From now on, a call `number` of this thread whose argument `argument`,
    // masked by `mask`, equals `value` first waits for `action`; the first
    // such call only runs it, later ones go on at once.
    SyscallTrap(long number, unsigned argument, uint32_t mask, uint32_t value, std::function<void()> action)
        : action_(std::move(action)) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) return;
        // The listening thread is made before the filter, which it therefore
        // does not carry: its own calls are never held.
        listener_ = std::thread([this] {
            listenerFd_.wait(kNotYet);
            if (listenerFd_.load() >= 0) Listen(listenerFd_.load());
        });
        const int fd = Install(number, argument, mask, value);
        armed_ = fd >= 0;
        listenerFd_.store(fd);
        listenerFd_.notify_one();
    }
    ~SyscallTrap() {
        if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
        if (listener_.joinable()) listener_.join();
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
    }
    SyscallTrap(const SyscallTrap&) = delete;
    SyscallTrap& operator=(const SyscallTrap&) = delete;

    // False where the system offers no such filter: the test skips.
    bool Armed() const { return armed_; }
    int Held() const { return held_.load(); }

private:
    static int Install(long number, unsigned argument, uint32_t mask, uint32_t value) {
#if defined(__x86_64__)
        constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
        constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
        return -1;
#endif
        // The low word of the argument, on these little-endian machines.
        const uint32_t argAt = uint32_t(offsetof(seccomp_data, args) + argument * sizeof(uint64_t));
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(offsetof(seccomp_data, arch))),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(offsetof(seccomp_data, nr))),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(number), 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argAt),
            BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
        return int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    }

    void Listen(int fd) {
        for (;;) {
            pollfd waits[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (waits[1].revents != 0) break;
            seccomp_notif call{};
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) continue;  // the caller gave up
            if (held_.fetch_add(1) == 0 && action_) action_();
            seccomp_notif_resp answer{};
            answer.id = call.id;
            answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
        }
        ::close(fd);
    }

    static constexpr int kNotYet = -2;
    std::function<void()> action_;
    std::atomic<int> listenerFd_{kNotYet};
    int stop_[2] = {-1, -1};
    std::thread listener_;
    std::atomic<int> held_{0};
    bool armed_ = false;
};

}  // namespace qvtest
