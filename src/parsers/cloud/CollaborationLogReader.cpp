// Collaboration-client calling log. The client writes each SIP message it
// sends or receives as a header line ("transport_tcp.cpp ... Writing" or
// "... Received") followed by the message lines, up to the next time-stamped
// log entry. It hides SDP bodies behind a placeholder line and logs them
// apart ("BWC:INTERNAL: v=0" and the lines after it), and hides some values
// behind calling-environment tokens; both are put back here.
//
// Every line goes through the token replacement once, before it is tested.
// A line that ends a block is put back already replaced, so the main loop
// takes it as it is.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/CivilTime.h"
#include "parsers/gateway/ReaderSupport.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "parsers/LineSource.h"
#include "parsers/cloud/CallingEnvironment.h"
#include "parsers/cloud/CloudReaders.h"
#include "parsers/cloud/CloudSupport.h"
#include "text/Regex.h"
#include "text/Text.h"

using qv::LineSource;
using qv::cloud::Marker;
using qv::LoadContext;

using qv::cloud::TimeField;
using qv::FileRef;
using qv::arrayIterator;
using qv::sip::SIPMessage;
using qv::containsMessageType;

namespace {

// Every line the main loop acts on names the client's "BWC:" modules.
constexpr Marker kModule{"BWC:", true};
constexpr Marker kSocket{"stream_socket.cpp", true};
constexpr Marker kScortch{"BWC:SCORTCH_IO", true};
constexpr Marker kRemote{"remote: std::shared_ptr", true};
constexpr Marker kTransport{"transport_tcp.cpp", true};
constexpr Marker kWriting{":BWC:INTERNAL: Writing", true};
constexpr Marker kReceived{":BWC:INTERNAL: Received", true};
constexpr Marker kSdpHeader{"BWC:INTERNAL: v=0", true};
constexpr Marker kRequest{"request", true};
constexpr Marker kSdpType{"Content-Type: application/sdp", true};
constexpr Marker kSdpTypeTight{"Content-Type:application/sdp", true};

// A log entry begins with its ISO time, "Z" and " <" (the level).
bool StartsEntry(std::string_view line) {
    // Cheap test first: some "<" with "Z " in front of it.
    bool candidate = false;
    for (size_t at = 2; at < line.size();) {
        const void* hit = std::memchr(line.data() + at, '<', line.size() - at);
        if (!hit) break;
        at = size_t(static_cast<const char*>(hit) - line.data());
        if (line[at - 1] == ' ' && (line[at - 2] == 'Z' || line[at - 2] == 'z')) {
            candidate = true;
            break;
        }
        ++at;
    }
    if (!candidate) return false;
    static const qv::text::Regex entry(R"((\d\d\d\d-\d\d-\d\dT\d+:\d+:\d+.\d+Z) <)", qv::text::Regex::Caseless);
    return entry.Matches(line);
}

// The header's UTC time in milliseconds since 1970-01-01; nothing when the
// header holds no time or an impossible one.
std::optional<int64_t> HeaderTime(std::string_view header) {
    static const qv::text::Regex time(R"((\d\d\d\d)-(\d\d)-(\d\d)T(\d+):(\d+):(\d+).(\d+)Z.*)",
                                      qv::text::Regex::Caseless);
    qv::text::RegexMatch m;
    if (!time.Search(header, m)) return std::nullopt;
    qv::CivilDateTime c;
    auto y = TimeField(m.Group(1)), mo = TimeField(m.Group(2)), d = TimeField(m.Group(3));
    auto h = TimeField(m.Group(4)), mi = TimeField(m.Group(5)), s = TimeField(m.Group(6));
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    c.year = *y;
    c.month = *mo;
    c.day = *d;
    c.hour = *h;
    c.minute = *mi;
    c.second = *s;
    // The fraction's first three digits, padded on the right: 5 is 500 ms.
    const std::string_view fraction = m.Group(7);
    int msec = 0;
    for (size_t i = 0; i < 3; ++i) msec = msec * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    c.msec = msec;
    if (!qv::IsValidCivil(c)) return std::nullopt;
    return qv::ToMsec1904(c) - qv::kMsec1904To1970;
}

// The remote address a connection line names, when it names one.
std::optional<std::string> RemoteAddress(std::string_view line) {
    static const qv::text::Regex address(R"(.* >{ ip: (.*), port.*)", qv::text::Regex::Caseless);
    qv::text::RegexMatch m;
    if (!address.Search(line, m)) return std::nullopt;
    return m.GroupStr(1);
}

class Reader {
public:
    Reader(LoadContext& ctx, arrayIterator& lines, const FileRef& file)
        : ctx_(ctx),
          src_(ctx, lines),
          source_(file),
          tokens_(ctx.callingEnvironment.get()),
          lineRows_(ctx, source_.name),
          // The text the SDP test searches ends with the file's name.
          nameAnnouncesSdp_(kSdpType.In(source_.name) || kSdpTypeTight.In(source_.name)) {}

    void Run() {
        while (src_.More()) {
            std::string_view line = src_.Take();
            if (replaced_) {
                replaced_ = false;
            } else if (auto r = tokens_.Fill(line)) {
                lineStore_ = std::move(*r);
                line = lineStore_;
            }
            if (!kModule.In(line)) continue;
            if (kSocket.In(line) && kScortch.In(line) && kRemote.In(line)) {
                if (auto a = RemoteAddress(line)) remote_ = std::move(*a);
            } else if (kTransport.In(line) && (kWriting.In(line) || kReceived.In(line))) {
                ReadMessage(line);
            } else if (kSdpHeader.In(line)) {
                ReadSdp();
            }
        }
        lineRows_.Finish();
        tokens_.WriteRow(ctx_, source_.path);
        qv::gateway::WriteDoneRow(ctx_);
    }

private:
    // Takes lines into `text` (each after a line feed once `text` has some)
    // up to the next entry-start line, which is put back. Lines empty after
    // trimming are counted and left out.
    void ReadBlock(std::string& text) {
        std::string_view line;
        while (src_.Peek(line)) {
            std::optional<std::string> r = tokens_.Fill(line);
            const std::string_view l = r ? std::string_view(*r) : line;
            if (StartsEntry(l)) {
                PutBack(line, r);
                return;
            }
            src_.Count();
            if (qv::text::Trim(l).empty()) continue;
            if (!text.empty()) text += '\n';
            text += l;
        }
    }

    void PutBack(std::string_view line, std::optional<std::string>& replaced) {
        if (replaced)
            src_.PutBackOwned(std::move(*replaced));
        else
            src_.PutBack(line);
        replaced_ = true;
    }

    void ReadMessage(std::string_view header) {
        // Everything the header gives is taken before the block is read.
        const bool sent = kWriting.In(header);
        const bool request = kRequest.In(header);
        const int64_t headerLine = src_.Counter();
        const std::optional<int64_t> time = HeaderTime(header);
        const std::string first = sent ? local_ : remote_;
        const std::string second = sent ? remote_ : local_;

        block_.clear();
        ReadBlock(block_);
        if (!time) {
            lineRows_.Add(headerLine, "message header without a readable time; its message is left out");
            return;
        }

        const qv::gateway::BuildTimer building;
        auto msg = qv::MakeMessage<SIPMessage>(block_, first, "1234", second, "2345", *time, sent ? "TX" : "RX");
        ctx_.NoteSipIdentifiers(*msg);
        // The client's own address is the Via host of what it sends first
        // (requests) and of what comes back to it (responses).
        if (request == sent) {
            local_ = msg->GetViaHeaderIp();
            msg->SetNodeId(local_);
        }
        qv::StampSource(*msg, source_, headerLine);
        if (AnnouncesSdp(*msg)) {
            if (!lastSdp_.empty() && msg->GetDirectionText() == "Out")
                msg->ReplaceRedactedSDP(lastSdp_);
            else
                awaitingSdp_ = msg;
        }
        if (!msg->GetMessageName().empty()) ctx_.AddMessage(msg, &containsMessageType::containsSIPMessage);
    }

    bool AnnouncesSdp(SIPMessage& msg) const {
        const std::string& text = msg.GetMsgText();
        return nameAnnouncesSdp_ || kSdpType.In(text) || kSdpTypeTight.In(text);
    }

    void ReadSdp() {
        sdp_.assign("v=0");
        // The line after the header repeats the header's content and is left
        // out, unless it already starts the next entry.
        std::string_view next;
        bool ended = false;
        if (src_.Peek(next)) {
            std::optional<std::string> r = tokens_.Fill(next);
            if (StartsEntry(r ? std::string_view(*r) : next)) {
                PutBack(next, r);
                ended = true;
            } else {
                src_.Count();
            }
        }
        if (!ended) ReadBlock(sdp_);
        lastSdp_.swap(sdp_);
        if (awaitingSdp_) {
            // Completing the message's text is part of building it.
            const qv::gateway::BuildTimer building;
            awaitingSdp_->ReplaceRedactedSDP(lastSdp_);
        }
    }

    LoadContext& ctx_;
    LineSource src_;
    const qv::SourceFile source_;
    qv::cloud::TokenFiller tokens_;
    qv::cloud::LineRows lineRows_;
    const bool nameAnnouncesSdp_;

    std::string remote_ = "unknown";
    std::string local_ = "unknown";
    std::string lastSdp_;
    qv::MessageRef<SIPMessage> awaitingSdp_;

    bool replaced_ = false;   // the put-back line has had its tokens replaced
    std::string lineStore_;   // the main loop's line when tokens were replaced
    std::string block_;       // reused for every message block
    std::string sdp_;         // reused for every SDP block
};

}  // namespace

void qv::cloud::ParseWebexAppWxCalling(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    Reader(ctx, lines, file).Run();
}
