// Reading a binary file front to back in large pieces, without holding all of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "parsers/FileRef.h"

namespace qv {

// Reads a plain binary file front to back through a fixed window. Each Take
// hands out a view that stays valid until the next Take.
class BinaryFileReader {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit BinaryFileReader(const FileRef& file);
    ~BinaryFileReader();
    BinaryFileReader(const BinaryFileReader&) = delete;
    BinaryFileReader& operator=(const BinaryFileReader&) = delete;

    // Bytes not yet taken.
    uint64_t Remaining() const { return size_ - offset_; }
    uint64_t Offset() const { return offset_; }
    // The next `n` bytes; false (and nothing taken) when fewer remain or the
    // read fails. `n` must not exceed kMaxTake.
    bool Take(size_t n, std::string_view& out);

    static constexpr size_t kMaxTake = 1 << 20;

private:
    bool Fill(size_t need);

    std::FILE* f_ = nullptr;
    uint64_t size_ = 0;    // bytes in the file when opened
    uint64_t offset_ = 0;  // file offset of the next byte handed out
    std::unique_ptr<char[]> buf_;
    size_t bufSize_ = 0;
    size_t begin_ = 0;  // next unread byte in buf_
    size_t end_ = 0;    // one past the last valid byte in buf_
};

}  // namespace qv
