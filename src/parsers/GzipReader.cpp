#include "parsers/GzipReader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/ReadMeter.h"

namespace qv {
namespace {

// Compressed bytes read at once, at most. A small file gets a buffer of its
// own size: a folder of thousands of files of a few kilobytes each took and
// freed the whole of it per file, and every heap handed it back to the
// system and faulted it in again, file after file, each hand-back stopping
// every thread of the process for a moment.
constexpr size_t kIn = size_t(1) << 18;

std::atomic<uint64_t> inflationsBegun{0};

}  // namespace

uint64_t GzipInflationsSoFar() { return inflationsBegun.load(std::memory_order_relaxed); }

GzipReader::GzipReader(int fd, uint64_t inputBytes)
    : fd_(fd),
      buf_(new char[size_t(std::clamp<uint64_t>(inputBytes, 1, kIn))]),
      bufCapacity_(size_t(std::clamp<uint64_t>(inputBytes, 1, kIn))),
      base_(buf_.get()),
      inputLeft_(inputBytes) {
    if (inflateInit2(&zs_, 15 + 16) != Z_OK) throw std::bad_alloc();
    inflationsBegun.fetch_add(1, std::memory_order_relaxed);
    zs_.next_in = reinterpret_cast<Bytef*>(buf_.get());
    zs_.avail_in = 0;
}

GzipReader::GzipReader(std::string_view compressed) : fd_(-1), base_(compressed.data()), inputLeft_(0) {
    if (inflateInit2(&zs_, 15 + 16) != Z_OK) throw std::bad_alloc();
    inflationsBegun.fetch_add(1, std::memory_order_relaxed);
    // All of the input is in hand: nothing is read.
    bufLen_ = std::min<size_t>(compressed.size(), size_t(1) << 30);
    inputEnded_ = true;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs_.avail_in = unsigned(bufLen_);
}

GzipReader::~GzipReader() { inflateEnd(&zs_); }

uint64_t GzipReader::OffsetOfNext() const {
    return bufStart_ + uint64_t(reinterpret_cast<const char*>(zs_.next_in) - base_);
}

std::string GzipReader::WhatWasRead() const {
    if (textBytes_ == 0) return "nothing of it could be read";
    return "the first " + std::to_string(textBytes_) + " bytes of its text (up to line " +
           std::to_string(textLfs_ + 1) + ") were read";
}

void GzipReader::Fail(std::string what) {
    error_ = std::move(what);
    done_ = true;
}

// Keeps what inflate has not taken yet and reads on; false on a read error.
bool GzipReader::Refill() {
    const size_t keep = zs_.avail_in;
    const size_t from = bufLen_ - keep;
    if (keep && from) std::memmove(buf_.get(), buf_.get() + from, keep);
    bufStart_ += from;
    bufLen_ = keep;
    const size_t want = size_t(std::min<uint64_t>(bufCapacity_ - bufLen_, inputLeft_));
    ssize_t n = 0;
    if (want > 0) {
        do {
            n = ::read(fd_, buf_.get() + bufLen_, want);
        } while (n < 0 && errno == EINTR);
    }
    if (n < 0) return false;
    if (n == 0) inputEnded_ = true;
    qv::CountBytesRead(n);
    bufLen_ += size_t(n);
    inputLeft_ -= uint64_t(n);
    zs_.next_in = reinterpret_cast<Bytef*>(buf_.get());
    zs_.avail_in = unsigned(bufLen_);
    return true;
}

ssize_t GzipReader::Read(char* p, size_t n) {
    if (done_) return error_.empty() ? 0 : -1;
    if (n == 0) return 0;
    auto readFailed = [&] {
        const int err = errno;
        Fail("reading it failed at byte " + std::to_string(OffsetOfNext()) + " of the file (" + std::strerror(err) +
             "); " + WhatWasRead());
        return ssize_t(-1);
    };
    for (;;) {
        if (zs_.avail_in == 0 && !inputEnded_ && !Refill()) return readFailed();
        // With the input at its end, zlib may still hold text it has
        // decoded but not handed out (the rest of a match that did not fit
        // the last read): it comes out of inflate without input, and only
        // when nothing more comes does the file end early.
        const bool starved = zs_.avail_in == 0;
        zs_.next_out = reinterpret_cast<Bytef*>(p);
        zs_.avail_out = unsigned(std::min<size_t>(n, 1u << 30));
        const unsigned room = zs_.avail_out;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        const size_t made = room - zs_.avail_out;
        textBytes_ += made;
        // Counted in one pass: a text of nothing but line ends would
        // otherwise cost a call for each.
        textLfs_ += uint64_t(std::count(p, p + made, '\n'));
        if (rc == Z_OK || rc == Z_BUF_ERROR) {  // more input or more room needed
            if (made) return ssize_t(made);
            if (starved && rc == Z_BUF_ERROR) {  // nothing held back any more
                Fail("the file is damaged: its compressed data ends early, at byte " +
                     std::to_string(OffsetOfNext()) + " of the file; " + WhatWasRead());
                return -1;
            }
            continue;
        }
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after a member is
            // ignored, as gzip itself does.
            if (zs_.avail_in < 2 && !inputEnded_ && !Refill()) {
                // With bytes made, the fault is told at the next call.
                readFailed();
                return made ? ssize_t(made) : -1;
            }
            if (zs_.avail_in >= 2 && zs_.next_in[0] == 0x1F && zs_.next_in[1] == 0x8B) {
                inflateReset(&zs_);
                if (made) return ssize_t(made);
                continue;
            }
            done_ = true;
            return ssize_t(made);
        }
        const std::string what = zs_.msg ? zs_.msg : "invalid compressed data";
        if (what == "incorrect data check" || what == "incorrect length check") {
            Fail("the file is damaged: the check at the end of its compressed data failed (" + what +
                 "); all of its text was read (" + std::to_string(textBytes_) +
                 " bytes), but it may hold errors anywhere");
        } else {
            Fail("the file is damaged: its compressed data is invalid at byte " + std::to_string(OffsetOfNext()) +
                 " of the file (" + what + "); " + WhatWasRead());
        }
        return made ? ssize_t(made) : -1;
    }
}

}  // namespace qv
