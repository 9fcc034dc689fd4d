#include "parsers/FileRanges.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/ReadMeter.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {
namespace {

// The window the walks read a file through. Small enough to stay in a
// core's own cache between the system's copy into it and the walk: with
// every core walking a range of its own, windows of 1 MiB made the walks
// before a file's ranges are read cost half as much again.
constexpr size_t kWindow = size_t(1) << 17;

// A regular file opened for reads at any offset (looked at first, opened
// without waiting, as every reader of a load opens its file).
class RangeFile {
public:
    explicit RangeFile(const FileRef& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RangeFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    RangeFile(const RangeFile&) = delete;
    RangeFile& operator=(const RangeFile&) = delete;
    bool Open() const { return fd_ >= 0; }
    // Up to n bytes from `offset`: the count, 0 at the end, -1 on an error.
    ssize_t ReadAt(uint64_t offset, char* p, size_t n) const {
        for (;;) {
            const ssize_t r = ::pread(fd_, p, n, off_t(offset));
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }

private:
    int fd_ = -1;
};

// The next CR or LF in [p, end), or end.
inline const char* NextLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
        if (m) return p + __builtin_ctz(m);
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n' || *p == '\r') return p;
    return end;
}

// Calls f(line, start, afterLf) for the lines of bytes [from, to) of the
// file (to the end of the file when `to` is UINT64_MAX), each without its
// end, `start` its file offset and `afterLf` whether an LF (alone or after
// a CR) ended the line before it; the first line counts as after an LF when
// `firstAfterLf` says so. A line longer than the window is handed out cut
// to it. f returns false to stop. Returns the line ends passed, -1 when the
// file could not be read.
template <class F>
int64_t WalkLines(const RangeFile& in, uint64_t from, uint64_t to, bool firstAfterLf, F&& f) {
    std::unique_ptr<char[]> buf(new char[kWindow]);
    int64_t ends = 0;
    uint64_t at = from;     // file offset of buf[0]
    size_t have = 0;
    size_t line = 0;        // where the current line starts in buf
    bool afterLf = firstAfterLf;
    bool crPending = false;  // the window ended on a CR: an LF after it is part of its end
    bool more = true;
    bool longLine = false;  // the current line was handed out already, cut to the window
    while (more) {
        // Keep the unfinished line, read on.
        if (line > 0) {
            std::memmove(buf.get(), buf.get() + line, have - line);
            at += line;
            have -= line;
            line = 0;
        }
        if (have == kWindow) {
            // A line longer than the window: handed out cut, its rest skipped.
            if (!longLine && !f(std::string_view(buf.get(), have), at, afterLf)) return ends;
            longLine = true;
            at += have;
            have = 0;
        }
        const uint64_t want = std::min<uint64_t>(kWindow - have, to == UINT64_MAX ? kWindow : to - (at + have));
        ssize_t n = want == 0 ? 0 : in.ReadAt(at + have, buf.get() + have, size_t(want));
        if (n < 0) return -1;
        if (n == 0) more = false;
        size_t scanFrom = have;
        have += size_t(n);
        const char* const b = buf.get();
        const char* const end = b + have;
        if (crPending && have > scanFrom) {
            crPending = false;
            if (b[scanFrom] == '\n') {
                // The LF of a CR LF split by the window: the line before it ended already.
                line = ++scanFrom;
                afterLf = true;
            }
        }
        for (const char* p = b + scanFrom; (p = NextLineEnd(p, end)) != end;) {
            if (*p == '\r' && p + 1 == end && more) {
                crPending = true;
            }
            if (!longLine && !f(std::string_view(b + line, size_t(p - (b + line))), at + line, afterLf)) return ends;
            longLine = false;
            ++ends;
            if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
            afterLf = *p == '\n';
            line = size_t(++p - b);
            if (crPending) {
                afterLf = false;
                break;
            }
        }
        if (!more && line < have && !longLine) f(std::string_view(b + line, have - line), at + line, afterLf);
    }
    return ends;
}

}  // namespace

std::vector<FileRange> PlanRanges(const FileRef& file, uint64_t size, uint64_t rangeBytes, size_t maxRanges,
                                  RangeCutFn cut) {
    std::vector<FileRange> ranges;
    // Looking for where to cut reads ahead of each cut: the bytes are counted
    // when the ranges read them.
    const MeterScope uncounted(nullptr);
    const RangeFile in(file);
    if (!in.Open()) return ranges;
    const uint64_t parts = std::clamp<uint64_t>(size / std::max<uint64_t>(rangeBytes, 1), 1, std::max<size_t>(maxRanges, 1));
    const uint64_t step = size / parts;
    std::vector<uint64_t> cuts;
    for (uint64_t k = 1; k < parts; ++k) {
        const uint64_t approx = std::max<uint64_t>(step * k, cuts.empty() ? 1 : cuts.back() + 1);
        if (approx >= size) break;
        // From the line that holds the byte before `approx`: the lines after
        // its end are whole, and the first of them begins after an LF exactly
        // when that byte ends the line.
        CutState state;
        uint64_t found = 0;
        bool skipped = false;
        const int64_t ends = WalkLines(in, approx - 1, size, false, [&](std::string_view line, uint64_t start, bool afterLf) {
            if (!skipped) {
                skipped = true;
                return true;
            }
            if (cut(line, state) && afterLf) {
                found = start;
                return false;
            }
            return true;
        });
        if (ends < 0) return {};
        if (found == 0) break;  // no entry starts after here
        cuts.push_back(found);
    }
    uint64_t begin = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        FileRange r;
        r.begin = begin;
        r.end = i < cuts.size() ? cuts[i] : size;
        r.first = i == 0;
        r.last = i == cuts.size();
        ranges.push_back(r);
        begin = r.end;
    }
    return ranges;
}

RangeScan ScanRange(const FileRef& file, const FileRange& range, RangeKeyFn key) {
    RangeScan s;
    const MeterScope uncounted(nullptr);  // the range's reading counts its bytes
    const RangeFile in(file);
    if (!in.Open()) {
        s.error = "it could not be opened";
        return s;
    }
    bool firstLine = range.first;
    KeyRuns runs;
    const int64_t ends = WalkLines(in, range.begin, range.end, true,
                                   [&](std::string_view line, uint64_t, bool) {
                                       if (firstLine) {
                                           // The file's first line is its header: it holds no key.
                                           firstLine = false;
                                           return true;
                                       }
                                       int64_t k;
                                       if (!key || !key(line, k)) return true;
                                       if (!s.haveKey) {
                                           s.haveKey = true;
                                           s.firstKey = k;
                                       }
                                       switch (runs.Take(k)) {
                                           case KeyRuns::Step::kRising: break;
                                           case KeyRuns::Step::kLate: s.inOrder = false; break;
                                           case KeyRuns::Step::kNewRun:
                                               if (s.newRuns++ == 0) s.firstNewRunKey = k;
                                               break;
                                       }
                                       s.lastKey = k;
                                       return true;
                                   });
    s.lastRunFirstKey = runs.RunFirst();
    if (ends < 0) s.error = std::string("reading it failed (") + std::strerror(errno) + ")";
    s.lines = std::max<int64_t>(ends, 0);
    return s;
}

bool RangesInOrder(const std::vector<RangeScan>& scans) {
    bool have = false;
    int64_t last = 0;
    int64_t runFirst = 0;  // the key the file's current run began with
    for (const RangeScan& s : scans) {
        if (!s.inOrder || !s.error.empty()) return false;
        if (!s.haveKey) continue;
        // A range reads its runs alone: one may not begin at its first line.
        if (have && s.firstKey < last) return false;
        if (!have) runFirst = s.firstKey;
        // A range that began inside a run saw only its end: a key that began
        // a new run there may be a late one of the whole run.
        if (s.newRuns > 0) {
            if (s.firstNewRunKey > runFirst) return false;
            runFirst = s.lastRunFirstKey;
        }
        have = true;
        last = s.lastKey;
    }
    return true;
}

}  // namespace qv
