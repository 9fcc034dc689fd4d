#include "parsers/gateway/ReaderSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "decoders/sip/SIPMessage.h"
#include "model/Message.h"
#include "model/ValueSets.h"
#include "text/TraceFields.h"

namespace qv::gateway {
namespace {

std::atomic<int64_t> gReaderNanos{0};
std::atomic<int64_t> gBuildNanos{0};

int64_t NanosSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BuildTimer::~BuildTimer() { gBuildNanos.fetch_add(NanosSince(start_), std::memory_order_relaxed); }

std::shared_ptr<SIPMessage> BuildSip(LoadContext& ctx, std::string_view block, std::string_view peer) {
    BuildTimer timer;
    auto msg = std::make_shared<SIPMessage>(block, "", false, 0, nullptr, true, nullptr, peer);
    ctx.NoteSipIdentifiers(*msg);
    return msg;
}

std::shared_ptr<SIPMessage> BuildSipRecord(LoadContext& ctx, std::string_view text, std::string_view sourceAddress,
                                           std::string_view sourcePort, std::string_view destinationAddress,
                                           std::string_view destinationPort, int64_t timeMsec1970,
                                           std::string_view direction) {
    BuildTimer timer;
    auto msg = std::make_shared<SIPMessage>(text, sourceAddress, sourcePort, destinationAddress, destinationPort,
                                            timeMsec1970, direction);
    ctx.NoteSipIdentifiers(*msg);
    return msg;
}

bool AddSip(LoadContext& ctx, const std::shared_ptr<SIPMessage>& message, const SourceFile& source,
            int64_t lineNumber, GuidCall guidCall) {
    BuildTimer timer;
    StampSource(*message, source, lineNumber);
    if (message->GetMessageName().empty()) return false;
    ctx.AddMessage(message, &containsMessageType::containsSIPMessage);
    if (guidCall == GuidCall::kKeep) ctx.AddGuidCall(message);
    return true;
}

void WriteDoneRow(LoadContext& ctx) { ctx.Log(qv::trace::DateTimeText() + " Done Parsing"); }

ReaderTimes TotalReaderTimes() {
    return {gReaderNanos.load(std::memory_order_relaxed), gBuildNanos.load(std::memory_order_relaxed)};
}

void ResetReaderTimes() {
    gReaderNanos.store(0, std::memory_order_relaxed);
    gBuildNanos.store(0, std::memory_order_relaxed);
}

ReaderTimer::~ReaderTimer() { gReaderNanos.fetch_add(NanosSince(start_), std::memory_order_relaxed); }

SourceFile::SourceFile(const FileRef& file) : name(file.filename().string()), path(file.string()) {}

void StampSource(Message& message, const SourceFile& source, int64_t lineNumber) {
    message.SetFileName(source.name);
    message.SetSourceFilePath(source.path);
    if (lineNumber != 0) message.SetLineNumber(lineNumber);
}

namespace {
constexpr size_t kWindow = 4u << 20;
}

BinaryFileReader::BinaryFileReader(const FileRef& file) {
    f_ = std::fopen(file.c_str(), "rb");
    if (!f_) throw std::runtime_error("cannot open " + file.string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    size_ = ec ? 0 : uint64_t(size);
    bufSize_ = size_t(std::min<uint64_t>(kWindow, std::max<uint64_t>(size_, kMaxTake)));
    buf_.reset(new char[bufSize_]);  // filled by fread before use
}

BinaryFileReader::~BinaryFileReader() {
    if (f_) std::fclose(f_);
}

bool BinaryFileReader::Fill(size_t need) {
    // Move the unread tail to the front, then read until `need` bytes are there.
    if (begin_ > 0) {
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ < need) {
        const size_t got = std::fread(buf_.get() + end_, 1, bufSize_ - end_, f_);
        if (got == 0) return false;
        end_ += got;
    }
    return true;
}

bool BinaryFileReader::Take(size_t n, std::string_view& out) {
    if (n > kMaxTake || n > Remaining()) return false;
    if (end_ - begin_ < n && !Fill(n)) return false;
    out = std::string_view(buf_.get() + begin_, n);
    begin_ += n;
    offset_ += n;
    return true;
}

}  // namespace qv::gateway
