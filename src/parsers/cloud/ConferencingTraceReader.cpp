// Conferencing-server trace. Every log entry begins with a bracketed time
// stamp ("[YYYYMMDD-hhmmss.mmm ...]") and a level; a SIP message is one INFO
// entry whose first line carries a direction marker and whose following
// lines are the message. The entry runs to the next INFO-stamped line, which
// is put back and read again as the possible start of the next entry; lines
// of other levels (DEBUG, say) stay inside the entry.
#include <memory>
#include <string>

#include "parsers/gateway/ReaderSupport.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "parsers/LineSource.h"
#include "parsers/cloud/CloudReaders.h"
#include "parsers/cloud/CloudSupport.h"
#include "parsers/gateway/ReaderSupport.h"
#include "text/Regex.h"
#include "text/Text.h"

using qv::LoadContext;
using qv::FileRef;
using qv::arrayIterator;
using qv::sip::SIPMessage;
using qv::containsMessageType;

namespace {

constexpr std::string_view kMarkers[] = {"Send message ==>", "Receive message <==", "| Transmitting to ==> V",
                                         "| incoming from <== V"};
constexpr qv::cloud::Marker kInfo{"] INFO ", true};

bool OpensEntry(std::string_view line) {
    for (std::string_view m : kMarkers)
        if (line.find(m) != std::string_view::npos) return true;
    return false;
}

// The first line of the next INFO entry.
bool EndsEntry(std::string_view line) {
    if (!kInfo.In(line)) return false;
    static const qv::text::Regex info(R"(\[\d\d\d\d\d\d\d\d-\d\d\d\d\d\d\.\d\d\d.*\] INFO )", qv::text::Regex::Caseless);
    return info.Matches(line);
}

}  // namespace

bool qv::cloud::TahoeRangeMayBegin(std::string_view line, qv::CutState&) { return EndsEntry(line); }

void qv::cloud::ParseWebExTahoeTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    const qv::SourceFile source(file);
    qv::LineSource src(ctx, lines);
    std::string entry;  // reused for every entry

    while (src.More()) {
        const std::string_view line = src.Take();
        if (!OpensEntry(line)) continue;
        const int64_t firstLine = src.Counter();
        entry.assign(line);
        std::string_view next;
        while (src.Peek(next)) {
            if (EndsEntry(next)) {
                src.PutBack(next);
                break;
            }
            src.Count();
            if (qv::text::Trim(next).empty()) continue;
            entry += '\n';
            entry += next;
        }

        const qv::gateway::BuildTimer building;
        auto msg = qv::MakeMessage<SIPMessage>(entry, "", false, 0, nullptr, true, nullptr, "");
        ctx.NoteSipIdentifiers(*msg);
        qv::StampSource(*msg, source, firstLine);
        if (msg->GetMessageName().empty()) continue;
        ctx.AddMessage(msg, &containsMessageType::containsSIPMessage);
        ctx.AddGuidCall(msg);
    }
    qv::gateway::WriteDoneRow(ctx);
}
