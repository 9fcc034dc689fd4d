#include "parsers/BinaryFileReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>


namespace qv {

namespace {
constexpr size_t kWindow = 4u << 20;
}

BinaryFileReader::BinaryFileReader(const FileRef& file) {
    f_ = std::fopen(file.c_str(), "rb");
    if (!f_) throw std::runtime_error("cannot open " + file.string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    size_ = ec ? 0 : uint64_t(size);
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
