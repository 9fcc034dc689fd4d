#include "parsers/callmanager/SdiReader.h"
#include "base/Clock.h"

#include <deque>
#include <memory>
#include <optional>

#include "text/TraceFields.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "model/ValueSets.h"
#include "parsers/LineSource.h"
#include "parsers/callmanager/CallManagerRegistration.h"
#include "text/Regex.h"
#include "text/Text.h"

using qv::LoadContext;
using qv::FileRef;
using qv::arrayIterator;
using qv::h323::H225ASNMessage;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::sip::SipBlockLayout;

namespace qv::cm {

namespace t = qv::text;

SdiHeader ParseSdiHeaderLine(std::string_view line) {
    SdiHeader h;
    t::Pos p = t::Find(line, " HDR|");
    if (!p) return h;
    std::string_view rest = t::Mid(line, *p + 5);
    // Without a closing "|" the fields run to the end of the line.
    std::string_view content = t::Before(rest, "|");
    std::string_view f[3];
    size_t n = 0, start = 0;
    for (size_t i = 0; i <= content.size(); ++i) {
        if (i == content.size() || content[i] == ',') {
            if (n < 3) f[n] = t::Mid(content, start, i - start);
            ++n;
            start = i + 1;
        }
    }
    if (n < 5) return h;
    h.usable = true;
    std::string_view prefix = t::Trim(f[0]);
    if (t::Contains(prefix, "CCM")) prefix = t::Left(prefix, prefix.size() - 3);
    h.prefix = std::string(prefix);
    h.nodeId = std::string(t::Trim(f[2]));
    return h;
}

namespace {

constexpr std::string_view kEol = "\n";

// A line of the file with its 1-based number in the file.
struct LineRef {
    std::string_view text;
    int64_t number = 0;
};

// A line set aside to be read again later. It is copied: a file fed forward
// lets go of its lines long before the block that set them aside ends.
struct DeferredLine {
    std::string text;
    int64_t number = 0;
};

// Lines that belong to the Q.931 side of an H.225 message; the H.225 block
// sets them aside for the frame.
bool IsQ931Side(std::string_view l) {
    return t::Contains(l, "IsdnMsgData") || t::Contains(l, "In  Message -- ") || t::Contains(l, "Out Message -- ") ||
           t::Contains(l, "MMan_Id") || t::Contains(l, "Ie - ");
}

// The part of a closing line before its first "|" (the whole line without one).
std::string_view BeforeBar(std::string_view l) {
    t::Pos p = t::FindChar(l, '|');
    return p ? t::Left(l, *p) : l;
}
// The part after the first "|" (the whole line without one).
std::string_view AfterBar(std::string_view l) {
    t::Pos p = t::FindChar(l, '|');
    return p ? t::Mid(l, *p + 1) : l;
}

class SdiReader {
public:
    SdiReader(LoadContext& ctx, arrayIterator& lines, const FileRef& file)
        : ctx_(ctx), lines_(ctx, lines), src_(CmSource::Of(file)), read_(ctx.protocols) {}

    void Run() {
        while (head_ < queue_.size() || peeked_ || lines_.More()) {
            if (head_ < queue_.size()) {
                const DeferredLine& l = queue_[head_++];
                cur_ = l.text;
                curNo_ = l.number;
                lineFromQueue_ = true;
            } else {
                cur_ = TakeFileLine();
                curNo_ = ++lineCounter_;
                lineFromQueue_ = false;
            }
            // A block may take back only lines that were waiting before it began.
            readable_ = lineFromQueue_ ? queue_.size() - head_ : 0;

            if (t::Contains(cur_, " HDR|")) {
                SdiHeader h = ParseSdiHeaderLine(cur_);
                if (h.usable) {
                    headerPrefix_ = h.prefix;
                    if (!h.nodeId.empty()) {
                        traceNodeId_ = h.nodeId;
                        nodeIdKnown_ = true;
                    }
                }
            }
            NoteNodeIdTag(cur_);
            Dispatch();
            previousLine_.assign(cur_);
            if (head_ == queue_.size()) {
                queue_.clear();
                head_ = 0;
            }
        }
    }

private:
    bool Has(std::string_view needle) const { return t::Contains(cur_, needle); }
    bool HasAnyCase(std::string_view needle) const { return t::IContains(cur_, needle); }

    void Dispatch() {
        if (Has("IsdnMsgData") && read_.q931) return Q931Frame();
        if (Has("In  Message -- ")) return ApplyIsdnDirectionLine(ctx_, cur_, true);
        if (Has("Out Message -- ")) return ApplyIsdnDirectionLine(ctx_, cur_, false);
        if (Has("MMan_Id")) return ApplyGatewayLine(ctx_, cur_);
        if ((Has("MGCPBhHandler - Receiving ") || Has("MGCPBhHandler - Sending ")) && read_.MGCPBH) return Backhaul();
        if (Has("StationInit:") && !Has("SIPStationInit:") && read_.sccp) return Sccp();
        if (Has("InboundStim - KeepAliveMessage") && read_.sccp) return Sccp();
        if (Has("StationD: ") && !Has("SIPStationD: ") && !Has("EBUG") && !Has("INFO") && read_.sccp) return Sccp();
        if ((Has("MGCPHandler received msg") || Has("MGCPHandler send msg")) && read_.MGCP) return Mgcp();
        if ((Has("ing SIP UDP message") || Has("ing SIP TCP message") || Has("ing SIP message")) && read_.SIP)
            return Sip();
        if (HasAnyCase("(H245Client session) ") ||
            (HasAnyCase("H245Interface") && HasAnyCase("waitTransportAddress")))
            return H245Transport();
        if (HasAnyCase("H245Interface") && HasAnyCase("fastStart_H245TransportAddress")) return H245FastStart();
        if (Has("H245ASN - TtPid") && read_.H245) return H245Dump();
        if (Has("value H323") && read_.q931 && Has("::=")) return H225Dump();
        if (Has("EnvProcessCdr::outputCdrData")) return Cdr();
    }

    // ---- line source of the blocks ----

    // The file's next line, counted: the one a block looked at and left
    // first.
    std::string_view TakeFileLine() {
        if (!peeked_) return lines_.Take();
        const std::string_view line = *peeked_;
        peeked_.reset();
        lines_.Count();
        return line;
    }
    // A block looks at the next line (the waiting lines it may take first)
    // and takes it or leaves it for the main loop. A file line looked at
    // stays readable until the next one is read, with the line before it.
    bool PeekBlockLine(LineRef& out) {
        if (readable_ > 0) {
            out = {queue_[head_].text, queue_[head_].number};
            return true;
        }
        if (!peeked_) {
            std::string_view line;
            if (!lines_.Peek(line)) return false;
            peeked_ = line;
        }
        out = {*peeked_, lineCounter_ + 1};
        return true;
    }
    void ConsumeBlockLine() {
        if (readable_ > 0) {
            ++head_;
            --readable_;
        } else {
            peeked_.reset();
            lines_.Count();
            ++lineCounter_;
        }
    }
    bool ReadBlockLine(LineRef& out) {
        if (!PeekBlockLine(out)) return false;
        ConsumeBlockLine();
        return true;
    }
    void Defer(std::string_view text, int64_t number) { queue_.push_back({std::string(text), number}); }

    // ---- helpers ----

    void NoteNodeIdTag(std::string_view line) {
        if (nodeIdKnown_) return;
        if (auto id = NodeIdTag(line)) {
            traceNodeId_.assign(*id);
            nodeIdKnown_ = true;
        }
    }
    // Starts `buf` with the header prefix and a blank when there is a prefix.
    void StartWithPrefix(std::string& buf) const {
        buf.clear();
        if (!headerPrefix_.empty()) {
            buf += headerPrefix_;
            buf += ' ';
        }
    }
    // The current line becomes the header prefix, a blank and the line.
    void PrefixCurrentLine() {
        if (headerPrefix_.empty()) return;
        StartWithPrefix(scratch_);
        scratch_.append(cur_);
        curOwned_.swap(scratch_);
        cur_ = curOwned_;
    }
    int64_t TimeOf(std::string_view line) {
        if (headerPrefix_.empty()) return GetTimestamp(line);
        StartWithPrefix(scratch_);
        scratch_.append(line);
        return GetTimestamp(scratch_);
    }
    CmOrigin At(int64_t lineNumber) const { return CmOrigin{lineNumber, qv::InternedString(traceNodeId_), std::nullopt}; }

    // ---- blocks ----

    void Q931Frame() {
        std::string_view frame = cur_;
        if (!headerPrefix_.empty()) {
            StartWithPrefix(scratch_);
            scratch_.append(cur_);
            frame = scratch_;
        }
        // Everything from the second "|" on (such as a trailing "|<CLID::" tag) is not part of the frame.
        if (t::Pos p1 = t::FindChar(frame, '|'))
            if (t::Pos p2 = t::FindChar(frame, '|', *p1 + 1)) frame = t::Left(frame, *p2);
        ctx_.q931.isdnData.assign(frame);
        auto msg = qv::MakeMessage<Q931Message>(ctx_.q931.isdnData, ctx_.q931.inbound, ctx_.q931.protocol,
                                                 intelToDecimal(ctx_.q931.gatewayAddress), "", false, 0, true);
        AddQ931Message(ctx_, msg, src_, At(curNo_));
    }

    void Sccp() {
        PrefixCurrentLine();
        auto msg = qv::MakeMessage<SkinnyMessage>(cur_, "", false, "", "", 0, true);
        AddSkinnyMessage(ctx_, msg, src_, At(curNo_));
    }

    void Backhaul() {
        const int64_t markerLine = curNo_;
        LineRef next;
        std::string_view following = ReadBlockLine(next) ? next.text : std::string_view();
        PrefixCurrentLine();
        auto msg = qv::MakeMessage<MGCPBackhaulMessage>(cur_, following, "", false, 0, true);
        AddMgcpBackhaulMessage(ctx_, msg, src_, At(markerLine));
    }

    // Collects an entry of several lines into text_: the current line, then
    // block lines handed to `take`, until `ended` says the last line taken
    // closed the entry. An entry whose closing line is missing ends where
    // the next entry starts.
    template <typename Ended, typename Take>
    void CollectEntry(Ended&& ended, Take&& take) {
        StartWithPrefix(text_);
        text_.append(cur_);
        std::string_view last = cur_;
        LineRef l;
        while (!ended(last) && PeekBlockLine(l)) {
            if (IsTimestampedEntryStart(l.text)) break;
            ConsumeBlockLine();
            take(l.text);
            last = cur_ = l.text;
        }
    }

    void Mgcp() {
        const int64_t blockStart = curNo_;
        CollectEntry([](std::string_view last) { return t::StartsWith(last, "|"); },
                     [this](std::string_view line) {
                         if (t::StartsWith(line, "|")) return;
                         text_ += kEol;
                         text_.append(line);
                     });
        auto msg = qv::MakeMessage<MGCPMessage>(text_, "", false, 0, true);
        AddMgcpMessage(ctx_, msg, src_, At(blockStart));
    }

    void Sip() {
        const int64_t blockStart = curNo_;
        CollectEntry([](std::string_view last) { return qv::trace::FoundEndOfMessage(last) != 0; },
                     [this](std::string_view line) {
                         text_ += kEol;
                         text_.append(qv::trace::FoundEndOfMessage(line) ? BeforeBar(line) : line);
                         NoteNodeIdTag(line);
                     });
        auto msg = qv::MakeMessage<SIPMessage>(text_, "", false, 0, nullptr, true, nullptr, "",
                                                SipBlockLayout::kCallManager);
        AddSipMessage(ctx_, msg, src_, At(blockStart));
    }

    void H245Transport() {
        std::string_view s = cur_;
        t::Pos p = t::Find(s, "H245Interface");
        if (!p) return;
        t::Pos o = t::FindChar(s, '(', *p + 13);
        if (!o) return;
        t::Pos c = t::FindChar(s, ')', *o + 1);
        if (!c) return;
        std::string_view pid = t::Mid(s, *o + 1, *c - *o - 1);
        t::Pos i = t::Find(s, "ip = ", *c);
        if (!i) return;
        std::string ip;
        t::Pos e;
        if (*i + 5 < s.size() && s[*i + 5] == '(') {
            e = t::FindChar(s, ')', *i + 6);
            if (!e) return;
            ip.assign(t::Mid(s, *i + 6, *e - (*i + 6)));
        } else {
            e = t::FindChar(s, ',', *i + 5);
            if (!e) return;
            ip = intelToDecimal(t::Mid(s, *i + 5, *e - (*i + 5)));
        }
        std::string_view port;
        if (t::Pos q = t::Find(s, "port = ", *e)) {
            const size_t from = *q + 7;
            t::Pos comma = t::FindChar(s, ',', from);
            t::Pos bar = t::FindChar(s, '|', from);
            t::Pos end = (bar && (!comma || *bar < *comma)) ? bar : comma;
            if (end) port = t::Mid(s, from, *end - from);
        }
        RecordH245Transport(ctx_, pid, ip, port);
    }

    void H245FastStart() {
        static const t::Regex re(
            R"(H245Interface-\((.*)\)::fastStart_H245TransportAddress, Inbound FastStart: TaIp = (.*), TaPort = (.*)\|.*,100,.*,(.*)\.)");
        t::RegexMatch m;
        if (!re.Search(cur_, m)) return;
        RecordH245Transport(ctx_, m.Group(4), intelToDecimal(m.Group(2)), m.Group(3));
    }

    void H245Dump() {
        const int64_t blockStart = curNo_;
        const int64_t startTime = TimeOf(cur_);
        StartWithPrefix(text_);
        text_.append(cur_);
        int64_t depth = BraceDelta(cur_);
        bool continuation = false;
        std::string_view last = cur_;
        LineRef l;
        while ((qv::trace::FoundEndOfMessage(last) == 0 || depth > 0) && PeekBlockLine(l)) {
            if (IsTimestampedEntryStart(l.text)) {
                // The dump's entry ended without its closing mark: the new entry is not ours.
                if (!continuation) break;
                // A dump split over entries goes on in the entry written right after; a later
                // entry is another one, so open braces never take in the rest of the file.
                if (TimeOf(l.text) >= startTime + 3) break;
            }
            ConsumeBlockLine();
            cur_ = l.text;
            std::string_view line = continuation ? AfterBar(l.text) : l.text;
            depth += BraceDelta(line);
            if (qv::trace::FoundEndOfMessage(line)) {
                text_ += kEol;
                text_.append(BeforeBar(line));
                continuation = depth > 0;
            } else {
                if (!continuation) text_ += kEol;
                text_.append(line);
                continuation = false;
            }
            if (!nodeIdKnown_) {
                if (auto id = NodeIdTag(line)) {
                    traceNodeId_.assign(*id);
                    nodeIdKnown_ = true;
                } else if (t::Pos h = t::Find(line, " HostIPAddress: ")) {
                    traceNodeId_.assign(t::BetweenOrEnd(t::Mid(line, *h), " HostIPAddress: ", ","));
                    nodeIdKnown_ = true;
                }
            }
            last = line;
        }
        std::string timeText;
        StartWithPrefix(timeText);
        timeText += previousLine_;
        auto msg = qv::MakeMessage<H245Message>(text_, timeText, "", false, 0, true);
        AddH245Message(ctx_, msg, src_, At(blockStart));
    }

    void H225Dump() {
        const int64_t blockStart = curNo_;
        const std::string typeName = H225TypeName(cur_);
        text_.clear();
        std::string timeLine;
        int64_t depth = BraceDelta(cur_);
        bool braceSeen = OpenBraceCount(cur_) > 0;
        bool endSeen = false;
        bool entryClosed = false;  // the last dump line closed its trace entry
        int64_t startTime = 0, curTime = 0;
        std::string_view last = cur_;
        LineRef l;
        while (curTime < startTime + 3 &&
               (qv::trace::FoundEndOfMessage(last) == 0 || depth > 0 || !braceSeen || t::Contains(last, "value H323")) &&
               PeekBlockLine(l)) {
            if (!braceSeen) {
                if (t::Contains(l.text, "{")) {
                    ConsumeBlockLine();
                    StartWithPrefix(timeLine);
                    timeLine.append(l.text);
                    startTime = curTime = GetTimestamp(timeLine);
                    std::string_view body = AfterBar(l.text);
                    depth += BraceDelta(body);
                    braceSeen = true;
                    if (qv::trace::FoundEndOfMessage(body)) {
                        text_.assign(BeforeBar(body));
                        endSeen = entryClosed = true;
                    } else {
                        text_.assign(body);
                    }
                    text_ += kEol;
                    NoteNodeIdTag(l.text);
                } else if (IsTimestampedEntryStart(l.text) && !IsQ931Side(l.text)) {
                    // The next entry does not open the dump: there is none to collect, and the
                    // rest of the file is left to the frame.
                    break;
                } else {
                    ConsumeBlockLine();
                    Defer(l.text, l.number);
                }
                last = l.text;
                continue;
            }
            ConsumeBlockLine();
            if (IsQ931Side(l.text)) {
                Defer(l.text, l.number);
                last = l.text;
                continue;
            }
            std::string_view line = l.text;
            bool joins = false;
            if (endSeen && entryClosed) {
                // The first line of the entry after a closed one: it either carries on the
                // dump where the closed entry stopped, or, written too late, is another entry.
                curTime = TimeOf(line);
                if (curTime >= startTime + 3) {
                    Defer(l.text, l.number);
                    last = l.text;
                    continue;
                }
                line = AfterBar(line);
                joins = true;
            }
            depth += BraceDelta(line);
            if (qv::trace::FoundEndOfMessage(line)) {
                text_ += kEol;
                text_.append(BeforeBar(line));
                endSeen = entryClosed = true;
            } else {
                if (!joins) text_ += kEol;
                text_.append(line);
                entryClosed = false;
            }
            NoteNodeIdTag(line);
            last = line;
        }
        cur_ = last;
        // A start line that no dump follows makes no message.
        if (!braceSeen) return;
        auto msg = qv::MakeMessage<H225ASNMessage>(text_, timeLine, typeName, "", false, 0, true);
        AddH225AsnMessage(ctx_, msg, src_, At(blockStart));
    }

    void Cdr() {
        PrefixCurrentLine();
        AddCdrLine(ctx_, cur_, "", false, "8.0");
    }

    LoadContext& ctx_;
    LineSource lines_;
    std::optional<std::string_view> peeked_;  // a file line a block looked at and left
    CmSource src_;
    const messagesToRead& read_;

    // Deferred lines; [head_, end) still waiting. A deque: lines set aside
    // while one of them is being read must not move it.
    std::deque<DeferredLine> queue_;
    size_t head_ = 0;
    size_t readable_ = 0;  // waiting lines the running block may take
    bool lineFromQueue_ = false;
    int64_t lineCounter_ = 0;

    std::string_view cur_;
    int64_t curNo_ = 0;
    std::string curOwned_;  // the current line when a block prefixed it
    std::string scratch_;
    std::string text_;  // the text a block gathers
    std::string previousLine_;

    std::string traceNodeId_;
    bool nodeIdKnown_ = false;
    std::string headerPrefix_;
};

}  // namespace
}  // namespace qv::cm

void qv::cm::ParseSdiTraceFile(LoadContext& ctx, arrayIterator* lines, const FileRef& file) {
    ctx.Log(qv::DateTimeText() + " Start Reading Messages");
    if (!lines) return;
    // Direction, protocol and gateway of ISDN frames belong to the file they are read in.
    qv::cm::ResetQ931State(ctx);
    qv::cm::SdiReader(ctx, *lines, file).Run();
    ctx.Log(qv::DateTimeText() + " Done Parsing");
}
