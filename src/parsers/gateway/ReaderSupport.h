// Steps the text and binary readers share: registering a message with its
// source, the SIP block frame (build, name test, add, closing row) with the
// time it takes, and reading a binary file in large pieces without holding
// all of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

class Message;
class SIPMessage;

namespace qv::gateway {

// Name and native path of the file a reader reads, made once per file.
struct SourceFile {
    explicit SourceFile(const FileRef& file);
    std::string name;
    std::string path;
};

// File name, path and (when not 0) line number on the message.
void StampSource(Message& message, const SourceFile& source, int64_t lineNumber);

// ---- SIP block frame ----

// Adds the time from its making to its end to the readers' build total.
class BuildTimer {
public:
    BuildTimer() : start_(std::chrono::steady_clock::now()) {}
    ~BuildTimer();
    BuildTimer(const BuildTimer&) = delete;
    BuildTimer& operator=(const BuildTimer&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

// One block of log lines as a SIP message (block constructor, `peer` the
// address the log gave for the other side, or empty). The load's SIP maps
// learn its identifiers at once, also when it turns out to have no name.
std::shared_ptr<SIPMessage> BuildSip(LoadContext& ctx, std::string_view block, std::string_view peer = {});
// A SIP message whose addresses, time (milliseconds since 1970-01-01) and
// direction ("TX"/"RX") the log gave apart from its text (record
// constructor); the SIP maps learn its identifiers at once.
std::shared_ptr<SIPMessage> BuildSipRecord(LoadContext& ctx, std::string_view text, std::string_view sourceAddress,
                                           std::string_view sourcePort, std::string_view destinationAddress,
                                           std::string_view destinationPort, int64_t timeMsec1970,
                                           std::string_view direction);
// Whether a registered message also makes or updates the call record of its
// Raviv-Guid (LoadContext::AddGuidCall).
enum class GuidCall { kNone, kKeep };
// Stamps the message with its source and line; when it has a name, adds it
// with the SIP flag (and its GUID call record when asked) and returns true.
// A message without a name is dropped.
bool AddSip(LoadContext& ctx, const std::shared_ptr<SIPMessage>& message, const SourceFile& source,
            int64_t lineNumber, GuidCall guidCall);
// The row a text reader writes when it has read its whole file.
void WriteDoneRow(LoadContext& ctx);

// Time the readers spend, summed over every file and thread, for the
// benchmark: in the readers as a whole and, within that, in building and
// registering messages (BuildSip and AddSip). What is left is the readers'
// own pass over the lines.
struct ReaderTimes {
    int64_t readerNanos = 0;
    int64_t buildNanos = 0;
};
ReaderTimes TotalReaderTimes();
void ResetReaderTimes();

// Adds the time from its making to its end to the readers' total.
class ReaderTimer {
public:
    ReaderTimer() : start_(std::chrono::steady_clock::now()) {}
    ~ReaderTimer();
    ReaderTimer(const ReaderTimer&) = delete;
    ReaderTimer& operator=(const ReaderTimer&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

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

}  // namespace qv::gateway
