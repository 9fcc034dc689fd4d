// SIP proxy trace: each message follows a header line of one of two styles,
// a time stamp with the direction token "TX" or "RX" (after a tab, or with
// two blanks on each side), or a report such as "Request received at ...
// from the Remote IP ...". A block runs from its header to the next valid
// header of either style, which is put back and read again; blank lines are
// left out of the block but counted.
#include <cstring>
#include <optional>
#include <string>

#include "decoders/sip/SIPMessage.h"
#include "base/Clock.h"
#include "parsers/LineSource.h"
#include "parsers/gateway/ReaderSupport.h"
#include "parsers/sip_logs/SipLogReaders.h"
#include "parsers/sip_logs/SipLogSupport.h"
#include "text/Regex.h"
#include "text/Text.h"
#include "text/TraceFields.h"

using qv::LoadContext;
using qv::SourceFile;

using namespace qv::gateway;

using qv::FileRef;
using qv::arrayIterator;

namespace {

constexpr size_t npos = std::string_view::npos;

// What a header line is: its style and, for a TX/RX header, where its time
// stamp starts and where its direction word stands.
struct Header {
    enum Style { kTxRx, kReport } style = kTxRx;
    size_t dateStart = 0;
    size_t word = 0;
};

// Position of the direction word of the first start token in the order
// "\tTX", "\tRX", "  RX  ", "  TX  " (leftmost occurrence of that token), or
// npos. One memchr run over the tabs and one over the X's.
size_t FindDirectionToken(std::string_view line) {
    const char* base = line.data();
    const size_t n = line.size();
    size_t tabRx = npos;
    for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, '\t', size_t(base + n - p)))); ++p) {
        const size_t i = size_t(p - base);
        if (i + 2 >= n) break;  // no room for a token here or further on
        if (line[i + 2] == 'X') {
            if (line[i + 1] == 'T') return i + 1;
            if (line[i + 1] == 'R' && tabRx == npos) tabRx = i + 1;
        }
    }
    if (tabRx != npos) return tabRx;
    size_t blankTx = npos;
    for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, 'X', size_t(base + n - p)))); ++p) {
        const size_t i = size_t(p - base);  // the X of "  RX  " or "  TX  "
        if (i < 3 || i + 2 >= n) continue;
        if (line[i - 2] != ' ' || line[i - 3] != ' ' || line[i + 1] != ' ' || line[i + 2] != ' ') continue;
        if (line[i - 1] == 'R') return i - 1;
        if (line[i - 1] == 'T' && blankTx == npos) blankTx = i - 1;
    }
    return blankTx;
}

// True when the line holds "Request received at", "Response sent at",
// "Response received at" or "Request sent at".
bool HasReportToken(std::string_view line) {
    const char* base = line.data();
    const size_t n = line.size();
    for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, 'R', size_t(base + n - p)))); ++p) {
        std::string_view rest(p, size_t(base + n - p));
        size_t word;
        if (qv::text::StartsWith(rest, "Request ")) word = 8;
        else if (qv::text::StartsWith(rest, "Response ")) word = 9;
        else continue;
        rest.remove_prefix(word);
        if (qv::text::StartsWith(rest, "received at") || qv::text::StartsWith(rest, "sent at")) return true;
    }
    return false;
}

// Start of the first "yyyy-mm-dd hh:mm:ss.mmm" stamp (any character before
// the milliseconds) that ends at or before `end`, or npos.
size_t FindStamp(std::string_view line, size_t end) {
    static const qv::text::Regex kStamp(R"(\d\d\d\d-\d\d-\d\d \d\d:\d\d:\d\d.\d\d\d)");
    qv::text::RegexMatch m;
    if (end < 23 || !kStamp.Search(line.substr(0, end), m)) return npos;
    return m.Start(0);
}

// The header a line is, or none; `limitHit` tells when a report header was
// refused at the match limit.
std::optional<Header> HeaderOf(std::string_view line, bool& limitHit) {
    limitHit = false;
    if (size_t word = FindDirectionToken(line); word != npos) {
        // The stamp must stand before the token the test found.
        const size_t date = FindStamp(line, word);
        if (date == npos) return std::nullopt;
        return Header{Header::kTxRx, date, word};
    }
    if (!HasReportToken(line)) return std::nullopt;
    qv::text::RegexMatch m;
    if (qv::trace::ProxyReportHeader().Search(line, m)) return Header{Header::kReport, 0, 0};
    limitHit = m.LimitHit();
    return std::nullopt;
}

class HeaderTest {
public:
    HeaderTest(LoadContext& ctx, const SourceFile& source) : ctx_(ctx), source_(source) {}

    // The header a line is, or none. `lineNumber` names the line in the row
    // written when a report header is refused at the match limit.
    std::optional<Header> operator()(std::string_view line, int64_t lineNumber) const {
        bool limitHit = false;
        std::optional<Header> h = HeaderOf(line, limitHit);
        if (limitHit)
            ctx_.Log(qv::DateTimeText() + " Line " + std::to_string(lineNumber) + " of " + qv::text::EscapeControls(source_.name) +
                     " not read as a SIP header: the match limit was reached");
        return h;
    }

private:
    LoadContext& ctx_;
    const SourceFile& source_;
};

// The block's first text: a TX/RX header that holds the SIP start line is
// handed over as two lines, from its time stamp to the direction token, then
// the rest after the token and its blanks. A token written with blanks keeps
// its two blanks after the word: the decoder knows the layout by the whole
// token.
void StartBlock(std::string_view line, const Header& h, std::string& block) {
    static constexpr qv::siplogs::Marker kSipVersion{"SIP/2.0", true};
    if (h.style != Header::kTxRx || !kSipVersion.In(line)) {
        block.assign(line);
        return;
    }
    const bool tabToken = h.word > 0 && line[h.word - 1] == '\t';
    const size_t wordEnd = h.word + (tabToken ? 2 : 4);
    block.assign(line.substr(h.dateStart, wordEnd - h.dateStart));
    block += '\n';
    size_t rest = wordEnd;
    while (rest < line.size() && line[rest] == ' ') ++rest;
    block.append(line.substr(rest));
}

}  // namespace

bool qv::siplogs::CuspRangeMayBegin(std::string_view line, qv::CutState&) {
    bool limitHit = false;
    return HeaderOf(line, limitHit).has_value();
}

void qv::siplogs::ParseCuspTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef& file) {
    const SourceFile source(file);
    qv::LineSource src(ctx, lines);
    const HeaderTest isHeader(ctx, source);
    std::string block;
    // The header that ended the last block, put back: the next Take hands it out.
    std::optional<Header> putBack;

    while (src.More()) {
        const std::string_view line = src.Take();
        std::optional<Header> header = putBack ? putBack : isHeader(line, src.Counter());
        putBack.reset();
        if (!header) continue;
        const int64_t firstLine = src.Counter();
        StartBlock(line, *header, block);

        std::string_view next;
        while (src.Peek(next)) {
            if ((putBack = isHeader(next, src.Counter() + 1))) {
                src.PutBack(next);
                break;
            }
            src.Count();
            if (qv::text::Trim(next).empty()) continue;
            block += '\n';
            block += next;
        }

        auto msg = BuildSip(ctx, block);
        AddSip(ctx, msg, source, firstLine, GuidCall::kKeep);
    }
    WriteDoneRow(ctx);
}
