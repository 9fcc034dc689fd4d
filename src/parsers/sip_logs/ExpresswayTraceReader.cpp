// Expressway diagnostic log: one-line entries of the modules "network.sip"
// and "network.h323", some followed by a dump of the message. A SIP entry's
// dump runs from its "SIPMSG:" line to its second bar line; an H.323 entry's
// from its "PDU:" line to the first empty line. An entry whose end line is
// missing also ends at the next entry header, which is then read again.
// Every message takes its header's line number.
#include <memory>
#include <string>

#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "model/ValueSets.h"
#include "parsers/LineSource.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/sip_logs/SipLogReaders.h"
#include "parsers/sip_logs/SipLogSupport.h"
#include "text/Text.h"

using qv::LoadContext;
using qv::SourceFile;
using qv::StampSource;

using namespace qv::gateway;
using qv::siplogs::Marker;
using qv::FileRef;
using qv::arrayIterator;
using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::containsMessageType;

namespace {

constexpr Marker kModule{"Module=\"network.", false};
constexpr Marker kSipEntry{"Module=\"network.sip\" Level=\"DEBUG\": ", false};
constexpr Marker kH323Entry{"Module=\"network.h323\" Level=\"DEBUG\":", false};

enum class Entry { kNone, kSip, kH323 };

Entry EntryOf(std::string_view line) {
    if (!kModule.In(line)) return Entry::kNone;
    if (kSipEntry.In(line)) return Entry::kSip;
    if (kH323Entry.In(line)) return Entry::kH323;
    return Entry::kNone;
}

// A bar line holds "|" and no "crypto" (an SDP key line may hold a "|").
bool IsBarLine(std::string_view line) {
    return line.find('|') != std::string_view::npos && !qv::text::Contains(line, "crypto");
}

// Gathers a SIP entry after its header into `block`; true when its first
// line was the "SIPMSG:" line (only then is there a message).
bool GatherSipEntry(qv::LineSource& src, std::string& block) {
    int bars = 0;
    bool first = true;
    std::string_view next;
    while (src.Peek(next)) {
        if (EntryOf(next) != Entry::kNone || (first && !qv::text::Contains(next, "SIPMSG:"))) {
            src.PutBack(next);
            return !first;
        }
        first = false;
        src.Count();
        if (IsBarLine(next)) {
            if (++bars == 2) return true;
            next.remove_prefix(next.find('|') + 1);
        }
        block += '\n';
        block += qv::text::Trim(next);
    }
    return !first;
}

// Gathers an H.323 entry after its header; true when its first line was the
// PDU line, whose mention of H.245 (any case) is set in `h245`.
bool GatherH323Entry(qv::LineSource& src, std::string& block, bool& h245) {
    bool first = true;
    std::string_view next;
    while (src.Peek(next)) {
        if (EntryOf(next) != Entry::kNone || (first && !qv::text::Contains(next, "PDU:"))) {
            src.PutBack(next);
            return !first;
        }
        if (first) h245 = qv::text::IContains(next, "H.245");
        first = false;
        src.Count();
        if (next.empty()) return true;
        block += '\n';
        block += next;
    }
    return !first;
}

}  // namespace

bool qv::siplogs::VcsRangeMayBegin(std::string_view line, qv::CutState&) { return EntryOf(line) != Entry::kNone; }

void qv::siplogs::ParseVcsTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    const SourceFile source(file);
    qv::LineSource src(ctx, lines);
    std::string block;

    while (src.More()) {
        const std::string_view line = src.Take();
        const Entry entry = EntryOf(line);
        if (entry == Entry::kNone) continue;
        const int64_t headerLine = src.Counter();
        block.assign(qv::text::Trim(line));

        if (entry == Entry::kSip) {
            if (!GatherSipEntry(src, block)) continue;
            auto msg = BuildSip(ctx, block);
            AddSip(ctx, msg, source, headerLine, GuidCall::kKeep);
            continue;
        }
        bool h245 = false;
        if (!GatherH323Entry(src, block, h245)) continue;
        const BuildTimer building;
        if (h245) {
            auto msg = H245Message::FromExpresswayEntry(block);
            StampSource(*msg, source, headerLine);
            ctx.AddMessage(msg, &containsMessageType::containsH245Message);
        } else {
            auto msg = qv::MakeMessage<H225Message>(block);
            StampSource(*msg, source, headerLine);
            ctx.AddMessage(msg, &containsMessageType::containsQ931Message);
        }
    }
    WriteDoneRow(ctx);
}
