// Application-server SIP log. An entry's header line holds " | Sip | " and
// the entry's UTC time; the line after next says whether the server sent
// ("SIP Bytes OUT to a:p") or received ("SIP Bytes IN from a:p") the message;
// the message follows, its head and body parted by one empty line and the
// entry closed by a second. The server states its host name on a line of its
// own ("Hostname: "), which becomes the alias of its address.
//
// No line is ever put back: every line is taken and counted once, in the
// order of the file.
#include <memory>
#include <optional>
#include <string>

#include "base/CivilTime.h"
#include "parsers/gateway/ReaderSupport.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "parsers/LineSource.h"
#include "parsers/cloud/CloudReaders.h"
#include "parsers/cloud/CloudSupport.h"
#include "text/Regex.h"
#include "text/Text.h"

using qv::cloud::TimeField;
using qv::LoadContext;
using qv::FileRef;
using qv::arrayIterator;
using qv::sip::SIPMessage;
using qv::containsMessageType;

namespace {

constexpr std::string_view kHostName = "Hostname: ";
constexpr std::string_view kSipEntry = " | Sip | ";
constexpr std::string_view kBytesOut = "SIP Bytes OUT";
constexpr std::string_view kBytesIn = "SIP Bytes IN";

// The header's time, as written (the log writes UTC), in milliseconds since
// 1970-01-01; the millisecond field counts as the number it reads as.
std::optional<int64_t> HeaderTime(std::string_view header) {
    static const qv::text::Regex time(R"((\d\d\d\d)\.(\d+)\.(\d+) (\d+):(\d+):(\d+):(\d+) UTC \| )",
                                      qv::text::Regex::Caseless);
    qv::text::RegexMatch m;
    if (!time.Search(header, m)) return std::nullopt;
    std::optional<int> f[7];
    for (int i = 0; i < 7; ++i) {
        f[i] = TimeField(m.Group(i + 1));
        if (!f[i]) return std::nullopt;
    }
    const qv::CivilDateTime c{*f[0], *f[1], *f[2], *f[3], *f[4], *f[5], 0};
    if (!qv::IsValidCivil(c)) return std::nullopt;
    return qv::ToMsec1904(c) - qv::kMsec1904To1970 + *f[6];
}

struct Peer {
    std::string address;
    std::string port;
};

std::optional<Peer> FindPeer(const qv::text::Regex& pattern, std::string_view line) {
    qv::text::RegexMatch m;
    if (!pattern.Search(line, m)) return std::nullopt;
    return Peer{m.GroupStr(1), m.GroupStr(2)};
}

class Reader {
public:
    Reader(LoadContext& ctx, arrayIterator& lines, const FileRef& file)
        : ctx_(ctx), src_(ctx, lines), source_(file), lineRows_(ctx, source_.name) {}

    void Run() {
        while (src_.More()) {
            const std::string_view line = src_.Take();
            if (auto at = qv::text::Find(line, kHostName)) {
                hostName_.assign(qv::text::Trim(line.substr(*at + kHostName.size())));
            } else if (line.find(kSipEntry) != std::string_view::npos) {
                ReadEntry(line);
            }
        }
        // The server's address, as the last message built names it, gets
        // the host name as its alias.
        if (!lastNodeId_.empty() && !hostName_.empty()) ctx_.SetDeviceAlias(lastNodeId_, hostName_);
        lineRows_.Finish();
        qv::gateway::WriteDoneRow(ctx_);
    }

private:
    // The next line, or an empty one (not counted) at the end of the file.
    std::string_view Next() { return src_.More() ? src_.Take() : std::string_view(); }

    void ReadEntry(std::string_view header) {
        static const qv::text::Regex out(R"(SIP Bytes OUT to (\d+\.\d+\.\d+\.\d+):(\d+))", qv::text::Regex::Caseless);
        static const qv::text::Regex in(R"(SIP Bytes IN from (\d+\.\d+\.\d+\.\d+):(\d+))", qv::text::Regex::Caseless);
        const int64_t headerLine = src_.Counter();
        const std::optional<int64_t> headerTime = HeaderTime(header);

        Next();  // not used
        const std::string_view direction = Next();
        Peer inbound, outbound;
        bool sent = false;
        if (direction.find(kBytesOut) != std::string_view::npos) {
            sent = true;
            if (auto p = FindPeer(out, direction)) outbound = std::move(*p);
        } else if (direction.find(kBytesIn) != std::string_view::npos) {
            sent = false;
            if (auto p = FindPeer(in, direction)) inbound = std::move(*p);
        } else {
            return;  // not a message entry; its lines are read as any others
        }
        if (headerTime) {
            time_ = *headerTime;
        } else {
            lineRows_.Add(headerLine, "entry header without a UTC time; the time of the entry before is used");
        }

        text_.clear();
        bool seenEmpty = false;
        bool afterEmpty = false;  // the line before was the entry's first empty line
        while (src_.More()) {
            const std::string_view line = src_.Take();
            if (line.empty()) {
                if (seenEmpty) break;
                seenEmpty = true;
                afterEmpty = true;
                continue;
            }
            const std::string_view trimmed = qv::text::Trim(line);
            if (!text_.empty()) text_ += afterEmpty ? "\n\n" : "\n";
            text_ += trimmed;
            afterEmpty = false;
        }

        const qv::gateway::BuildTimer building;
        auto msg = qv::MakeMessage<SIPMessage>(text_, inbound.address, inbound.port, outbound.address, outbound.port,
                                                time_, sent ? "TX" : "RX");
        ctx_.NoteSipIdentifiers(*msg);
        qv::StampSource(*msg, source_, headerLine);
        lastNodeId_ = msg->GetNodeId();
        if (msg->GetMessageName().empty()) return;
        ctx_.AddMessage(msg, &containsMessageType::containsSIPMessage);
        ctx_.AddGuidCall(msg);
    }

    LoadContext& ctx_;
    qv::LineSource src_;
    const qv::SourceFile source_;
    qv::cloud::LineRows lineRows_;
    std::string hostName_;
    std::string lastNodeId_;
    int64_t time_ = 0;   // the last header time read, milliseconds since 1970-01-01
    std::string text_;   // reused for every entry
};

}  // namespace

void qv::cloud::ParseBroadworkLog(LoadContext& ctx, arrayIterator& lines, const FileRef& file) { Reader(ctx, lines, file).Run(); }
