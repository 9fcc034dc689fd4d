#include "parsers/LineStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "parsers/ArrayIterator.h"
#include "base/ReadMeter.h"
#include "parsers/GzipReader.h"
#include "parsers/PseudoFiles.h"

namespace qv {
namespace {

// Blocks kept for reuse beyond those in use: enough for the usual window of
// one block being read and one still looked at.
constexpr size_t kSpareBlocks = 3;

std::atomic<uint64_t> faultAt{UINT64_MAX};
std::atomic<int> faultError{0};

std::atomic<uint64_t> changeAt{UINT64_MAX};
std::mutex changeMutex;
std::function<void()> changeBeforeRead;

}  // namespace

void SetReadFaultForTesting(uint64_t at, int error) {
    faultAt = error ? at : UINT64_MAX;
    faultError = error;
}

void SetChangeBeforeReadForTesting(uint64_t at, std::function<void()> change) {
    std::lock_guard<std::mutex> lock(changeMutex);
    changeAt = change ? at : UINT64_MAX;
    changeBeforeRead = std::move(change);
}

size_t ChangeBeforeReadForTesting(uint64_t from, size_t want) {
    const uint64_t at = changeAt.load(std::memory_order_relaxed);
    if (at == UINT64_MAX || want == 0 || at >= from + want) return want;
    if (at > from) return size_t(at - from);
    std::function<void()> change;
    {
        std::lock_guard<std::mutex> lock(changeMutex);
        if (changeAt.load() != at) return want;
        changeAt = UINT64_MAX;
        change = std::move(changeBeforeRead);
        changeBeforeRead = nullptr;
    }
    if (change) change();
    return want;
}

LineStream::LineStream(size_t blockBytes, bool reuseBlocks, size_t longestLine)
    : blockBytes_(std::max<size_t>(blockBytes, 1)),
      reuseBlocks_(reuseBlocks),
      longestLine_(std::clamp<size_t>(longestLine, 1, kLongestLine)) {}

LineStream::~LineStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::string ShrankWhileReadText(uint64_t listed, uint64_t read) {
    return "it got shorter while it was read (from " + std::to_string(listed) + " to " + std::to_string(read) +
           " bytes)";
}

bool LineStream::Open(const FileRef& file, std::string& error, uint64_t listedBytes, const FileStamp& listed) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        error = std::string("it could not be opened (") + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = std::string("it could not be opened (") + std::strerror(errno) + ")";
        return false;
    }
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        error = "it is not a regular file";
        return false;
    }
    pseudo_ = !PseudoFileSystemName(fd_).empty();
    listedBytes_ = listedBytes == kSizeWhenOpened ? uint64_t(st.st_size) : listedBytes;
    end_ = listedBytes_;
    listed_ = listed.taken ? listed : StampOf(fd_, listedBytes_);
    unsigned char magic[2] = {};
    ssize_t n;
    do {
        n = ::read(fd_, magic, 2);
    } while (n < 0 && errno == EINTR);
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        error = std::string("reading it failed (") + std::strerror(errno) + ")";
        return false;
    }
    if (n == 2 && listedBytes_ >= 2 && magic[0] == 0x1F && magic[1] == 0x8B)
        gzip_ = std::make_unique<GzipReader>(fd_, listedBytes_);
    return true;
}

bool LineStream::OpenRange(const FileRef& file, uint64_t begin, uint64_t end, bool last, int64_t linesBefore,
                           std::string& error, uint64_t listedBytes, const FileStamp& listed) {
    if (!Open(file, error, listedBytes, listed)) return false;
    if (gzip_) {
        error = "a compressed file cannot be read in ranges";
        return false;
    }
    if (::lseek(fd_, off_t(begin), SEEK_SET) != off_t(begin)) {
        error = std::string("reading it failed (") + std::strerror(errno) + ")";
        return false;
    }
    bytesRead_ = begin;
    linesBefore_ = linesBefore;
    // The last range reads up to the listed size, as Open does.
    end_ = std::max(begin, last ? listedBytes_ : std::min(end, listedBytes_));
    // The range's text ends with an LF: the empty text after it belongs to
    // the next range.
    if (!last) lastGiven_ = true;
    return true;
}

uint64_t LineStream::SizeFound() const {
    // A range that begins past the file's new end read nothing: the end is
    // then before it.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && uint64_t(st.st_size) < bytesRead_) return uint64_t(st.st_size);
    return bytesRead_;
}

LineStream::Block LineStream::TakeSpare(size_t atLeast) {
    for (size_t i = 0; i < spare_.size(); ++i) {
        if (spare_[i].capacity >= atLeast) {
            Block b = std::move(spare_[i]);
            spare_.erase(spare_.begin() + std::ptrdiff_t(i));
            b.length = 0;
            b.lastLine = 0;
            return b;
        }
    }
    Block b;
    b.data.reset(new char[atLeast]);  // not value-initialised: the read fills it
    b.capacity = atLeast;
    return b;
}

void LineStream::CutLongLine(Block& b) {
    // Called with no line end in [pos_, length): the line is still being read.
    if (passingOver_ || b.length - pos_ <= longestLine_) return;
    b.length = pos_ + longestLine_;
    // A CR read last ends the line: it stays held after what is kept.
    if (pendingCr_) b.data[b.length] = '\r';
    else passingOver_ = true;
    if (linesCut_++ == 0) firstCut_ = linesBefore_ + lines_ + 1;
}

size_t LineStream::KeepAfterCut(char* from, size_t n) {
    if (!passingOver_) return n;
    if (const void* lf = std::memchr(from, '\n', n)) {
        const size_t skip = size_t(static_cast<const char*>(lf) - from);
        std::memmove(from, from + skip, n - skip);
        passingOver_ = false;
        return n - skip;
    }
    // A CR held back (put after what is kept) ends the line.
    if (pendingCr_) passingOver_ = false;
    return 0;
}

std::vector<std::string> LineStream::Notices() const {
    std::vector<std::string> notes;
    const std::string mb = longestLine_ % (size_t(1) << 20) == 0 ? std::to_string(longestLine_ >> 20) + " MB"
                                                                 : std::to_string(longestLine_) + " bytes";
    if (linesCut_ == 1)
        notes.push_back("line " + std::to_string(firstCut_) + " is longer than " + mb + ": only its first " + mb +
                        " were read");
    else if (linesCut_ > 1)
        notes.push_back(std::to_string(linesCut_) + " of its lines (the first of them line " +
                        std::to_string(firstCut_) + ") are longer than " + mb + ": only the first " + mb +
                        " of each were read");
    if (changed_) notes.push_back(ChangedWhileReadText());
    return notes;
}

bool LineStream::ReadMore() {
    if (ended_ || fd_ < 0) {
        ended_ = true;
        return false;
    }
    if (!live_.empty()) CutLongLine(live_.back());
    const size_t cr = pendingCr_ ? 1 : 0;
    // A new block when the current one has little room left after the line
    // being read; the unfinished line moves to its start.
    const size_t minRoom = std::max<size_t>(std::min<size_t>(blockBytes_ / 4, 65536), 1);
    if (live_.empty() || live_.back().capacity - live_.back().length - cr < minRoom) {
        const size_t carry = live_.empty() ? 0 : live_.back().length - pos_;
        Block next = TakeSpare(std::max(blockBytes_, (carry + cr) * 2 + minRoom));
        if (!live_.empty()) {
            Block& old = live_.back();
            std::memcpy(next.data.get(), old.data.get() + pos_, carry + cr);
            old.length = pos_;
            if (old.lastLine == 0) {
                // Nothing of it was handed out: it is free again at once.
                if (reuseBlocks_ && spare_.size() < kSpareBlocks) spare_.push_back(std::move(old));
                live_.pop_back();
            }
        }
        next.length = carry;
        live_.push_back(std::move(next));
        pos_ = 0;
    }
    Block& b = live_.back();
    char* const from = b.data.get() + b.length;  // the held CR, if any, then new bytes
    // No more than the line being read may still grow by before it is too
    // long: a line that ends in what is read is then never too long, nor is
    // any line read whole, and one that does not end is cut at the next read.
    const size_t carry = passingOver_ ? 0 : std::min(b.length - pos_, longestLine_);
    const size_t most = std::min(b.capacity - b.length - cr, longestLine_ + 1 - carry);
    ssize_t n;
    if (gzip_) {
        n = gzip_->Read(from + cr, most);
        if (n < 0) error_ = gzip_->Error();
    } else {
        // Never past the size the file had when listed (a file written on
        // while it is read would otherwise be followed for ever), nor past
        // the end of the range being read.
        size_t want = size_t(std::min<uint64_t>(most, end_ - bytesRead_));
        n = 0;
        if (const uint64_t fault = faultAt.load(std::memory_order_relaxed); want > 0 && fault < bytesRead_ + want) {
            // A test's fault: the bytes before it are read, the read from it fails.
            if (bytesRead_ >= fault) {
                n = -1;
                errno = faultError.load(std::memory_order_relaxed);
                want = 0;
            } else {
                want = size_t(fault - bytesRead_);
            }
        }
        want = ChangeBeforeReadForTesting(bytesRead_, want);
        if (want > 0) {
            do {
                n = ::read(fd_, from + cr, want);
            } while (n < 0 && errno == EINTR);
            qv::CountBytesRead(n);
        }
    }
    if (n <= 0) {
        if (n < 0 && !gzip_) {
            const int err = errno;
            error_ = "reading it failed at byte " + std::to_string(bytesRead_) + " (" + std::strerror(err) + "); " +
                     WhatWasRead(b);
        } else if (n == 0 && !gzip_ && bytesRead_ < end_ && !pseudo_) {
            // A file of the kernel's that gives less than its size gives all
            // it holds: its size says nothing.
            error_ = ShrankWhileReadText(listedBytes_, SizeFound()) + "; " + WhatWasRead(b);
        }
        ended_ = true;
        if (pendingCr_) {
            *from = '\n';  // a lone CR at the very end
            ++b.length;
            ++textBytes_;
            pendingCr_ = false;
        }
        if (Failed()) {
            // The text ends here, also inside a range: what follows its last
            // line end is its last line, as at the end of a file read forward.
            lastGiven_ = false;
            endedInFirstLine_ = lines_ == 0 && !std::memchr(b.data.get() + pos_, '\n', b.length - pos_);
        } else {
            // A file of the kernel's is made afresh at each reading: what
            // it begins with now says nothing of the text read.
            changed_ = !pseudo_ && !StillAsStamped(fd_, listed_);
        }
        return false;
    }
    bytesRead_ += uint64_t(n);
    size_t m = cr + size_t(n);
    // A CR at the end may be the first half of CR LF: decided by the next read.
    pendingCr_ = from[m - 1] == '\r';
    if (pendingCr_) --m;
    const size_t w = KeepAfterCut(from, NormaliseLineEndsInPlace(from, m));
    if (pendingCr_) from[w] = '\r';
    b.length += w;
    textBytes_ += w;
    return true;
}

bool LineStream::Next(std::string_view& line) {
    for (;;) {
        if (!live_.empty()) {
            Block& b = live_.back();
            if (pos_ < b.length) {
                const char* p = b.data.get() + pos_;
                if (const void* lf = std::memchr(p, '\n', b.length - pos_)) {
                    const size_t n = size_t(static_cast<const char*>(lf) - p);
                    line = std::string_view(p, n);
                    pos_ += n + 1;
                    b.lastLine = ++lines_;
                    return true;
                }
            }
        }
        if (ended_) {
            // What follows the last line end is a line too, empty or not; an
            // empty text has none.
            if (lastGiven_ || textBytes_ == 0) return false;
            lastGiven_ = true;
            Block& b = live_.back();
            line = std::string_view(b.data.get() + pos_, b.length - pos_);
            pos_ = b.length;
            b.lastLine = ++lines_;
            return true;
        }
        ReadMore();
    }
}

std::string LineStream::WhatWasRead(const Block& b) const {
    if (bytesRead_ == 0) return "nothing of it could be read";
    size_t unread = 0;
    for (const char* p = b.data.get() + pos_;
         (p = static_cast<const char*>(std::memchr(p, '\n', size_t(b.data.get() + b.length - p)))); ++p)
        ++unread;
    return "the first " + std::to_string(bytesRead_) + " bytes of its text (up to line " +
           std::to_string(linesBefore_ + lines_ + int64_t(unread) + 1) + ") were read";
}

void LineStream::ReleaseBlocks(int64_t line) {
    while (live_.size() > 1 && live_.front().lastLine < line) {
        if (reuseBlocks_ && spare_.size() < kSpareBlocks) spare_.push_back(std::move(live_.front()));
        live_.pop_front();
    }
}

}  // namespace qv
