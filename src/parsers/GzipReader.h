// The text of a gzip-compressed file, inflated piece by piece as it is asked
// for: every member in turn, as gzip itself reads them, and anything after a
// member that is no member ignored. A fault ends the text: every byte
// inflated before it has been handed out, and Error() says for the user what
// is damaged, where, and how much of the text was read.
#pragma once

#include <sys/types.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class GzipReader {
public:
    // Reads the file from `fd`'s current position (its start), at most
    // `inputBytes` bytes of it (the size it had when listed: what was added
    // since is not read); the descriptor stays the caller's.
    explicit GzipReader(int fd, uint64_t inputBytes = UINT64_MAX);
    // Reads `compressed`, the bytes of a file already read (at most 1 GiB;
    // kept by the caller while this reads them): places named in Error() are
    // places in them, as they are in the file.
    explicit GzipReader(std::string_view compressed);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Up to `n` bytes of text into `p`: the count, 0 at the end of the text,
    // -1 at a fault. Throws std::bad_alloc when zlib runs out of memory.
    ssize_t Read(char* p, size_t n);
    const std::string& Error() const { return error_; }

private:
    bool Refill();
    void Fail(std::string what);
    std::string WhatWasRead() const;
    uint64_t OffsetOfNext() const;

    int fd_;
    z_stream zs_{};
    std::unique_ptr<char[]> buf_;  // what is read from the file; null for bytes given
    size_t bufCapacity_ = 0;
    const char* base_ = nullptr;   // where the input in hand begins: buf_, or the bytes given
    uint64_t inputLeft_;     // bytes of the file still to be read at most
    uint64_t bufStart_ = 0;  // file offset of buf_[0]
    size_t bufLen_ = 0;
    bool inputEnded_ = false;
    bool done_ = false;
    uint64_t textBytes_ = 0;
    uint64_t textLfs_ = 0;
    std::string error_;
};

// Inflations begun since the program started (each reader made begins one,
// from the start of a file's text): tests check that a file's text is
// inflated once.
uint64_t GzipInflationsSoFar();

}  // namespace qv
