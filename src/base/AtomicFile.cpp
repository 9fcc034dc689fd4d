#include "base/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

bool WriteFileWholeOrNothing(const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce,
                             FileAccess access) {
    std::string tmpl = path.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    int error = 0;
    auto fail = [&error] {
        if (error == 0) error = errno;
    };
    auto writeAll = [&](std::string_view text) {
        size_t done = 0;
        while (error == 0 && done < text.size()) {
            ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) fail();
            else done += size_t(w);
        }
    };
    // Pieces are gathered into large writes.
    constexpr size_t kChunk = 1 << 20;
    std::string pending;
    pending.reserve(kChunk);
    const TextSink sink = [&](std::string_view piece) {
        if (error != 0) return;
        if (pending.size() + piece.size() > kChunk) {
            writeAll(pending);
            pending.clear();
        }
        if (piece.size() >= kChunk)
            writeAll(piece);
        else
            pending.append(piece);
    };
    try {
        produce(sink);
    } catch (...) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        throw;
    }
    writeAll(pending);
    // mkstemp makes the temporary owner-only, which is what it must be while
    // it is written; only a finished file gets the wider mode.
    if (error == 0 && access == FileAccess::UserDefault) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) fail();
    }
    if (error == 0 && ::fsync(fd) != 0) fail();
    if (::close(fd) != 0) fail();
    if (error == 0 && std::rename(tmpl.c_str(), path.c_str()) != 0) fail();
    if (error != 0) {
        ::unlink(tmpl.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool WriteFileWholeOrNothing(const std::filesystem::path& path, std::string_view text, FileAccess access) {
    return WriteFileWholeOrNothing(path, [text](const TextSink& sink) { sink(text); }, access);
}

}  // namespace qv
