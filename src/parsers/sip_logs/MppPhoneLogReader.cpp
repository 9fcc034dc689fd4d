// IP-phone MPP log: a "voice- =====> Send" or "voice- <===== Recv" header
// line starts a logged SIP message and "::End-Of-Sip-Message::" ends it.
// Lines may end in a written "^M"; a line holding ") voice-" continues the
// line before it. After a "sipio-" block a "JAVA-[[MESSAGE_1.0]]:" line names
// the other side's address; otherwise the phone's own address stands in. A
// header met inside a block or while looking for the address ends that loop
// and is read again.
#include <string>

#include "decoders/sip/SIPMessage.h"
#include "parsers/LineSource.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/sip_logs/SipLogReaders.h"
#include "parsers/sip_logs/SipLogSupport.h"
#include "text/Text.h"

using namespace qv::gateway;
using namespace qv::siplogs;

namespace {

constexpr Marker kSendHeader{"voice- =====> Send", true};
constexpr Marker kRecvHeader{"voice- <===== Recv", true};
constexpr Marker kContinuation{") voice-", false};
constexpr Marker kSipio{"sipio-", false};
constexpr Marker kAddressLine{"JAVA-[[MESSAGE_1.0]]:", false};

bool IsHeader(std::string_view line) { return kSendHeader.In(line) || kRecvHeader.In(line); }

}  // namespace

void ParseSynergyLiteMppTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file,
                                  std::string_view phoneAddress) {
    const SourceFile source(file);
    qv::LineSource src(ctx, lines);
    std::string block, peer, lastNodeId;

    while (src.More()) {
        const std::string_view line = src.Take();
        if (!IsHeader(line)) continue;
        const int64_t firstLine = src.Counter();
        const bool addressFollows = kSipio.In(line);
        block.assign(line);  // a trailing "^M" stays: the decoder takes it off

        std::string_view next;
        while (src.Peek(next)) {
            if (IsHeader(next)) {
                src.PutBack(next);
                break;
            }
            src.Count();
            if (kEndOfSipMessage.In(next)) break;
            if (qv::text::EndsWith(next, "^M")) next.remove_suffix(2);
            if (const size_t at = kContinuation.Find(next); at != std::string_view::npos) {
                block.append(next.substr(at + kContinuation.Text().size()));
                continue;
            }
            block += '\n';
            block += next;
        }

        std::string_view address = phoneAddress;
        if (addressFollows) {
            while (src.Peek(next)) {
                if (IsHeader(next)) {
                    src.PutBack(next);
                    break;
                }
                src.Count();
                if (kAddressLine.In(next)) {
                    ReadPeerAddress(next, peer);
                    break;
                }
            }
            if (peer.empty()) peer.assign(phoneAddress);
            address = peer;
        }

        auto msg = BuildSip(ctx, block, address);
        CarryNodeId(*msg, lastNodeId);
        AddSip(ctx, msg, source, firstLine, GuidCall::kKeep);
    }
    WriteDoneRow(ctx);
}
