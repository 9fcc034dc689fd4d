// The lines of a text file, plain or gzip-compressed, read forward through a few reused blocks
// instead of the whole file at once.
//
// Lines come out exactly as TextLines cuts a whole text: CR LF and lone CR
// become line ends, a final line end gives a last, empty line and an empty
// file gives no line. A view handed out stays valid until the caller lets go
// of its line with Release; blocks whose lines are all let go are used again
// for what is read next, so a big file costs a few blocks of memory, touched
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/FileRef.h"

namespace qv {

class GzipReader;

class LineStream {
public:
    static constexpr size_t kDefaultBlockBytes = size_t(4) << 20;

    explicit LineStream(size_t blockBytes = kDefaultBlockBytes, bool reuseBlocks = true);
    ~LineStream();
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // Opens a regular file (looked at before it is opened, and opened without
    // waiting, so a FIFO put in its place cannot hold the load). False with
    // `error` saying why.
    bool Open(const FileRef& file, std::string& error);

    // The next line, without its end; false after the last one. A read that
    // fails ends the text there: the lines before it come out as from a
    // whole file, and Error() says what failed.
    bool Next(std::string_view& line);
    // Lines handed out so far: the last one's number, counting from 1.
    int64_t LinesRead() const { return lines_; }
    // Lines numbered below `line` are no longer looked at.
    void Release(int64_t line);

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;
        size_t length = 0;        // text bytes, line ends already LF
        int64_t lastLine = 0;     // number of the last line handed out from it
    };

    // Reads on into the current block (or a new one holding the unfinished
    // line); false at the end of the file or on an error.
    bool ReadMore();
    Block TakeSpare(size_t atLeast);

    size_t blockBytes_;
    bool reuseBlocks_;
    int fd_ = -1;
    std::unique_ptr<GzipReader> gzip_;  // null for a plain file
    std::deque<Block> live_;      // front: oldest; back: the one being read
    std::vector<Block> spare_;
    size_t pos_ = 0;              // next unread byte of live_.back()
    bool pendingCr_ = false;      // a CR ended the last read: one byte after `length`
    bool ended_ = false;          // the file is read to its end
    bool lastGiven_ = false;      // the line after the last LF was handed out
    uint64_t bytesRead_ = 0;      // bytes of the file read
    uint64_t textBytes_ = 0;      // bytes of text so far
    int64_t lines_ = 0;
    std::string error_;
};

}  // namespace qv
