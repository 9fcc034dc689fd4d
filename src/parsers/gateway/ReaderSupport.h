// Steps the text readers share: the SIP block frame (build, name test, add,
// closing row) and the time it takes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parsers/FileRef.h"
#include "decoders/sip/SIPMessage.h"
#include "parsers/LoadContext.h"
#include "parsers/SourceFile.h"

namespace qv {
class Message;
}  // namespace qv

namespace qv::sip {
class SIPMessage;
}  // namespace qv::sip

namespace qv::gateway {

// ---- SIP block frame ----

// Adds the time from its making to its end to the readers' build total (once
// the read it is part of ends, see ReaderTimer).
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
// `layout` names the block's log layout when the reader knows it.
qv::MessageRef<sip::SIPMessage> BuildSip(LoadContext& ctx, std::string_view block, std::string_view peer = {},
                                          sip::SipBlockLayout layout = sip::SipBlockLayout::kDetect);
// A SIP message whose addresses, time (milliseconds since 1970-01-01) and
// direction ("TX"/"RX") the log gave apart from its text (record
// constructor); the SIP maps learn its identifiers at once.
qv::MessageRef<sip::SIPMessage> BuildSipRecord(LoadContext& ctx, std::string_view text, std::string_view sourceAddress,
                                                std::string_view sourcePort, std::string_view destinationAddress,
                                                std::string_view destinationPort, int64_t timeMsec1970,
                                                std::string_view direction);
// Whether a registered message also makes or updates the call record of its
// Raviv-Guid (LoadContext::AddGuidCall).
enum class GuidCall { kNone, kKeep };
// Stamps the message with its source and line; when it has a name, adds it
// with the SIP flag (and its GUID call record when asked) and returns true.
// A message without a name is dropped.
bool AddSip(LoadContext& ctx, const qv::MessageRef<sip::SIPMessage>& message, const SourceFile& source,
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

// Adds the time from its making to its end to the readers' total, and the
// build times its thread summed meanwhile to theirs.
class ReaderTimer {
public:
    ReaderTimer() : start_(std::chrono::steady_clock::now()) {}
    ~ReaderTimer();
    ReaderTimer(const ReaderTimer&) = delete;
    ReaderTimer& operator=(const ReaderTimer&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace qv::gateway
