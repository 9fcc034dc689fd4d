#include "app/FileKinds.h"
#include "base/Clock.h"
#include "base/ReadMeter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "app/ReaderChoice.h"
#include "cdr/CdrImport.h"
#include "parsers/GzipReader.h"
#include "parsers/LineStream.h"
#include "parsers/LoadContext.h"
#include "parsers/PseudoFiles.h"
#include "app/UnsizedReads.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "base/BinaryWords.h"
#include "text/Regex.h"
#include "text/Text.h"

namespace qv::app {
using qv::bytes::Be32;

namespace {

constexpr size_t kMaxPiece = 6000000;  // bytes appended per read at most

// A file opened for reading only when it is a regular file: anything else is
// looked at (stat) and never opened, since opening a device may act on it.
// The open does not wait: a FIFO put in the file's place after it was looked
// at must not hold the load until some writer comes.
class ReadHandle {
public:
    // `looked`: the caller has just looked at the path and found a regular
    // file (the open still checks that it opened one).
    ReadHandle(const FileRef& file, std::string& error, bool looked = false) {
        struct stat before {};
        if (!looked && ::stat(file.c_str(), &before) != 0) {
            error = std::string("it could not be opened (") + std::strerror(errno) + ")";
            return;
        }
        if (!looked && !S_ISREG(before.st_mode)) {
            error = NotRegularText(before.st_mode);
            return;
        }
        fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = std::string("it could not be opened (") + std::strerror(errno) + ")";
            return;
        }
        if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode)) {
            error = NotRegularText(st_.st_mode);
            ::close(fd_);
            fd_ = -1;
            return;
        }
        size_ = uint64_t(st_.st_size);
        pseudo_ = qv::PseudoFileSystemName(fd_);
    }
    ~ReadHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    bool Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // What the open file was found to be.
    const struct stat& Stat() const { return st_; }
    bool Rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }
    uint64_t Size() const { return size_; }
    // The kernel's file system the file is one of, whose size says nothing
    // (parsers/PseudoFiles.h); empty for a file of any other.
    std::string_view Pseudo() const { return pseudo_; }
    // Bytes read, 0 at the end, -1 on an error (errno set).
    ssize_t Read(char* p, size_t n) {
        for (;;) {
            const ssize_t r = ::read(fd_, p, n);
            if (r < 0 && errno == EINTR) continue;
            qv::CountBytesRead(r);
            return r;
        }
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string_view pseudo_;
    struct stat st_ {};
};

// "the first N bytes of its text (up to line L) were read" for what `out` holds.
template <typename Buffer>
std::string WhatWasRead(const Buffer& out) {
    if (out.empty()) return "nothing of it could be read";
    const size_t lines = size_t(std::count(out.begin(), out.end(), '\n')) + 1;
    return "the first " + std::to_string(out.size()) + " bytes of its text (up to line " + std::to_string(lines) +
           ") were read";
}

// Grows `out` by up to `want` bytes (using spare capacity first), lets `fill`
// write there and keeps what it wrote; returns what `fill` returned.
template <typename Buffer, typename Fill>
ssize_t AppendFrom(Buffer& out, size_t want, Fill&& fill) {
    const size_t at = out.size();
    out.resize(at + want);
    const ssize_t n = fill(out.data() + at, want);
    out.resize(at + (n > 0 ? size_t(n) : 0));
    return n;
}

// Reads the file's bytes up to `listed` (its size when listed): what is
// added while it is read is not read, and a file found shorter says so (not
// a file of the kernel's, which gives what it holds whatever its size).
// `pieces` counts the reads made.
template <typename Buffer>
int ReadPlain(ReadHandle& in, Buffer& out, std::string& error, uint64_t listed, size_t* pieces = nullptr) {
    if (in.Pseudo().empty() && listed > 0 && listed < (uint64_t(1) << 40)) out.reserve(size_t(listed));
    while (out.size() < listed) {
        const size_t want =
            qv::ChangeBeforeReadForTesting(out.size(), size_t(std::min<uint64_t>(kMaxPiece, listed - out.size())));
        if (pieces) ++*pieces;
        const ssize_t n = AppendFrom(out, want, [&](char* p, size_t k) { return in.Read(p, k); });
        if (n == 0 && !in.Pseudo().empty()) return 0;
        if (n == 0) {
            error = qv::ShrankWhileReadText(listed, out.size()) + "; " + WhatWasRead(out);
            return 1;
        }
        if (n < 0) {
            const int err = errno;
            error = "reading it failed at byte " + std::to_string(out.size()) + " (" + std::strerror(err) + "); " +
                    WhatWasRead(out);
            return 1;
        }
    }
    return 0;
}

// Inflates every gzip member `text` reads into `out`, piece by piece, so
// that a fault keeps every byte inflated before it. `hint`: the text's size
// as the trailer gives it. A text longer than `longest` is given up (2),
// with `out` emptied.
template <typename Buffer>
int InflateAll(qv::GzipReader& text, Buffer& out, std::string& error, uint64_t hint, uint64_t longest) {
    // The trailer's size is a hint for one allocation, no more. A wrong hint
    // only costs regrowth, so a reservation that fails is not a failure.
    if (hint = std::min(hint, longest); hint > 0) {
        try {
            out.reserve(size_t(hint));
        } catch (const std::exception&) {
        }
    }
    for (;;) {
        const size_t spare = out.capacity() - out.size();
        ssize_t n;
        if (spare == 0) {
            // Full, as it is at the end when the hint was right: a small
            // read first, so that the end of the text does not grow the
            // buffer (a copy of all of it) for nothing.
            char more[65536];
            n = text.Read(more, sizeof more);
            if (n > 0) out.append(more, size_t(n));
        } else {
            n = AppendFrom(out, std::min(kMaxPiece, spare), [&](char* p, size_t k) { return text.Read(p, k); });
        }
        if (out.size() > longest) {
            out = Buffer();
            return 2;
        }
        if (n == 0) return 0;
        if (n < 0) {
            error = text.Error();
            return 1;
        }
    }
}

// Inflates the file (its first `listed` bytes) into `out`, as InflateAll does.
template <typename Buffer>
int ReadGzip(ReadHandle& in, Buffer& out, std::string& error, uint64_t listed, uint64_t longest) {
    const uint64_t hint = GzipTextBytesHint(in.Fd(), listed);
    qv::GzipReader text(in.Fd(), listed);
    return InflateAll(text, out, error, hint, longest);
}

// What the size word of a gzip trailer, the last four bytes of a file of
// `listedBytes`, says of its text.
uint64_t TrailerTextBytes(const unsigned char* isize, uint64_t listedBytes) {
    // Deflate makes at most 1032 bytes of text of a byte: a trailer that
    // says more is damaged.
    return std::min<uint64_t>(qv::bytes::Le32(isize), listedBytes * 1032);
}

template <typename Buffer>
int ReadWholeFileInto(const FileRef& file, Buffer& out, std::string& error, const std::function<void()>& onOpened,
                      const WholeRead& how) {
    out.clear();
    error.clear();
    ReadHandle in(file, error);
    if (!in.Open()) return -1;
    if (onOpened) onOpened();
    const uint64_t listed = how.listedBytes == LineStream::kSizeWhenOpened ? in.Size() : how.listedBytes;
    const qv::FileStamp stamp = how.listed.taken ? how.listed : qv::StampOf(in.Fd(), listed);
    unsigned char magic[2] = {};
    ssize_t n = in.Read(reinterpret_cast<char*>(magic), size_t(std::min<uint64_t>(2, listed)));
    if (n < 0) {
        error = std::string("reading it failed (") + std::strerror(errno) + ")";
        return 1;
    }
    int rc;
    if (n == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
        if (!in.Rewind()) {
            error = std::string("reading it failed (") + std::strerror(errno) + ")";
            return 1;
        }
        rc = ReadGzip(in, out, error, listed, how.longestText);
    } else {
        out.assign(reinterpret_cast<const char*>(magic), size_t(n));
        rc = ReadPlain(in, out, error, listed);
    }
    if (rc == 0 && !qv::StillAsStamped(in.Fd(), stamp)) {
        error = qv::ChangedWhileReadText();
        rc = 1;
    }
    return rc;
}

}  // namespace

std::string PeekInflated(const FileRef& file, size_t n) {
    std::string error;
    ReadHandle in(file, error);
    if (!in.Open()) return {};
    // The start of the text lies in the first bytes of the file.
    qv::GzipReader text(in.Fd(), std::min<uint64_t>(in.Size(), uint64_t(1) << 16));
    std::string out(n, '\0');
    size_t got = 0;
    for (ssize_t r; got < n && (r = text.Read(out.data() + got, n - got)) > 0;) got += size_t(r);
    out.resize(got);
    return out;
}

int ReadWholeFile(const FileRef& file, std::string& out, std::string& error, const std::function<void()>& onOpened,
                  const WholeRead& how) {
    return ReadWholeFileInto(file, out, error, onOpened, how);
}

int ReadWholeFile(const FileRef& file, TextBuffer& out, std::string& error, const std::function<void()>& onOpened,
                  const WholeRead& how) {
    return ReadWholeFileInto(file, out, error, onOpened, how);
}

uint64_t GzipTextBytesHint(int fd, uint64_t listedBytes) {
    // A member ends with its text's size, after a header and a trailer of 18 bytes.
    unsigned char isize[4];
    if (listedBytes < 18 || listedBytes == LineStream::kSizeWhenOpened) return 0;
    if (::pread(fd, isize, 4, off_t(listedBytes - 4)) != 4) return 0;
    return TrailerTextBytes(isize, listedBytes);
}

}  // namespace qv::app

// ---- recognition of one file of a load --------------------------------------

namespace qv::app {

using qv::DateTimeText;

namespace {

std::mutex& StreamingMutex() {
    static std::mutex m;
    return m;
}
StreamingSizes& StreamingSetting() {
    static StreamingSizes s;
    return s;
}

// Lines looked at for a marker before the file is read whole after all.
constexpr int64_t kHeadLines = 20000;

// Captures in formats the capture reader does not read, ZIP archives and
// zstd-compressed files would otherwise be scanned as text and end in "no
// known messages" (or in rows made of their bytes): they are named to the
// user instead. True when the file is one of them. `inflated`: the start of
// a gzip-compressed file's text when it is in hand already.
bool NamedNotRead(LoadContext& ctx, const FileRef& file, const unsigned char* head, size_t headLen,
                  std::optional<std::string_view> inflated) {
    std::string what;
    bool capture = false;
    // A zstd frame's magic number, 0xFD2FB528 written little-endian.
    if (headLen >= 4 && Be32(head) == 0x28B52FFDu) {
        ctx.Log(DateTimeText() + " Pre-parse: File is zstd-compressed, which is not read");
        ctx.NoteFileProblem(file.string(), "it is zstd-compressed, which is not read: uncompress it first and open "
                                           "that (gzip-compressed files are read as they are).");
        ctx.Log(DateTimeText() + " Done Pre-scanning file");
        return true;
    }
    auto name = [&](const unsigned char* bytes, size_t n, const char* article) {
        if (std::string_view format = CaptureFormatName(bytes, n); !format.empty()) {
            what = article + std::string(format) + " capture";
            capture = true;
        } else if (std::string_view archive = ArchiveFormatName(bytes, n); !archive.empty()) {
            what = article + std::string(archive);
        }
    };
    name(head, headLen, "a ");
    if (what.empty() && headLen >= 2 && head[0] == 0x1F && head[1] == 0x8B) {
        const std::string inner = inflated ? std::string(inflated->substr(0, 12)) : PeekInflated(file, 12);
        name(reinterpret_cast<const unsigned char*>(inner.data()), inner.size(), "a gzip-compressed ");
    }
    if (what.empty()) return false;
    ctx.Log(DateTimeText() + " Pre-parse: File is " + what + ", which is not read");
    ctx.NoteFileProblem(file.string(),
                        "it is " + what + ", which is not read: " +
                            (capture ? "only classic pcap captures (microsecond times, not compressed) are. Save or "
                                       "convert it to that format to open it."
                                     : "extract its files first and open those."));
    ctx.Log(DateTimeText() + " Done Pre-scanning file");
    return true;
}

// The first `n` bytes of a file's text, plain or gzip-compressed (fewer when
// it is shorter; none when it cannot be read). Not counted as read: the
// file's reading has been counted already.
std::string PeekText(const FileRef& file, size_t n) {
    const qv::MeterScope uncounted(nullptr);
    std::string error;
    ReadHandle in(file, error);
    if (!in.Open()) return {};
    std::string head(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = in.Read(head.data() + got, n - got);
        if (r <= 0) break;
        got += size_t(r);
    }
    head.resize(got);
    if (got >= 2 && uint8_t(head[0]) == 0x1F && uint8_t(head[1]) == 0x8B) return PeekInflated(file, n);
    return head;
}

constexpr std::string_view kCdrFileNote =
    "it holds call records (CDRs), which are not read as a trace: import it with \"Import Raw CDR Data\" in the "
    "call list (Calls > Show Call List...).";

// Call records hold no signalling, so a CDR file names no kind and would end
// in "no known messages": the user is told where such files are read instead.
void NameCallRecordFile(LoadContext& ctx, const FileRef& file, const std::optional<std::string>& head) {
    if (!qv::cdr::LooksLikeCdrFile(head ? *head : PeekText(file, kStampHeadBytes))) return;
    ctx.Log(DateTimeText() + " Pre-parse: File is a CDR file, which is not read as a trace");
    ctx.NoteFileProblem(file.string(), kCdrFileNote);
}

// The rows a file recognised without being read whole writes, as if it had
// been (`readError`: "<name> Error: <why>" when reading it failed).
void LogReadRows(LoadContext& ctx, const std::vector<std::string_view>& found, const std::string& readError = {}) {
    ctx.Log(DateTimeText() + " Opening File");
    ctx.Log(DateTimeText() + " Reading into Buffer");
    if (!readError.empty()) ctx.Log(DateTimeText() + " Error reading " + readError);
    ctx.Log(DateTimeText() + " Replace Line Endings");
    ctx.Log(DateTimeText() + " Pre-parse: Start Reading Messages");
    for (std::string_view text : found) ctx.Log(DateTimeText() + std::string(text));
    ctx.Log(DateTimeText() + " Done Pre-scanning file");
}

// Looks for the first line that names a kind, reading the file forward
// through a reused block, so that deciding costs no index of its lines:
// - with `forward`, a kind its reader reads forward named in the first
//   lines leaves the file unread (its reader reads it);
// - with `noMarkerIsNoKind`, a file no line of which names a kind, read to
//   its end without a fault, is of no kind and is not read again: a file of
//   millions of short lines and no marker costs its reading, not memory per
//   line.
// Null for everything else: the file is then read whole (and looked at from
// its first line again), as one of its size always was.
std::shared_ptr<arrayIterator> RecogniseForward(LoadContext& ctx, const FileRef& file, int64_t& fileType,
                                                bool forward, bool noMarkerIsNoKind) {
    // The head looked at here is read again by the file's reader, which
    // counts it for the progress box; a file with no kind counts whole once
    // its reading ends.
    const qv::MeterScope uncounted(nullptr);
    LineStream in(forward ? size_t(1) << 20 : size_t(64) << 10);
    std::string error;
    if (!in.Open(file, error, ctx.listedBytes, ctx.listedStamp)) return nullptr;
    std::vector<std::string_view> found;
    int64_t code = kKindUnknown;
    // True while the line names no kind.
    const size_t shortest = ShortestMarker();
    auto look = [&](std::string_view line) {
        if (line.size() < shortest) return true;
        const LineKind k = ScanLineKind(line);
        if (k.group1) found.push_back(KindLogText(k.group1));
        if (k.group2) found.push_back(KindLogText(k.group2));
        code = k.Code();
        return code == kKindUnknown;
    };
    const int64_t most = noMarkerIsNoKind ? INT64_MAX : kHeadLines;
    std::string_view line;
    while (code == kKindUnknown && in.LinesRead() < most) {
        // The whole lines read ahead are cut in bulk: a text of hundreds of
        // millions of empty lines costs its line ends, not a call into the
        // stream for each.
        const int64_t room = most - in.LinesRead();
        int64_t cut = 0;
        const size_t used = LineStream::CutLines(in.Unread(), [&](std::string_view l) { return look(l) && ++cut < room; });
        in.Skip(used, cut + (code == kKindUnknown ? 0 : 1));
        if (code != kKindUnknown || in.LinesRead() >= most || !in.Next(line)) break;
        look(line);
        // No line is looked at again: the blocks behind are used again.
        in.Release(in.LinesRead());
    }
    if (code == kKindUnknown && noMarkerIsNoKind) {
        // What could be read names no kind: nothing of it is read again, also
        // when a fault ended it (a damaged compressed file may hold far more
        // text than it could ever be worth keeping whole).
        LogReadRows(ctx, {}, in.Failed() ? ShownFileName(file) + " Error: " + in.Error() : std::string());
        if (in.Failed()) ctx.NoteFileProblem(file.string(), in.Error());
        fileType = kKindUnknown;
        return std::make_shared<arrayIterator>();
    }
    if (in.Failed() || code == kKindUnknown) return nullptr;
    if (!forward || in.LinesRead() > kHeadLines || !RowOf(code) || !ReadsForward(code)) return nullptr;
    LogReadRows(ctx, found);
    fileType = code;
    auto lines = std::make_shared<arrayIterator>();
    lines->unread = true;
    return lines;
}

}  // namespace

StreamingSizes Streaming() {
    std::lock_guard<std::mutex> lock(StreamingMutex());
    return StreamingSetting();
}

void SetStreaming(const StreamingSizes& sizes) {
    std::lock_guard<std::mutex> lock(StreamingMutex());
    StreamingSetting() = sizes;
}

namespace {

// What the one look at a file's start found: its first bytes (the stamp's),
// the kind they tell, how long a compressed file's text is said to be, and,
// for a small file, all of its text, read (and inflated) at that same opening.
struct FileStart {
    unsigned char head[kStampHeadBytes];
    size_t headLen = 0;
    bool opened = false;
    uint64_t textBytes = 0;
    bool haveText = false;
    bool inflated = false;  // with haveText: the file is compressed, `text` is its text
    TextBuffer text;  // with haveText: the whole file
    int textRc = 0;    // as ReadWholeFile gives it
    std::string textError;
    std::shared_ptr<const void> hold;  // a file of no known size: its text's share (app/UnsizedReads.h)
};

// A regular file whose size says nothing of what it holds (a /proc file's
// reads 0) may hold text all the same, made afresh at each reading: what this
// reading gives is the file, and its size from now on. `named`: its name
// gives it a kind.
void ReadUnsizedStart(ReadHandle& in, LoadContext& ctx, const FileRef& file, bool named, FileStart& start) {
    const qv::MeterScope uncounted(nullptr);
    const StreamingSizes sizes = Streaming();
    UnsizedText got = ReadUnsized([&](char* p, size_t k) { return in.Read(p, k); }, named, sizes);
    start.text = std::move(got.text);
    start.hold = std::move(got.hold);
    if (got.readErrno != 0) {
        start.textError =
            std::string("reading it failed (") + std::strerror(got.readErrno) + "); " + WhatWasRead(start.text);
        start.textRc = 1;
    } else if (got.more) {
        const std::string most = std::to_string(sizes.unsizedBytes);
        const std::string size =
            ctx.listedBytes <= sizes.unsizedBytes ? "its size reads " + std::to_string(ctx.listedBytes) + ", yet " : "";
        ctx.NoteFileRead(file.string(),
                         size + "it holds more than " + most + " bytes: only its first " + most + " bytes were read");
    }
    ctx.listedBytes = start.text.size();
}

// Reads a small file whole on `in`, as ReadWholeFile reads a plain one, and
// takes its stamp from the bytes read. A text read in more than one piece
// is checked against what it began with, as a whole reading is; one piece
// cannot mix an old text and a new.
void ReadStartWhole(ReadHandle& in, LoadContext& ctx, const FileRef& file, const struct stat& opened, bool named,
                    FileStart& start) {
    size_t pieces = 1;
    if (ctx.listedBytes == 0 || !in.Pseudo().empty()) {
        ReadUnsizedStart(in, ctx, file, named, start);
    } else {
        const qv::MeterScope uncounted(nullptr);
        pieces = 0;
        start.textRc = ReadPlain(in, start.text, start.textError, ctx.listedBytes, &pieces);
    }
    start.headLen = std::min(start.text.size(), sizeof start.head);
    if (start.headLen > 0) std::memcpy(start.head, start.text.data(), start.headLen);
    if (start.headLen == std::min<uint64_t>(sizeof start.head, ctx.listedBytes))
        ctx.listedStamp = qv::StampOf(uint64_t(opened.st_dev), uint64_t(opened.st_ino), start.head, start.headLen);
    if (start.textRc == 0 && pieces > 1 && !qv::StillAsStamped(in.Fd(), ctx.listedStamp)) {
        start.textError = qv::ChangedWhileReadText();
        start.textRc = 1;
    }
}

// Inflates the bytes of a small compressed file, read whole at its opening,
// into its text, with the result and the words of the file read whole.
// False when they could not all be read, or the text is longer than a small
// file's: the file then goes the road of compressed files.
bool InflateAtOpen(FileStart& start) {
    if (start.textRc != 0) return false;
    const StreamingSizes sizes = Streaming();
    const uint64_t longest = std::min(sizes.wholeAtOpenTextBytes, sizes.fromBytes ? sizes.fromBytes - 1 : 0);
    const std::string_view bytes(start.text.data(), start.text.size());
    const uint64_t hint =
        bytes.size() >= 18
            ? TrailerTextBytes(reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4), bytes.size())
            : 0;
    if (hint > longest) return false;
    qv::GzipReader gzip(bytes);
    TextBuffer text;
    std::string error;
    const int rc = InflateAll(gzip, text, error, hint, longest);
    if (rc == 2) return false;
    start.text = std::move(text);
    start.textRc = rc;
    start.textError = std::move(error);
    start.textBytes = start.text.size();
    start.inflated = true;
    return true;
}

// Opens the file once: its first bytes, or the whole of a small one (the
// text a folder of small files is made of is then read, and inflated, at
// one opening, not three), and of one whose size says nothing (a file of
// the kernel's) what it gives. Sets the file's stamp. `named`: the file's
// name gives it a kind.
FileStart LookAtStart(LoadContext& ctx, const FileRef& file, const std::string& name, bool named) {
    FileStart start;
    start.textBytes = ctx.listedBytes;
    const StreamingSizes sizes = Streaming();
    std::string error;
    ReadHandle in(file, error, /*looked=*/true);
    if (!in.Open()) {
        ctx.Log("IOException trying to open binaryFileStream for " + qv::text::EscapeControls(name));
        return start;
    }
    start.opened = true;
    const bool whole = ctx.listedBytes == 0 || !in.Pseudo().empty() ||
                       (ctx.listedBytes < sizes.fromBytes && ctx.listedBytes <= sizes.wholeAtOpenBytes);
    const size_t headWanted = size_t(std::min<uint64_t>(sizeof start.head, ctx.listedBytes));
    const struct stat& opened = in.Stat();
    if (whole) {
        ReadStartWhole(in, ctx, file, opened, named, start);
        start.textBytes = ctx.listedBytes;
        start.haveText = true;
    } else {
        ssize_t n;
        while (start.headLen < headWanted &&
               (n = ::read(in.Fd(), start.head + start.headLen, headWanted - start.headLen)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            start.headLen += size_t(n);
        }
        if (start.headLen == headWanted)
            ctx.listedStamp = qv::StampOf(uint64_t(opened.st_dev), uint64_t(opened.st_ino), start.head, start.headLen);
    }
    if (start.headLen >= 2 && start.head[0] == 0x1F && start.head[1] == 0x8B) {
        // Compressed: a small one's text is read as a small plain file's is;
        // any other by the road of compressed files.
        start.haveText = start.haveText && InflateAtOpen(start);
        if (!start.haveText) {
            start.text = TextBuffer();
            start.hold.reset();
            start.textBytes = GzipTextBytesHint(in.Fd(), ctx.listedBytes);
        }
    }
    return start;
}

// The lines of a file's whole text and its kind, told by its first line
// that names one or by its name, with the rows of a whole reading. `rc` and
// `error` are what the reading gave.
std::shared_ptr<arrayIterator> KindOfText(LoadContext& ctx, const FileRef& file, const std::string& name,
                                          TextBuffer buffer, int rc, const std::string& error, int64_t& fileType) {
    if (rc > 0) {
        // What was read before the error is processed like a complete file.
        ctx.Log(DateTimeText() + " Error reading " + qv::text::EscapeControls(name) + " Error: " + error);
        ctx.NoteFileProblem(file.string(), error);
    }
    ctx.Log(DateTimeText() + " Replace Line Endings");
    auto lines = std::make_shared<arrayIterator>(TextLines::FromText(std::move(buffer)));
    ctx.Log(DateTimeText() + " Pre-parse: Start Reading Messages");

    // Marker scan: the first line that yields a code decides.
    while (!lines->eof() && fileType == kKindUnknown) {
        LineKind k = ScanLineKind(lines->ReadLine());
        if (k.group1) ctx.Log(DateTimeText() + std::string(KindLogText(k.group1)));
        if (k.group2) ctx.Log(DateTimeText() + std::string(KindLogText(k.group2)));
        fileType = k.Code();
    }
    for (const ReaderRow& r : ReaderRows()) {
        if (fileType != kKindUnknown) break;
        if (!r.nameRule || !r.nameRule(name)) continue;
        fileType = r.kind;
        if (!r.logText.empty()) ctx.Log(DateTimeText() + std::string(r.logText));
    }
    ctx.Log(DateTimeText() + " Done Pre-scanning file");
    lines->Reset();
    return lines;
}

std::shared_ptr<arrayIterator> RecogniseFile(LoadContext& ctx, const FileRef& file, int64_t& fileType,
                                             std::optional<std::string>& head) {
    const std::string name = FileName(file);
    ctx.Log(DateTimeText() + " *** Pre-Parsing File - Determining File Type for " + ShownFileName(file));
    fileType = kKindUnknown;

    // Look before opening: opening a FIFO waits for a writer, and a device
    // can be read for ever. Only regular files are read.
    struct stat st {};
    const bool found = ::stat(file.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
        const int err = errno;
        struct stat link {};
        const bool dangling = !found && ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        const std::string why = found      ? NotRegularText(st.st_mode)
                                : dangling ? std::string("it is a symbolic link that leads to no file that can be read (") +
                                                 std::strerror(err) + ")"
                                           : std::string("it could not be opened (") + std::strerror(err) + ")";
        ctx.Log("IOException trying to open binaryFileStream for " + qv::text::EscapeControls(name));
        ctx.Log(DateTimeText() + " Error opening file. " + ShownFileName(file) + " at path " + ShownPath(file));
        fileType = kKindOpenFailed;
        ctx.NoteFileProblem(file.string(), why);
        ctx.Log(DateTimeText() + " Done Pre-scanning file");
        return nullptr;
    }
    // Read up to this size by every reader of the file.
    ctx.listedBytes = uint64_t(st.st_size);
    ctx.listedStamp = {};

    bool named = false;
    for (const ReaderRow& r : ReaderRows()) named = named || (r.nameRule && r.nameRule(name));
    // Binary probe; the first bytes read stay as the file's stamp, and a
    // compressed file's trailer tells how long its text is said to be.
    FileStart start = LookAtStart(ctx, file, name, named);
    if (start.opened) fileType = ProbeBinaryKind(start.head, std::min<size_t>(start.headLen, 12));
    if (fileType != kKindUnknown) {
        ctx.Log(DateTimeText() + " Done Pre-scanning file");
        return nullptr;
    }
    // A compressed file of no text is as empty as a plain file of no bytes:
    // the user compressed nothing, and uncompressing it would tell no more.
    if (start.inflated && start.textRc == 0 && start.text.size() == 0) ctx.holdsNoText = true;
    if (start.opened && start.headLen == ctx.listedBytes && ZstdHoldsNoText(start.head, start.headLen)) {
        ctx.Log(DateTimeText() + " Pre-parse: File is zstd-compressed and holds no text");
        ctx.Log(DateTimeText() + " Done Pre-scanning file");
        ctx.holdsNoText = true;
        return nullptr;
    }
    std::optional<std::string_view> inflated;
    if (start.inflated) inflated = std::string_view(start.text.data(), start.text.size());
    if (NamedNotRead(ctx, file, start.head, std::min<size_t>(start.headLen, 12), inflated)) return nullptr;

    // A big file that its reader reads forward is known by its first lines
    // and left unread; the rows are those of reading it whole. A compressed
    // file is as big as its text: as its trailer says (a few hundred
    // kilobytes can hold gigabytes), or as it turns out while it is read
    // whole. A file no line of which names a kind is known so without being
    // read whole, unless its name may still give it one.
    const uint64_t streamFrom = Streaming().fromBytes;
    const bool big = start.textBytes >= streamFrom;
    if (start.haveText) {
        // Read whole already: its reading counts now, as a whole reading's
        // does (a compressed file's by the bytes read of it). The head looked
        // at for call records is that of its text.
        qv::CountBytesRead(int64_t(start.inflated ? ctx.listedBytes : start.text.size()));
        if (start.inflated) head.emplace(start.text.data(), std::min<size_t>(start.text.size(), kStampHeadBytes));
        else head.emplace(reinterpret_cast<const char*>(start.head), start.headLen);
        ctx.Log(DateTimeText() + " Opening File");
        ctx.Log(DateTimeText() + " Reading into Buffer");
        auto lines = KindOfText(ctx, file, name, std::move(start.text), start.textRc, start.textError, fileType);
        // As the forward look gives it: a text that names no kind is not kept.
        if (fileType == kKindUnknown && !named) return std::make_shared<arrayIterator>();
        if (!start.hold) return lines;
        // The share of a text read without a size goes with its lines' last copy.
        struct Held {
            std::shared_ptr<const TextLines> lines;
            std::shared_ptr<const void> hold;
        };
        auto held = std::make_shared<const Held>(Held{lines->Store(), std::move(start.hold)});
        return std::make_shared<arrayIterator>(std::shared_ptr<const TextLines>(held, held->lines.get()));
    }
    if (big || !named) {
        if (auto lines = RecogniseForward(ctx, file, fileType, big, !named)) return lines;
    }

    // Whole file, plain or gzip, into one buffer.
    ctx.Log(DateTimeText() + " Opening File");
    TextBuffer buffer;
    std::string error;
    WholeRead how{ctx.listedBytes, ctx.listedStamp, big ? UINT64_MAX : streamFrom - 1};
    auto onOpened = [&] { ctx.Log(DateTimeText() + " Reading into Buffer"); };
    int rc = ReadWholeFile(file, buffer, error, onOpened, how);
    if (rc == 2) {
        // Its text is longer than its trailer said (several members, or 4 GiB
        // and more): it is a big file after all.
        ctx.Log(DateTimeText() + " Text longer than the file's trailer says: reading it forward");
        if (auto lines = RecogniseForward(ctx, file, fileType, true, !named)) return lines;
        how.longestText = UINT64_MAX;
        rc = ReadWholeFile(file, buffer, error, {}, how);
    }
    if (rc < 0) {
        ctx.Log(DateTimeText() + " Error opening file. " + ShownFileName(file) + " at path " + ShownPath(file));
        fileType = kKindOpenFailed;
        ctx.NoteFileProblem(file.string(), error);
        ctx.Log(DateTimeText() + " Done Pre-scanning file");
        return nullptr;
    }
    return KindOfText(ctx, file, name, std::move(buffer), rc, error, fileType);
}

}  // namespace

std::shared_ptr<arrayIterator> DetermineFileType(LoadContext& ctx, const FileRef& file, int64_t& fileType) {
    std::optional<std::string> head;  // the first bytes of a small file read whole at its first opening
    auto lines = RecogniseFile(ctx, file, fileType, head);
    // A file already named to the user (unreadable, an archive) is not looked at again.
    const auto named = [&] {
        for (const auto& p : ctx.fileProblems)
            if (p.path == file.string()) return true;
        return false;
    };
    if (fileType == kKindUnknown && !ctx.holdsNoText && !named()) NameCallRecordFile(ctx, file, head);
    return lines;
}

}  // namespace qv::app
