// Voice-gateway debug text, in its two flavours. Entries begin with a marker
// line and run until the next time-stamped line; that line is put back and
// read again as the possible start of the next entry.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/TraceFields.h"
#include "base/Clock.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/SipIdentifierMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/gateway/CoverBuffer.h"
#include "parsers/gateway/GatewayReaders.h"
#include "parsers/gateway/IosGuidCallRecords.h"
#include "parsers/LineSource.h"
#include "parsers/BinaryFileReader.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/SourceFile.h"
#include "text/Regex.h"
#include "text/Text.h"

using qv::LoadContext;
using qv::gateway::CoverBuffer;

using namespace qv::gateway;
using qv::SourceFile;
using qv::StampSource;
using qv::BinaryFileReader;
using qv::LineSource;
using qv::text::IContains;
using qv::FileRef;
using qv::arrayIterator;
using qv::q931::Q931Message;
using qv::sip::SipBlockLayout;

namespace {

constexpr std::string_view kSipMarker = "ccsipDisplayMsg";
constexpr std::string_view kQ931TxMarker = " Q931: TX -> ";
constexpr std::string_view kQ931RxMarker = " Q931: RX <- ";
constexpr std::string_view kNoCorrelationId = "xxxxxxxxxxxx";

// The time stamp a gateway puts in front of each debug entry: month, day, a
// time of day and later a colon and a blank.
bool IsHeaderLine(std::string_view line) {
    // Every header line holds ": "; most body lines do not reach the pattern.
    if (line.size() < 12 || line.find(": ") == std::string_view::npos) return false;
    static const qv::text::Regex header(
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\\d+).* (\\d\\d):(\\d\\d):(\\d\\d).*: ",
        qv::text::Regex::Caseless);
    return header.Matches(line);
}

bool IsQ931Start(std::string_view line) { return IContains(line, kQ931TxMarker) || IContains(line, kQ931RxMarker); }

// Collects a SIP or Q.931 entry after its start line: lines up to the next
// time-stamped line (put back), blank lines left out.
void CollectEntry(LineSource& src, std::string& block) {
    std::string_view line;
    while (src.Peek(line)) {
        if (IsHeaderLine(line)) {
            src.PutBack(line);
            return;
        }
        src.Count();
        if (qv::text::Trim(line).empty()) continue;
        block += '\n';
        block += line;
    }
}

// A start line with the marker as written is the gateway layout; other
// spellings let the decoder look.
SipBlockLayout GatewayLayout(std::string_view startLine) {
    return qv::text::Contains(startLine, kSipMarker) ? SipBlockLayout::kGatewayDebug : SipBlockLayout::kDetect;
}

std::string CorrelationId(std::string_view startLine) {
    static const qv::text::Regex pattern("\\/\\/([^\\/]+)\\/([^\\/]+)\\/SIP\\/Msg\\/ccsipDisplayMsg",
                                         qv::text::Regex::Caseless);
    qv::text::RegexMatch m;
    if (pattern.Search(startLine, m)) return m.GroupStr(2);
    return std::string(kNoCorrelationId);
}

}  // namespace

void qv::gateway::ParseIosTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    const SourceFile source(file);
    LineSource src(ctx, lines);
    std::string block;
    std::string lastNodeId;
    std::vector<qv::MessageRef<Q931Message>> deferredQ931;

    while (src.More()) {
        const std::string_view line = src.Take();
        const int64_t firstLine = src.Counter();

        if (IContains(line, kSipMarker)) {
            // Everything the start line tells is taken before the entry is
            // collected: the line is not kept past the lines after it.
            const std::string correlationId = CorrelationId(line);
            const SipBlockLayout layout = GatewayLayout(line);
            block.assign(line);
            CollectEntry(src, block);
            auto msg = BuildSip(ctx, block, {}, layout);
            lastNodeId = msg->GetNodeId();
            if (!AddSip(ctx, msg, source, firstLine, GuidCall::kNone)) continue;

            const std::string_view callId = msg->GetCallId();
            if (msg->GetMessageName() == "INVITE" && msg->GetToTag().empty()) {
                auto record = NewSipCallRecord(*msg);
                if (!msg->RavivGuid.empty()) {
                    record->IncomingProtocolID("1");
                    record->IncomingProtocolCallRef(msg->GetAnalysisCallId());
                }
                ctx.gatewayCallRecords->AssignCdrToSipCallid(callId, std::move(record));
            }
            if (correlationId != kNoCorrelationId && !callId.empty())
                ctx.gatewayCorrelationIds->AssignCallIdToIosCorrelationId(correlationId, callId);
        } else if (IsQ931Start(line)) {
            block.assign(line);
            CollectEntry(src, block);
            auto msg = qv::MakeMessage<Q931Message>(block, "unknown");
            StampSource(*msg, source, firstLine);
            if (!lastNodeId.empty()) {
                msg->SetNodeId(lastNodeId);
                ctx.AddMessage(msg, nullptr);
            } else {
                deferredQ931.push_back(msg);
            }
            ctx.found.containsQ931Message = true;
        } else if (IContains(line, CoverBuffer::kStartMarker)) {
            block.assign(line);
            bool complete = false;
            std::string_view next;
            while (src.Peek(next)) {
                // A block whose end line is missing stops at the next SIP or
                // Q.931 entry, which is then read as such.
                if ((IContains(next, kSipMarker) || IsQ931Start(next)) && IsHeaderLine(next)) {
                    src.PutBack(next);
                    break;
                }
                src.Count();
                block += '\n';
                block += next;
                if (IContains(next, CoverBuffer::kEndMarker)) {
                    complete = true;
                    break;
                }
            }
            if (complete) {
                // Nothing reads the record yet; building it checks the block.
                CoverBuffer record(block);
                (void)record;
            }
        }
    }

    if (lastNodeId.empty()) lastNodeId = "Unknown IP";
    for (auto it = deferredQ931.rbegin(); it != deferredQ931.rend(); ++it) {
        (*it)->SetNodeId(lastNodeId);
        ctx.AddMessage(*it, nullptr);
    }
    WriteDoneRow(ctx);
}

bool qv::gateway::RivozurRangeMayBegin(std::string_view line, qv::CutState&) { return IsHeaderLine(line); }

void qv::gateway::ParseRivozurTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    const SourceFile source(file);
    LineSource src(ctx, lines);
    std::string block;

    while (src.More()) {
        const std::string_view line = src.Take();
        if (!IContains(line, kSipMarker)) continue;
        const int64_t firstLine = src.Counter();
        const SipBlockLayout layout = GatewayLayout(line);  // before the lines after it are read
        block.assign(line);
        CollectEntry(src, block);
        auto msg = BuildSip(ctx, block, {}, layout);
        AddSip(ctx, msg, source, firstLine, GuidCall::kKeep);
    }
    WriteDoneRow(ctx);
}
