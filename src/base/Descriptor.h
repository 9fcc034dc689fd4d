// An open file descriptor that closes with its holder, so that no early
// return of the file writer leaves one open.
#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace qv {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Closes it and keeps errno: a failure being reported stays the one told.
    void Reset() {
        if (fd_ < 0) return;
        const int error = errno;
        ::close(std::exchange(fd_, -1));
        errno = error;
    }
    // Closes it, telling whether the close itself went well: for a file
    // written, a late write error may only show here.
    bool Close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};

}  // namespace qv
