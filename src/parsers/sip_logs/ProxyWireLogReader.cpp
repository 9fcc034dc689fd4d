// SIP proxy wire log: a DEBUG line naming "DsSipLlApi.Wire" announces each
// packet sent or received (time, transport, the proxy's own address and the
// peer's); the packet's text follows. The message's direction, addresses and
// time come from that line, not from the SIP text.
#include <algorithm>
#include <string>

#include "base/CivilTime.h"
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
using qv::siplogs::Marker;
using qv::FileRef;
using qv::arrayIterator;

namespace {

constexpr Marker kWire{"DsSipLlApi.Wire", false};

// What a packet line tells: each field starts empty for every packet line.
struct Packet {
    std::string direction;  // "TX", "RX" or empty
    std::string senderAddress, senderPort, receiverAddress, receiverPort;
    int64_t time = 0;  // milliseconds since 1970-01-01, as written
};

// A time field as a number; absurd runs of digits are capped so the
// arithmetic stays far from overflow.
int64_t Field(std::string_view digits) {
    return std::clamp<int64_t>(qv::text::ToInt(digits, 0), 0, 99999999);
}

Packet ReadPacketLine(LoadContext& ctx, std::string_view line) {
    static const qv::text::Regex kSending(
        R"(DEBUG (\d\d\d\d)\.(\d+)\.(\d+) (\d+):(\d+):(\d+):(\d+) DsSipLlApi.Wire - Sending (UDP|TCP) packet on (\d+\.\d+\.\d+\.\d+):(\d+) *, *destination (\d+\.\d+\.\d+\.\d+):(\d+))");
    static const qv::text::Regex kReceived(
        R"(DEBUG (\d\d\d\d)\.(\d+)\.(\d+) (\d+):(\d+):(\d+):(\d+) DsSipLlApi.Wire - Received (UDP|TCP) packet on (\d+\.\d+\.\d+\.\d+):(\d+) *, *source (\d+\.\d+\.\d+\.\d+):(\d+))");
    Packet p;
    const qv::text::Regex* pattern = nullptr;
    if (qv::text::Contains(line, "Sending")) {
        p.direction = "TX";
        pattern = &kSending;
    } else if (qv::text::Contains(line, "Received")) {
        p.direction = "RX";
        pattern = &kReceived;
    } else {
        ctx.Log("Tried to parse CUSP message but did not find Sending or Received");
        return p;
    }
    qv::text::RegexMatch m;
    if (!pattern->Search(line, m)) return p;
    // Group 9 is always the proxy's own end, group 11 the peer.
    const bool sent = p.direction == "TX";
    p.senderAddress = m.GroupStr(sent ? 9 : 11);
    p.senderPort = m.GroupStr(sent ? 10 : 12);
    p.receiverAddress = m.GroupStr(sent ? 11 : 9);
    p.receiverPort = m.GroupStr(sent ? 12 : 10);
    const int64_t days = qv::DaysFromCivil(Field(m.Group(1)), Field(m.Group(2)), Field(m.Group(3)));
    const int64_t secs = days * 86400 + Field(m.Group(4)) * 3600 + Field(m.Group(5)) * 60 + Field(m.Group(6));
    // Dates before 1970 have no place on the packet time scale.
    p.time = std::max<int64_t>(0, secs * 1000 + Field(m.Group(7)));
    return p;
}

// Content-Length of a head line ("Content-Length:" or the compact "l:"), or
// -1 when the line is no such header.
int64_t ContentLength(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return -1;
    const std::string_view name = qv::text::Trim(line.substr(0, colon));
    if (!qv::text::IEquals(name, "Content-Length") && !qv::text::IEquals(name, "l")) return -1;
    return qv::text::ToInt(qv::text::Trim(line.substr(colon + 1)), 0);
}

}  // namespace

bool qv::siplogs::CuspLogRangeMayBegin(std::string_view line, qv::CutState& state) {
    // A packet's head runs to the first empty line whatever it meets: only a
    // packet line right after an empty one is sure to start a packet.
    const bool may = state.haveKey && state.key == 1 && kWire.In(line);
    state.key = line.empty() ? 1 : 0;
    state.haveKey = true;
    return may;
}

void qv::siplogs::ParseCuspLogTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    const SourceFile source(file);
    qv::LineSource src(ctx, lines);
    std::string block;

    while (src.More()) {
        const std::string_view line = src.Take();
        if (!kWire.In(line)) continue;
        const int64_t firstLine = src.Counter();
        const Packet packet = ReadPacketLine(ctx, line);

        // The head runs to the first empty line; a line of blanks belongs to it.
        block.clear();
        int64_t contentLength = 0;
        bool headEnded = false;
        std::string_view next;
        while (src.Peek(next)) {
            src.Count();
            if (next.empty()) {
                headEnded = true;
                break;
            }
            if (!block.empty()) block += '\n';
            block += next;
            if (const int64_t n = ContentLength(next); n > 0) contentLength = n;
        }
        // That empty line is SIP's separator of head and body: a message
        // with a body runs on to the next empty line, packet line or end.
        if (headEnded && contentLength > 0 && !block.empty()) {
            block += '\n';
            while (src.Peek(next)) {
                if (kWire.In(next)) {
                    src.PutBack(next);
                    break;
                }
                src.Count();
                if (next.empty()) break;
                block += '\n';
                block += next;
            }
        }

        auto msg = BuildSipRecord(ctx, block, packet.senderAddress, packet.senderPort, packet.receiverAddress,
                                  packet.receiverPort, packet.time, packet.direction);
        AddSip(ctx, msg, source, firstLine, GuidCall::kKeep);
    }
    WriteDoneRow(ctx);
}
