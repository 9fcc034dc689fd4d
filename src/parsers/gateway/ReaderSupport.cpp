/*
 * Makes SIP messages for the text readers, registers them with the load and adds up the time this
 * takes. A reader builds a message with BuildSip or BuildSipRecord, then hands it to AddSip, which
 * may drop it. Each step runs under a BuildTimer that adds to a per-thread sum. That sum reaches
 * the process-wide totals when a ReaderTimer ends on the same thread.
 */
#include "parsers/gateway/ReaderSupport.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "decoders/sip/SIPMessage.h"
#include "model/Message.h"
#include "model/MessageBlocks.h"
#include "model/ValueSets.h"
#include "base/Clock.h"

using qv::sip::SIPMessage;
using qv::sip::SipBlockLayout;

namespace qv::gateway {
namespace {

std::atomic<int64_t> gReaderNanos{0};
std::atomic<int64_t> gBuildNanos{0};
// A message's build time is summed on its thread and added to the total when
// the read ends: the readers of a big file's ranges build millions of
// messages side by side, and one shared total written for each would hand
// its cache line from core to core every time.
constinit thread_local int64_t tBuildNanos = 0;

int64_t NanosSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BuildTimer::~BuildTimer() { tBuildNanos += NanosSince(start_); }

qv::MessageRef<SIPMessage> BuildSip(LoadContext& ctx, std::string_view block, std::string_view peer,
                                     SipBlockLayout layout) {
    BuildTimer timer;
    auto msg = qv::MakeMessage<SIPMessage>(block, "", false, 0, nullptr, true, nullptr, peer, layout);
    ctx.NoteSipIdentifiers(*msg);
    return msg;
}

qv::MessageRef<SIPMessage> BuildSipRecord(LoadContext& ctx, std::string_view text, std::string_view sourceAddress,
                                           std::string_view sourcePort, std::string_view destinationAddress,
                                           std::string_view destinationPort, int64_t timeMsec1970,
                                           std::string_view direction) {
    BuildTimer timer;
    auto msg = qv::MakeMessage<SIPMessage>(text, sourceAddress, sourcePort, destinationAddress, destinationPort,
                                            timeMsec1970, direction);
    ctx.NoteSipIdentifiers(*msg);
    return msg;
}

bool AddSip(LoadContext& ctx, const qv::MessageRef<SIPMessage>& message, const SourceFile& source,
            int64_t lineNumber, GuidCall guidCall) {
    BuildTimer timer;
    StampSource(*message, source, lineNumber);
    // A nameless message stays out of the list and the call records, but the identifiers noted
    // when it was built are not taken back here.
    if (message->GetMessageName().empty()) return false;
    ctx.AddMessage(message, &containsMessageType::containsSIPMessage);
    if (guidCall == GuidCall::kKeep) ctx.AddGuidCall(message);
    return true;
}

void WriteDoneRow(LoadContext& ctx) { ctx.Log(qv::DateTimeText() + " Done Parsing"); }

ReaderTimes TotalReaderTimes() {
    return {gReaderNanos.load(std::memory_order_relaxed), gBuildNanos.load(std::memory_order_relaxed)};
}

void ResetReaderTimes() {
    // Sums still held by threads whose ReaderTimer has not ended are not cleared; they reach the
    // totals after the reset.
    gReaderNanos.store(0, std::memory_order_relaxed);
    gBuildNanos.store(0, std::memory_order_relaxed);
}

ReaderTimer::~ReaderTimer() {
    gReaderNanos.fetch_add(NanosSince(start_), std::memory_order_relaxed);
    // The sum is zeroed as it is taken, so the next read on this thread does not add it again:
    // builds of 300 and 500 ns add 800 once.
    gBuildNanos.fetch_add(std::exchange(tBuildNanos, 0), std::memory_order_relaxed);
}

}  // namespace qv::gateway
