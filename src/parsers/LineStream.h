// The lines of a text file, plain or gzip-compressed, read forward through a few reused blocks
// instead of the whole file at once.
//
// Lines come out exactly as TextLines cuts a whole text: CR LF and lone CR
// become line ends, a final line end gives a last, empty line and an empty
// file gives no line. A view handed out stays valid until the caller lets go
// of its line with Release; blocks whose lines are all let go are used again
// for what is read next, so a big file costs a few blocks of memory, touched
// once. A line longer than the longest kept (kLongestLine) comes out cut to
// it: no line, however long, costs more memory than that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parsers/FileRef.h"
#include "parsers/FileStamp.h"

namespace qv {

class GzipReader;

// For the user: the file got shorter while it was read; it had `listed`
// bytes and its end came after `read`.
std::string ShrankWhileReadText(uint64_t listed, uint64_t read);

// Tests make reading fail: a stream reading a plain file reads it up to byte
// `at`, and its read from there fails with errno `error` (0 takes the fault
// away). Set while no stream reads.
void SetReadFaultForTesting(uint64_t at, int error);
// Tests change a file while it is read: the next stream (or whole read) of a
// plain file to read on from byte `at` stops there, runs `change` once, and
// reads on. A null `change` takes it away. Set while no stream reads.
void SetChangeBeforeReadForTesting(uint64_t at, std::function<void()> change);
// Runs the change set above when a read of [from, from + want) would reach
// byte `at`: returns how many bytes to read now (want, or up to `at` when the
// change is still to come).
size_t ChangeBeforeReadForTesting(uint64_t from, size_t want);

class LineStream {
public:
    static constexpr size_t kDefaultBlockBytes = size_t(4) << 20;
    // The longest line kept whole: the bytes of a longer one after these are
    // passed over to its end (no trace has lines near it; a gzip-compressed
    // file of a few hundred kilobytes can inflate to one line of gigabytes).
    static constexpr size_t kLongestLine = size_t(16) << 20;

    // `longestLine`: the longest line kept whole, at most kLongestLine (tests
    // cut short lines).
    explicit LineStream(size_t blockBytes = kDefaultBlockBytes, bool reuseBlocks = true,
                        size_t longestLine = kLongestLine);
    ~LineStream();
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    // Opens a regular file (looked at before it is opened, and opened without
    // waiting, so a FIFO put in its place cannot hold the load). False with
    // `error` saying why.
    //
    // The file is read up to `listedBytes`, the size it had when the load
    // listed it (kSizeWhenOpened: its size now): what is added while it is
    // read is not read, and a file found shorter ends its text there, with
    // Error() saying it got shorter (not a file of the kernel's, whose size
    // says nothing: parsers/PseudoFiles.h).
    //
    // `listed` is which file it was then and how it began (not taken: as the
    // stream finds it when it opens it): read to its end, the stream checks
    // that it still is, and Notices() says so when not.
    static constexpr uint64_t kSizeWhenOpened = UINT64_MAX;
    bool Open(const FileRef& file, std::string& error, uint64_t listedBytes = kSizeWhenOpened,
              const FileStamp& listed = {});
    // Opens bytes [begin, end) of a plain file, `begin` a line start and
    // `linesBefore` the lines before it, as one range of a file read in
    // pieces. A range that is not the file's last ends right after an LF and
    // gives no empty line after it; the last one reads on to the listed size
    // (`listedBytes` as for Open), never past it. A range that finds the file
    // ending before its end (or a read failing) says so as Open's reading
    // does, and its text ends there as the file's does: what follows its
    // last line end is its last line. Lines are still counted from the
    // range's start; only the error text names places of the whole file.
    bool OpenRange(const FileRef& file, uint64_t begin, uint64_t end, bool last, int64_t linesBefore,
                   std::string& error, uint64_t listedBytes = kSizeWhenOpened, const FileStamp& listed = {});

    // The next line, without its end; false after the last one. A read that
    // fails ends the text there: the lines before it come out as from a
    // whole file, and Error() says what failed.
    bool Next(std::string_view& line);
    // Lines handed out so far: the last one's number, counting from 1.
    int64_t LinesRead() const { return lines_; }
    // Lines numbered below `line` are no longer looked at.
    void Release(int64_t line) {
        if (live_.size() > 1 && live_.front().lastLine < line) ReleaseBlocks(line);
    }

    // ---- lines in bulk, for a reader that cuts them itself ----
    // The text read ahead that no line was handed out of yet: whole lines,
    // each ended by LF, then perhaps the start of one not yet read to its
    // end. Views into it live as the lines Next hands out; when it holds no
    // line end, Next reads on.
    std::string_view Unread() const {
        if (live_.empty()) return {};
        const Block& b = live_.back();
        return std::string_view(b.data.get() + pos_, b.length - pos_);
    }
    // The first `lines` lines of Unread(), `bytes` bytes with their line
    // ends, count as handed out (as if Next had given them).
    void Skip(size_t bytes, int64_t lines) {
        if (lines <= 0) return;
        pos_ += bytes;
        lines_ += lines;
        live_.back().lastLine = lines_;
    }
    // Calls f(line) for the lines at the start of `text` that end with LF,
    // in order, without their ends, until f returns false. Returns the bytes
    // of the lines f was called for, their ends included.
    //
    // A big text holds hundreds of thousands of short lines: their ends are
    // found sixty-four bytes at a time, without a call per line.
    template <class F>
    static size_t CutLines(std::string_view text, F&& f);

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    // What the user is to know of a text read to its end all the same: its
    // lines cut to the longest kept, the file changed while it was read. Each
    // note completes "<name of the file>: "; none when all was well.
    std::vector<std::string> Notices() const;
    // Lines cut to the longest kept so far.
    int64_t LinesCut() const { return linesCut_; }
    // The text ended (the file got shorter, a read failed) before a line end
    // was read: the range's first line is cut short, or gone. The entry the
    // range was cut before may then not begin there any more.
    bool EndedInFirstLine() const { return endedInFirstLine_; }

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
    void ReleaseBlocks(int64_t line);
    // "the first N bytes of its text (up to line L) were read", N the bytes
    // of the file read, L counting the lines in the block being read.
    std::string WhatWasRead(const Block& b) const;
    // Where the file was found to end: the bytes read, or its size now when
    // that is less.
    uint64_t SizeFound() const;
    // Cuts the line being read to the longest kept when it is longer; its
    // bytes after that are then passed over up to its end.
    void CutLongLine(Block& b);
    // The `n` bytes just read to `from` (line ends made LF) as the text goes
    // on: all of them, or while a long line is passed over, what follows its
    // end. The count kept.
    size_t KeepAfterCut(char* from, size_t n);

    size_t blockBytes_;
    bool reuseBlocks_;
    size_t longestLine_;
    int fd_ = -1;
    std::unique_ptr<GzipReader> gzip_;  // null for a plain file
    bool pseudo_ = false;         // a file of the kernel's (parsers/PseudoFiles.h)
    std::deque<Block> live_;      // front: oldest; back: the one being read
    std::vector<Block> spare_;
    size_t pos_ = 0;              // next unread byte of live_.back()
    bool pendingCr_ = false;      // a CR ended the last read: one byte after `length`
    bool ended_ = false;          // the file is read to its end
    bool lastGiven_ = false;      // the line after the last LF was handed out
    bool endedInFirstLine_ = false;
    uint64_t bytesRead_ = 0;      // bytes of the file read
    uint64_t listedBytes_ = 0;    // the file's size when listed
    uint64_t end_ = 0;            // where reading stops: the listed size, or the range's end
    int64_t linesBefore_ = 0;     // lines of the file before the range
    uint64_t textBytes_ = 0;      // bytes of text so far
    int64_t lines_ = 0;
    std::string error_;
    FileStamp listed_;            // the file as listed, or as opened
    bool changed_ = false;        // read to its end, it is no longer that file
    bool passingOver_ = false;    // the line being read is cut: its bytes are passed over
    int64_t linesCut_ = 0;
    int64_t firstCut_ = 0;        // the file's number of the first line cut
};

template <class F>
size_t LineStream::CutLines(std::string_view text, F&& f) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* line = begin;
    const char* from = begin;  // where the search for line ends goes on
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - from >= 64; from += 64) {
        auto bits = [&](int at) {
            return uint64_t(unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)), lf))));
        };
        uint64_t mask = bits(0) | bits(16) << 16 | bits(32) << 32 | bits(48) << 48;
        for (; mask; mask &= mask - 1) {
            const char* e = from + __builtin_ctzll(mask);
            if (!f(std::string_view(line, size_t(e - line)))) return size_t(e + 1 - begin);
            line = e + 1;
        }
    }
#endif
    while (from != end) {
        const void* hit = std::memchr(from, '\n', size_t(end - from));
        if (!hit) break;
        const char* e = static_cast<const char*>(hit);
        if (!f(std::string_view(line, size_t(e - line)))) return size_t(e + 1 - begin);
        line = from = e + 1;
    }
    return size_t(line - begin);
}

}  // namespace qv
