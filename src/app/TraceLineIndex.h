// Where every line of a trace file starts, so that a viewer can show any line
// of a file of gigabytes without holding the file in memory.
//
// The file is read once, forward, in pieces; the index keeps one 8-byte start
// offset per line and, for a gzip file, an access point (the compressed
// position and the 32 KiB of text before it) every few MiB of text, from which
// any line is read again by inflating forward. Lines are those the loads see
// (TextLines::FromText): CR LF, a lone CR and LF each end a line, a final line
// end gives a last, empty line, and an empty file has no line - so a message's
// line number names the same line here.
//
// The file stays open for the index's life. Bytes that are gone since they
// were indexed (the file was cut short) read as empty. Nothing here is tied
// to a thread; the indexer is driven in slices by its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::app {

class TraceLineIndex {
public:
    using Clock = std::chrono::steady_clock;

    // Opens a regular file (plain or gzip). Null, with `error` set, when it is
    // missing, not a regular file or unreadable.
    // `accessPointSpacing`: bytes of text between gzip access points.
    static std::unique_ptr<TraceLineIndex> Open(const std::filesystem::path& path, std::string* error = nullptr,
                                                uint64_t accessPointSpacing = kAccessPointSpacing);
    ~TraceLineIndex();
    TraceLineIndex(const TraceLineIndex&) = delete;
    TraceLineIndex& operator=(const TraceLineIndex&) = delete;

    // Indexes on until `deadline` or the end of the file; true once complete.
    bool IndexUntil(Clock::time_point deadline);
    void IndexAll();
    bool Complete() const { return complete_; }
    bool IsGzip() const { return gzip_; }
    // The reader's error text when reading stopped on an error (the lines read
    // before it stay indexed); empty otherwise.
    const std::string& Error() const { return error_; }
    // Share of the file read so far, 0..1.
    double Progress() const;

    // Lines known so far: all of them once complete, before that the lines
    // whose end has been read.
    int64_t LineCount() const;
    // Bytes of text (inflated, for gzip) indexed so far.
    uint64_t TextBytes() const { return textBytes_; }
    // Memory the index holds (offsets, access points, buffers).
    size_t MemoryBytes() const;

    // Line `line` (0-based) without its line end; empty outside the lines.
    std::string ReadLine(int64_t line);
    // At most `maxBytes` bytes of each line of [first, first + count), clipped
    // to the lines known; `cut[i]` tells whether line i was longer.
    void ReadLinePrefixes(int64_t first, int64_t count, size_t maxBytes, std::vector<std::string>& out,
                          std::vector<bool>* cut = nullptr);

    // A run of whole lines read in one piece, for passes over many lines.
    struct Batch {
        int64_t firstLine = 0;
        std::string bytes;               // the lines with their line ends, as in the file
        std::vector<uint32_t> starts;    // start of each line in `bytes`, plus one past the last
        int64_t LineCount() const { return starts.empty() ? 0 : int64_t(starts.size()) - 1; }
        // Line i of the batch (0-based) without its line end.
        std::string_view Line(int64_t i) const;
    };
    // Reads the lines from `first` on (forward) or before `end` (backward),
    // about `targetBytes` of them and at least one line; a line longer than
    // the longest a batch holds is cut there. False when no line is left.
    // Batches are read with a gzip cursor of their own, so that a pass over
    // the file and the lines on screen do not push each other back.
    bool ReadBatchForward(int64_t first, size_t targetBytes, Batch& batch);
    bool ReadBatchBackward(int64_t end, size_t targetBytes, Batch& batch);

    // Start offset of line `line` in the text (inflated offset for gzip).
    uint64_t LineStart(int64_t line) const;

    // Spacing of the gzip access points, in bytes of text.
    static constexpr uint64_t kAccessPointSpacing = 2u << 20;
    // Longest line a batch holds.
    static constexpr size_t kMaxBatchLine = 64u << 20;

private:
    class Starts;
    class GzCursor;
    struct AccessPoint;

    TraceLineIndex() = default;
    bool IndexPlainPiece();
    bool IndexGzipStep();
    void ScanText(const char* p, size_t n);
    void Finish();
    void AllocateBuffer(size_t n);
    size_t GzInputSize() const;
    // End of line `line` in the text, with its line end.
    uint64_t LineEndWithTerminator(int64_t line) const;
    // Reads text bytes [offset, offset + n) into `out` (appending); returns the
    // number read (fewer when the file holds fewer now).
    enum Reader { kLines = 0, kBatches = 1 };
    size_t ReadText(uint64_t offset, size_t n, std::string& out, Reader reader = kLines);
    bool ReadBatch(int64_t first, int64_t last, Batch& batch);

    std::filesystem::path path_;
    int fd_ = -1;
    bool gzip_ = false;
    bool complete_ = false;
    std::string error_;
    uint64_t fileSize_ = 0;
    uint64_t fileRead_ = 0;   // bytes of the file consumed by the indexer
    uint64_t textBytes_ = 0;  // bytes of text scanned
    bool pendingCr_ = false;  // the last scanned byte was a CR

    std::unique_ptr<Starts> starts_;
    std::vector<AccessPoint> points_;
    std::unique_ptr<GzCursor> indexer_;  // gzip: the indexing inflater
    std::unique_ptr<GzCursor> readers_[2];  // gzip: the cursors of ReadText
    std::unique_ptr<char[]> buffer_;     // the indexing piece (gzip: 32 KiB kept before it)
    size_t bufferSize_ = 0;
    size_t bufferFill_ = 0;              // gzip: bytes of text in buffer_
    uint64_t spacing_ = kAccessPointSpacing;
};

}  // namespace qv::app
