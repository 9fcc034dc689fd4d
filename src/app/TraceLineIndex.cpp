#include "app/TraceLineIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::app {

namespace {

constexpr size_t kPlainPiece = 4u << 20;
constexpr size_t kGzInput = 1u << 20;
constexpr size_t kWindow = 32u << 10;
constexpr size_t kGzOutput = 1u << 20;

// Reads up to n bytes at offset; fewer at the end of the file. -1 on error.
ssize_t ReadAt(int fd, void* dst, size_t n, uint64_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(dst) + done, n - done, off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? ssize_t(done) : -1;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    return ssize_t(done);
}

// Line `s` without the CR, LF or CR LF that ends it.
std::string_view StripLineEnd(std::string_view s) {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- line starts

// The start offsets, in blocks of fixed size: growing never copies, so the
// peak stays at eight bytes a line.
class TraceLineIndex::Starts {
public:
    static constexpr size_t kShift = 13;  // 64 KiB blocks: small files stay small
    static constexpr size_t kBlock = size_t(1) << kShift;

    void Push(uint64_t v) {
        if ((size_ & (kBlock - 1)) == 0) blocks_.push_back(std::unique_ptr<uint64_t[]>(new uint64_t[kBlock]));  // not zeroed
        blocks_.back()[size_ & (kBlock - 1)] = v;
        ++size_;
    }
    uint64_t operator[](size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    size_t Size() const { return size_; }
    size_t Bytes() const { return blocks_.size() * kBlock * sizeof(uint64_t); }
    // First index in [lo, hi) whose start is greater than v (hi when none).
    size_t UpperBound(size_t lo, size_t hi, uint64_t v) const {
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if ((*this)[mid] <= v) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
    // First index in [lo, hi) whose start is at least v (hi when none).
    size_t LowerBound(size_t lo, size_t hi, uint64_t v) const {
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if ((*this)[mid] < v) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

private:
    std::vector<std::unique_ptr<uint64_t[]>> blocks_;
    size_t size_ = 0;
};

// ---------------------------------------------------------------- gzip

struct TraceLineIndex::AccessPoint {
    uint64_t out = 0;   // text offset
    uint64_t in = 0;    // file offset of the first whole compressed byte after the point
    int bits = 0;       // bits of the byte before `in` that belong after the point
    std::string window; // the text before `out` within its member, at most 32 KiB
};

// Inflates a gzip file forward, one member after another, from its start or
// from an access point (raw deflate then, with the saved window).
class TraceLineIndex::GzCursor {
public:
    GzCursor(int fd, size_t inputSize) : fd_(fd), inSize_(inputSize), in_(new unsigned char[inputSize]) {}
    ~GzCursor() {
        if (init_) inflateEnd(&zs_);
    }

    bool StartAtFileBegin() {
        if (!Init(31)) return false;
        next_ = 0;
        out_ = 0;
        memberStart_ = 0;
        raw_ = false;
        state_ = State::Inflating;
        return true;
    }

    bool StartAt(const AccessPoint& p) {
        if (!Init(-15)) return false;
        next_ = p.in - (p.bits ? 1 : 0);
        out_ = p.out;
        memberStart_ = p.out - p.window.size();
        raw_ = true;
        state_ = State::Inflating;
        if (p.bits) {
            if (!Fill()) return Fail("unexpected end of file");
            const int byte = *zs_.next_in;
            ++zs_.next_in;
            --zs_.avail_in;
            if (inflatePrime(&zs_, p.bits, byte >> (8 - p.bits)) != Z_OK) return Fail("cannot resume inflating");
        }
        if (!p.window.empty() &&
            inflateSetDictionary(&zs_, reinterpret_cast<const Bytef*>(p.window.data()), uInt(p.window.size())) !=
                Z_OK) {
            return Fail("cannot resume inflating");
        }
        return true;
    }

    // Inflates up to n bytes into dst. With `blocks`, also stops at each
    // deflate block boundary, telling so through `boundary`. Returns the bytes
    // made; 0 only at the end of the file's members or on an error.
    size_t Produce(unsigned char* dst, size_t n, bool blocks, bool* boundary) {
        if (boundary) *boundary = false;
        zs_.next_out = dst;
        zs_.avail_out = uInt(n);
        while (zs_.avail_out > 0 && (state_ == State::Inflating || state_ == State::Trailer ||
                                     state_ == State::MemberCheck)) {
            if (state_ == State::Trailer) {
                // Raw inflating ends before the member's CRC and length.
                while (trailerLeft_ > 0) {
                    if (zs_.avail_in == 0 && !Fill()) break;
                    const uInt take = std::min<uInt>(zs_.avail_in, uInt(trailerLeft_));
                    zs_.next_in += take;
                    zs_.avail_in -= take;
                    trailerLeft_ -= int(take);
                }
                state_ = trailerLeft_ > 0 ? State::End : State::MemberCheck;
                continue;
            }
            if (state_ == State::MemberCheck) {
                // Another member follows only where the gzip magic does;
                // anything else after a member is ignored, as gzip readers do.
                while (zs_.avail_in < 2 && Fill()) {
                }
                if (zs_.avail_in < 2 || zs_.next_in[0] != 0x1f || zs_.next_in[1] != 0x8b) {
                    state_ = State::End;
                    break;
                }
                if (inflateReset2(&zs_, 31) != Z_OK) {
                    Fail("cannot start the next member");
                    break;
                }
                raw_ = false;
                memberStart_ = out_ + (n - zs_.avail_out);
                state_ = State::Inflating;
                continue;
            }
            // At the end of the input zlib may still hold decoded text that
            // did not fit the last call (the rest of a match): inflating on
            // without input hands it out. The file ends early only once no
            // progress is left.
            const bool starved = zs_.avail_in == 0 && !Fill();
            const int ret = inflate(&zs_, blocks ? Z_BLOCK : Z_NO_FLUSH);
            if (starved && ret == Z_BUF_ERROR) {
                Fail("unexpected end of file");
                break;
            }
            if (ret == Z_STREAM_END) {
                if (raw_) {
                    state_ = State::Trailer;
                    trailerLeft_ = 8;
                } else {
                    state_ = State::MemberCheck;
                }
                continue;
            }
            if (ret != Z_OK && ret != Z_BUF_ERROR) {
                Fail(zs_.msg ? zs_.msg : (ret == Z_MEM_ERROR ? "out of memory" : "invalid compressed data"));
                break;
            }
            if (blocks && (zs_.data_type & 128) && !(zs_.data_type & 64)) {
                if (boundary) *boundary = true;
                break;
            }
        }
        const size_t made = n - zs_.avail_out;
        out_ += made;
        return made;
    }

    uint64_t Out() const { return out_; }
    uint64_t MemberStart() const { return memberStart_; }
    // File offset of the next compressed byte inflate will take.
    uint64_t InOffset() const { return next_ - zs_.avail_in; }
    int Bits() const { return zs_.data_type & 7; }
    bool Ended() const { return state_ == State::End; }
    bool Failed() const { return state_ == State::Error; }
    bool Active() const { return state_ != State::End && state_ != State::Error; }
    const std::string& ErrorText() const { return error_; }
    size_t Bytes() const { return inSize_ + 7u * 1024u + kWindow; }

private:
    enum class State { Inflating, Trailer, MemberCheck, End, Error };

    bool Init(int windowBits) {
        error_.clear();
        zs_.next_in = in_.get();
        zs_.avail_in = 0;
        if (init_) {
            if (inflateReset2(&zs_, windowBits) == Z_OK) return true;
            inflateEnd(&zs_);
            init_ = false;
        }
        zs_ = z_stream{};
        if (inflateInit2(&zs_, windowBits) != Z_OK) return Fail("cannot start inflating");
        init_ = true;
        return true;
    }

    // Moves what is left of the input to the front and reads more after it.
    bool Fill() {
        const size_t keep = zs_.avail_in;
        if (keep > 0 && zs_.next_in != in_.get()) std::memmove(in_.get(), zs_.next_in, keep);
        const ssize_t r = ReadAt(fd_, in_.get() + keep, inSize_ - keep, next_);
        zs_.next_in = in_.get();
        zs_.avail_in = uInt(keep);
        if (r <= 0) return false;
        next_ += uint64_t(r);
        zs_.avail_in += uInt(r);
        return true;
    }

    bool Fail(const char* why) {
        error_ = why;
        state_ = State::Error;
        return false;
    }

    int fd_;
    size_t inSize_;
    z_stream zs_{};
    bool init_ = false;
    std::unique_ptr<unsigned char[]> in_;
    uint64_t next_ = 0;  // file offset of the next read
    uint64_t out_ = 0;
    uint64_t memberStart_ = 0;
    bool raw_ = false;
    int trailerLeft_ = 0;
    State state_ = State::End;
    std::string error_;
};

// ---------------------------------------------------------------- index

std::unique_ptr<TraceLineIndex> TraceLineIndex::Open(const std::filesystem::path& path, std::string* error,
                                                     uint64_t accessPointSpacing) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    std::unique_ptr<TraceLineIndex> index(new TraceLineIndex());
    index->path_ = path;
    index->fd_ = fd;
    index->spacing_ = accessPointSpacing > 0 ? accessPointSpacing : kAccessPointSpacing;
    index->fileSize_ = uint64_t(st.st_size);
    index->starts_ = std::make_unique<Starts>();
    unsigned char magic[2] = {0, 0};
    if (ReadAt(fd, magic, 2, 0) < 0) return fail(std::strerror(errno));
    index->gzip_ = magic[0] == 0x1f && magic[1] == 0x8b;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    if (index->gzip_) {
        index->indexer_ = std::make_unique<GzCursor>(fd, index->GzInputSize());
        index->indexer_->StartAtFileBegin();
        // A small file inflates to a small text, most likely: pieces to match.
        index->AllocateBuffer(kWindow + size_t(std::clamp<uint64_t>(index->fileSize_ * 8, 64u << 10, kGzOutput)));
    }
    return index;
}

size_t TraceLineIndex::GzInputSize() const {
    return size_t(std::clamp<uint64_t>(fileSize_, 4096, kGzInput));
}

void TraceLineIndex::AllocateBuffer(size_t n) {
    // Read into at once: no need to clear it first.
    buffer_.reset(new char[n]);
    bufferSize_ = n;
}

TraceLineIndex::~TraceLineIndex() {
    if (fd_ >= 0) ::close(fd_);
}

double TraceLineIndex::Progress() const {
    if (complete_ || fileSize_ == 0) return 1.0;
    return std::min(1.0, double(fileRead_) / double(fileSize_));
}

int64_t TraceLineIndex::LineCount() const {
    const int64_t n = int64_t(starts_->Size());
    if (complete_) return n;
    return n > 0 ? n - 1 : 0;
}

size_t TraceLineIndex::MemoryBytes() const {
    size_t bytes = starts_->Bytes() + bufferSize_ + points_.capacity() * sizeof(AccessPoint);
    for (const auto& p : points_) bytes += p.window.capacity();
    if (indexer_) bytes += indexer_->Bytes();
    for (const auto& r : readers_)
        if (r) bytes += r->Bytes();
    return bytes;
}

void TraceLineIndex::IndexAll() {
    while (!IndexUntil(Clock::now() + std::chrono::hours(1))) {
    }
}

bool TraceLineIndex::IndexUntil(Clock::time_point deadline) {
    while (!complete_) {
        if (gzip_ ? !IndexGzipStep() : !IndexPlainPiece()) Finish();
        if (Clock::now() >= deadline) break;
    }
    return complete_;
}

bool TraceLineIndex::IndexPlainPiece() {
    if (!buffer_) AllocateBuffer(size_t(std::clamp<uint64_t>(fileSize_ + 1, 64u << 10, kPlainPiece)));
    const ssize_t r = ReadAt(fd_, buffer_.get(), bufferSize_, fileRead_);
    if (r < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    if (r == 0) return false;
    fileRead_ += uint64_t(r);
    ScanText(buffer_.get(), size_t(r));
    return true;
}

bool TraceLineIndex::IndexGzipStep() {
    GzCursor& z = *indexer_;
    auto* out = reinterpret_cast<unsigned char*>(buffer_.get());
    size_t have = bufferFill_;
    if (have == bufferSize_) {
        // Keep the last 32 KiB: an access point needs the text before it.
        std::memmove(out, out + have - kWindow, kWindow);
        have = kWindow;
    }
    bool boundary = false;
    const size_t made = z.Produce(out + have, bufferSize_ - have, true, &boundary);
    ScanText(buffer_.get() + have, made);
    bufferFill_ = have + made;
    fileRead_ = z.InOffset();
    if (boundary && (points_.empty() || textBytes_ - points_.back().out >= spacing_)) {
        AccessPoint p;
        p.out = textBytes_;
        p.in = z.InOffset();
        p.bits = z.Bits();
        const size_t w = size_t(std::min<uint64_t>(kWindow, textBytes_ - z.MemberStart()));
        p.window.assign(buffer_.get() + bufferFill_ - w, w);
        points_.push_back(std::move(p));
    }
    if (!z.Active()) {
        if (z.Failed()) error_ = z.ErrorText();
        return false;
    }
    return true;
}

void TraceLineIndex::ScanText(const char* p, size_t n) {
    if (n == 0) return;
    const uint64_t base = textBytes_;
    Starts& s = *starts_;
    if (s.Size() == 0) s.Push(0);
    size_t i = 0;
    if (pendingCr_) {
        // A CR ended the last piece: with an LF here it was a CR LF.
        pendingCr_ = false;
        if (p[0] == '\n') {
            i = 1;
            s.Push(base + 1);
        } else {
            s.Push(base);
        }
    }
    const char* const end = p + n;
    const char* q = p + i;
    const char* cr = static_cast<const char*>(std::memchr(q, '\r', size_t(end - q)));
    if (!cr) {
        while ((q = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q))))) {
            ++q;
            s.Push(base + uint64_t(q - p));
        }
    } else {
        // Both ends in play: step from one to the next with memchr, so that a
        // CR LF file costs two short searches a line, not a test per byte.
        const char* lf = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
        while (cr || lf) {
            if (lf && (!cr || lf < cr)) {
                q = lf + 1;
                s.Push(base + uint64_t(q - p));
                lf = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
                continue;
            }
            // A CR: with the LF right after it one line end, else a lone CR.
            if (cr + 1 == end) {
                pendingCr_ = true;
                break;
            }
            q = cr + 1;
            if (*q == '\n') {
                ++q;
                lf = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
            }
            s.Push(base + uint64_t(q - p));
            cr = static_cast<const char*>(std::memchr(q, '\r', size_t(end - q)));
        }
    }
    textBytes_ += n;
}

void TraceLineIndex::Finish() {
    if (complete_) return;
    if (pendingCr_) {
        pendingCr_ = false;
        starts_->Push(textBytes_);
    }
    if (gzip_ && indexer_) {
        if (indexer_->Failed() && error_.empty()) error_ = indexer_->ErrorText();
        indexer_.reset();
    }
    fileRead_ = fileSize_;
    complete_ = true;
    buffer_.reset();
    bufferSize_ = 0;
    bufferFill_ = 0;
}

uint64_t TraceLineIndex::LineStart(int64_t line) const {
    if (line < 0) return 0;
    if (size_t(line) < starts_->Size()) return (*starts_)[size_t(line)];
    return textBytes_;
}

uint64_t TraceLineIndex::LineEndWithTerminator(int64_t line) const {
    if (line + 1 >= 0 && size_t(line + 1) < starts_->Size()) return (*starts_)[size_t(line + 1)];
    return textBytes_;
}

size_t TraceLineIndex::ReadText(uint64_t offset, size_t n, std::string& out, Reader which) {
    if (n == 0) return 0;
    const size_t at = out.size();
    if (!gzip_) {
        out.resize(at + n);
        const ssize_t r = ReadAt(fd_, out.data() + at, n, offset);
        const size_t got = r > 0 ? size_t(r) : 0;
        out.resize(at + got);
        return got;
    }
    if (points_.empty()) return 0;
    // The last access point at or before the offset.
    auto it = std::upper_bound(points_.begin(), points_.end(), offset,
                               [](uint64_t v, const AccessPoint& p) { return v < p.out; });
    if (it == points_.begin()) return 0;
    const AccessPoint& point = *(it - 1);
    // Going on from where the last read stopped is cheaper than starting again,
    // unless the point is nearer.
    std::unique_ptr<GzCursor>& reader = readers_[which];
    const bool reuse = reader && reader->Active() && reader->Out() <= offset && reader->Out() >= point.out;
    if (!reuse) {
        if (!reader) reader = std::make_unique<GzCursor>(fd_, GzInputSize());
        if (!reader->StartAt(point)) return 0;
    }
    unsigned char scratch[64 * 1024];
    while (reader->Out() < offset) {
        const size_t want = size_t(std::min<uint64_t>(sizeof(scratch), offset - reader->Out()));
        if (reader->Produce(scratch, want, false, nullptr) == 0) return 0;
    }
    out.resize(at + n);
    size_t got = 0;
    while (got < n) {
        const size_t made =
            reader->Produce(reinterpret_cast<unsigned char*>(out.data() + at + got), n - got, false, nullptr);
        if (made == 0) break;
        got += made;
    }
    out.resize(at + got);
    return got;
}

std::string TraceLineIndex::ReadLine(int64_t line) {
    std::string out;
    if (line < 0 || line >= LineCount()) return out;
    const uint64_t s = LineStart(line);
    const uint64_t e = LineEndWithTerminator(line);
    ReadText(s, size_t(e - s), out);
    out.resize(StripLineEnd(out).size());
    return out;
}

void TraceLineIndex::ReadLinePrefixes(int64_t first, int64_t count, size_t maxBytes, std::vector<std::string>& out,
                                      std::vector<bool>* cut) {
    out.clear();
    if (cut) cut->clear();
    const int64_t lines = LineCount();
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (count <= 0 || first >= lines) return;
    count = std::min(count, lines - first);
    out.resize(size_t(count));
    if (cut) cut->assign(size_t(count), false);
    // One read for the run when its lines are short; line by line otherwise.
    const uint64_t runStart = LineStart(first);
    const uint64_t runEnd = LineEndWithTerminator(first + count - 1);
    if (runEnd - runStart <= uint64_t(count) * (maxBytes + 2)) {
        std::string run;
        ReadText(runStart, size_t(runEnd - runStart), run);
        for (int64_t i = 0; i < count; ++i) {
            const uint64_t s = LineStart(first + i) - runStart;
            const uint64_t e = LineEndWithTerminator(first + i) - runStart;
            if (s >= run.size()) continue;  // gone from the file since
            std::string_view line = StripLineEnd(std::string_view(run).substr(size_t(s), size_t(e - s)));
            if (line.size() > maxBytes) {
                line = line.substr(0, maxBytes);
                if (cut) (*cut)[size_t(i)] = true;
            }
            out[size_t(i)].assign(line);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const uint64_t s = LineStart(first + i);
        const uint64_t e = LineEndWithTerminator(first + i);
        // Two more bytes tell whether only the line end lies beyond the limit.
        const uint64_t want = std::min<uint64_t>(e - s, uint64_t(maxBytes) + 2);
        std::string& text = out[size_t(i)];
        ReadText(s, size_t(want), text);
        if (want == e - s) text.resize(StripLineEnd(text).size());
        if (text.size() > maxBytes) {
            text.resize(maxBytes);
            if (cut) (*cut)[size_t(i)] = true;
        }
    }
}

std::string_view TraceLineIndex::Batch::Line(int64_t i) const {
    if (i < 0 || i >= LineCount()) return {};
    const size_t s = starts[size_t(i)];
    const size_t e = starts[size_t(i) + 1];
    return StripLineEnd(std::string_view(bytes).substr(s, e - s));
}

bool TraceLineIndex::ReadBatchForward(int64_t first, size_t targetBytes, Batch& batch) {
    const int64_t lines = LineCount();
    if (first < 0) first = 0;
    if (first >= lines) return false;
    const uint64_t from = LineStart(first);
    // Lines [first, last) starting within the target.
    size_t last = starts_->UpperBound(size_t(first) + 1, size_t(lines), from + targetBytes);
    if (last <= size_t(first)) last = size_t(first) + 1;
    // A long line that starts within the target comes in a batch of its own.
    if (last - size_t(first) > 1 &&
        LineEndWithTerminator(int64_t(last) - 1) - from > std::max<uint64_t>(targetBytes, kMaxBatchLine)) {
        --last;
    }
    return ReadBatch(first, int64_t(last), batch);
}

bool TraceLineIndex::ReadBatchBackward(int64_t end, size_t targetBytes, Batch& batch) {
    const int64_t lines = LineCount();
    if (end > lines) end = lines;
    if (end <= 0) return false;
    const uint64_t to = LineEndWithTerminator(end - 1);
    const uint64_t from = to > targetBytes ? to - targetBytes : 0;
    size_t first = starts_->LowerBound(0, size_t(end - 1), from);
    return ReadBatch(int64_t(first), end, batch);
}

bool TraceLineIndex::ReadBatch(int64_t first, int64_t last, Batch& batch) {
    batch.firstLine = first;
    batch.bytes.clear();
    batch.starts.clear();
    const uint64_t from = LineStart(first);
    uint64_t to = LineEndWithTerminator(last - 1);
    bool cutOne = false;
    if (to - from > kMaxBatchLine && last - first == 1) {
        to = from + kMaxBatchLine;
        cutOne = true;
    }
    ReadText(from, size_t(to - from), batch.bytes, kBatches);
    batch.starts.reserve(size_t(last - first) + 1);
    for (int64_t i = first; i < last; ++i) {
        const uint64_t s = LineStart(i) - from;
        batch.starts.push_back(uint32_t(std::min<uint64_t>(s, batch.bytes.size())));
    }
    const uint64_t end = cutOne ? to - from : LineEndWithTerminator(last - 1) - from;
    batch.starts.push_back(uint32_t(std::min<uint64_t>(end, batch.bytes.size())));
    return true;
}

}  // namespace qv::app
