#include "base/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Gathers the pieces into large writes to one descriptor and keeps the first
// error; nothing is written after it.
class ChunkWriter {
public:
    explicit ChunkWriter(int fd) : fd_(fd) { pending_.reserve(kChunk); }
    void Fail() {
        if (error_ == 0) error_ = errno;
    }
    void Put(std::string_view piece) {
        if (error_ != 0) return;
        if (pending_.size() + piece.size() > kChunk) {
            WriteAll(pending_);
            pending_.clear();
        }
        if (piece.size() >= kChunk)
            WriteAll(piece);
        else
            pending_.append(piece);
    }
    void Flush() {
        WriteAll(pending_);
        pending_.clear();
    }
    int Error() const { return error_; }

private:
    static constexpr size_t kChunk = 1 << 20;
    void WriteAll(std::string_view text) {
        size_t done = 0;
        while (error_ == 0 && done < text.size()) {
            ssize_t w = ::write(fd_, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) Fail();
            else done += size_t(w);
        }
    }
    int fd_;
    int error_ = 0;
    std::string pending_;
};

// A device, a pipe or a socket named as the target (an export to /dev/null,
// to a FIFO a script reads) is written into as it is: renamed over, it would
// be replaced by a regular file, which for a device breaks every other
// program that writes to it.
bool WriteIntoSpecialFile(const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    ChunkWriter writer(fd);
    try {
        produce([&writer](std::string_view piece) { writer.Put(piece); });
    } catch (...) {
        ::close(fd);
        throw;
    }
    writer.Flush();
    if (::close(fd) != 0) writer.Fail();
    if (writer.Error() != 0) {
        errno = writer.Error();
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileWholeOrNothing(const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce,
                             FileAccess access) {
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
        return WriteIntoSpecialFile(path, produce);
    std::string tmpl = path.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    ChunkWriter writer(fd);
    try {
        produce([&writer](std::string_view piece) { writer.Put(piece); });
    } catch (...) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        throw;
    }
    writer.Flush();
    // mkstemp makes the temporary owner-only, which is what it must be while
    // it is written; only a finished file gets the wider mode.
    if (writer.Error() == 0 && access == FileAccess::UserDefault) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) writer.Fail();
    }
    if (writer.Error() == 0 && ::fsync(fd) != 0) writer.Fail();
    if (::close(fd) != 0) writer.Fail();
    if (writer.Error() == 0 && std::rename(tmpl.c_str(), path.c_str()) != 0) writer.Fail();
    if (writer.Error() != 0) {
        ::unlink(tmpl.c_str());
        errno = writer.Error();
        return false;
    }
    return true;
}

bool WriteFileWholeOrNothing(const std::filesystem::path& path, std::string_view text, FileAccess access) {
    return WriteFileWholeOrNothing(path, [text](const TextSink& sink) { sink(text); }, access);
}

}  // namespace qv
