// IP-phone MPP log: a "voice- =====> Send" or "voice- <===== Recv" header
// line starts a logged SIP message and "::End-Of-Sip-Message::" ends it.
// Lines may end in a written "^M"; a line holding ") voice-" continues the
// line before it. After a "sipio-" block a "JAVA-[[MESSAGE_1.0]]:" line names
// the other side's address; otherwise the phone's own address stands in. A
// header met inside a block or while looking for the address ends that loop
// and is read again.
//
// The phone's own address is the first TLS Via on the line after a send
// header, wherever in the file that is. Read in one pass, the messages met
// before it wait (their texts only) and are made, in file order, once it is
// found or the file ends without it.
#include <optional>
#include <string>
#include <vector>

#include "decoders/sip/SIPMessage.h"
#include "parsers/LineSource.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/sip_logs/SipLogReaders.h"
#include "parsers/sip_logs/SipLogSupport.h"
#include "text/Regex.h"
#include "text/Text.h"

using qv::LoadContext;
using qv::SourceFile;

using namespace qv::gateway;
using namespace qv::siplogs;

using qv::FileRef;
using qv::arrayIterator;

namespace {

constexpr Marker kSendHeader{"voice- =====> Send", true};
constexpr Marker kRecvHeader{"voice- <===== Recv", true};
constexpr Marker kContinuation{") voice-", false};
constexpr Marker kSipio{"sipio-", false};
constexpr Marker kAddressLine{"JAVA-[[MESSAGE_1.0]]:", false};

bool IsHeader(std::string_view line) { return kSendHeader.In(line) || kRecvHeader.In(line); }

// Finds the phone's address among the lines given one by one in file order,
// as FindMppPhoneIpAddress does over a whole file: the line after a send
// header is tried for a TLS Via and is not itself looked at as a header.
class PhoneAddressScan {
public:
    // True once the address is known (found, or the file ended without it).
    bool Known() const { return known_; }
    const std::string& Address() const { return address_; }

    void Line(LoadContext& ctx, std::string_view line) {
        if (known_) return;
        if (!afterSend_) {
            afterSend_ = qv::text::IContains(line, "voice- =====> Send");
            return;
        }
        afterSend_ = false;
        static const qv::text::Regex kVia(R"(SIP/2.0/TLS (.*):(\d*);branch=)");
        qv::text::RegexMatch m;
        if (!kVia.Search(line, m)) return;
        address_ = m.GroupStr(1);
        ctx.Log("Found IP Address for MPP Phone = " + address_);
        known_ = true;
    }
    void End() { known_ = true; }
    void Set(std::string_view address) {
        address_.assign(address);
        known_ = true;
    }

private:
    bool known_ = false;
    bool afterSend_ = false;
    std::string address_;
};

// A message read before the phone's address was known.
struct Waiting {
    std::string block;
    int64_t firstLine = 0;
    std::string address;  // the other side's; empty: the phone's own
    bool phone = false;
};

void Read(LoadContext& ctx, arrayIterator& lines, const FileRef& file, std::optional<std::string_view> phoneAddress) {
    const SourceFile source(file);
    qv::LineSource src(ctx, lines);
    PhoneAddressScan scan;
    if (phoneAddress) scan.Set(*phoneAddress);
    std::string block, peer, lastNodeId;
    // `peer` stands for the phone's own address while that is not known yet.
    bool peerIsPhone = false;
    std::vector<Waiting> waiting;

    auto add = [&](std::string_view text, int64_t firstLine, std::string_view address) {
        auto msg = BuildSip(ctx, text, address);
        CarryNodeId(*msg, lastNodeId);
        AddSip(ctx, msg, source, firstLine, GuidCall::kKeep);
    };
    auto release = [&] {
        for (Waiting& w : waiting) {
            add(w.block, w.firstLine, w.phone ? scan.Address() : w.address);
            // Let go of each text once its message holds it: a log without
            // the address waits to its end, and must not then be held twice.
            std::string().swap(w.block);
        }
        waiting.clear();
        if (peerIsPhone) peer = scan.Address();
        peerIsPhone = false;
    };

    while (src.More()) {
        const std::string_view line = src.Take();
        scan.Line(ctx, line);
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
            scan.Line(ctx, next);
            if (kEndOfSipMessage.In(next)) break;
            if (qv::text::EndsWith(next, "^M")) next.remove_suffix(2);
            if (const size_t at = kContinuation.Find(next); at != std::string_view::npos) {
                block.append(next.substr(at + kContinuation.Text().size()));
                continue;
            }
            block += '\n';
            block += next;
        }

        bool usesPhone = !addressFollows;
        if (addressFollows) {
            while (src.Peek(next)) {
                if (IsHeader(next)) {
                    src.PutBack(next);
                    break;
                }
                src.Count();
                scan.Line(ctx, next);
                if (kAddressLine.In(next)) {
                    std::string found;
                    ReadPeerAddress(next, found);
                    if (!found.empty()) {
                        peer = std::move(found);
                        peerIsPhone = false;
                    }
                    break;
                }
            }
            if (peer.empty() && !peerIsPhone) {
                if (scan.Known()) peer = scan.Address();
                else peerIsPhone = true;
            }
            usesPhone = peerIsPhone;
        }

        if (!scan.Known()) {
            // Every message waits, not only those that need the address:
            // messages and their rows keep the order they have when the
            // address is known from the start.
            waiting.push_back({block, firstLine, usesPhone ? std::string() : peer, usesPhone});
            continue;
        }
        if (!waiting.empty()) release();
        add(block, firstLine, usesPhone ? std::string_view(scan.Address()) : std::string_view(peer));
    }
    scan.End();
    release();
    WriteDoneRow(ctx);
}

}  // namespace

void qv::siplogs::ParseSynergyLiteMppTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file,
                                  std::string_view phoneAddress) {
    Read(ctx, lines, file, phoneAddress);
}

void qv::siplogs::ParseSynergyLiteMppTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    Read(ctx, lines, file, std::nullopt);
}
