#include "parsers/BinaryFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/ReadMeter.h"


namespace qv {

namespace {
constexpr size_t kWindow = 4u << 20;
}

BinaryFileReader::BinaryFileReader(const FileRef& file) {
    // Read only when it is a regular file, looked at before it is opened, and
    // opened without waiting: a FIFO in its place would hold the load until
    // some writer came.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw std::runtime_error("not a regular file: " + file.string());
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f_ = ::fdopen(fd, "rb"))) {
        ::close(fd);
        throw std::runtime_error("not a regular file: " + file.string());
    }
    size_ = uint64_t(st.st_size);
    bufSize_ = size_t(std::min<uint64_t>(kWindow, std::max<uint64_t>(size_, kMaxTake)));
    buf_.reset(new char[bufSize_]);  // filled by fread before use
}

BinaryFileReader::~BinaryFileReader() {
    if (f_) std::fclose(f_);
}

bool BinaryFileReader::Fill(size_t need) {
    // Move the unread tail to the front, then read until `need` bytes are there.
    if (begin_ > 0) {
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < need) {
        const size_t got = std::fread(buf_.get() + end_, 1, bufSize_ - end_, f_);
        if (got == 0) return false;
        qv::CountBytesRead(int64_t(got));
        end_ += got;
    }
    return true;
}

bool BinaryFileReader::Take(size_t n, std::string_view& out) {
    if (n > kMaxTake || n > Remaining()) return false;
    if (end_ - begin_ < n && !Fill(n)) return false;
    out = std::string_view(buf_.get() + begin_, n);
    begin_ += n;
    offset_ += n;
    return true;
}

}  // namespace qv
