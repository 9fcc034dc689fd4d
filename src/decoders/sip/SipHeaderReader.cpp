#include "decoders/sip/SipHeaderReader.h"

#include <cstdint>
#include <cstring>
#include <list>

#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/SipHeaderText.h"
#include "text/Text.h"

namespace qv::sip {

namespace {

// IEquals(name, lower) for a name written in lower case, in line: asked of
// nearly every header line of every message.
// Names are tokens: setting the 0x20 bit of each byte folds the letters and
// leaves every other token byte unlike any letter or dash, so eight bytes are
// compared at a time.
template <size_t N>
inline bool NameIs(std::string_view name, const char (&lower)[N]) {
    constexpr size_t kLen = N - 1;
    static_assert(kLen >= 1 && kLen <= 16);
    if (name.size() != kLen) return false;
    auto word = [](const char* p, size_t n) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        return w;
    };
    constexpr size_t kHead = kLen < 8 ? kLen : 8;
    const uint64_t fold = 0x2020202020202020ull >> (8 * (8 - kHead));
    if ((word(name.data(), kHead) | fold) != word(lower, kHead)) return false;
    if constexpr (kLen > 8) {
        // The last eight bytes (overlapping the first eight).
        if ((word(name.data() + kLen - 8, 8) | 0x2020202020202020ull) != word(lower + kLen - 8, 8)) return false;
    }
    return true;
}

}  // namespace

void SipHeaderReader::Read(SIPMessage& msg, const std::vector<std::string_view>& lines,
                           const std::vector<size_t>& indent, size_t begin, bool linkRemoteCc,
                           std::string_view body, std::string* toHost, bool trimmed) {
    using namespace qv::text;
    using qv::sip::HeaderField;
    // The first field of each name. Its views point into the lines or, for a
    // folded field, into `joined` (stable addresses; nothing is allocated
    // while no line is folded).
    HeaderField from, to, via, callId, contentType, guid, cseq, session;
    std::list<std::string> joined;
    // Each name is told by its length and first letter, then compared once:
    // most header lines are none of these.
    auto slotFor = [&](std::string_view n) -> HeaderField* {
        const char first = char(n[0] | 0x20);  // names are tokens: this folds letters only
        switch (n.size()) {
            case 1:
                switch (first) {
                    case 'f': return &from;
                    case 't': return &to;  // unless the whole field holds "t: //" (see below)
                    case 'v': return &via;
                    case 'i': return &callId;
                    case 'c': return &contentType;
                    default: return nullptr;
                }
            case 2: return NameIs(n, "to") ? &to : nullptr;
            case 3: return NameIs(n, "via") ? &via : nullptr;
            case 4:
                if (first == 'f') return NameIs(n, "from") ? &from : nullptr;
                if (first == 'c') return NameIs(n, "cseq") ? &cseq : nullptr;
                return nullptr;
            case 7: return NameIs(n, "call-id") ? &callId : nullptr;
            case 10:
                if (first == 'r') return NameIs(n, "raviv-guid") ? &guid : nullptr;
                if (first == 's') return NameIs(n, "session-id") ? &session : nullptr;
                return nullptr;
            case 12: return NameIs(n, "content-type") ? &contentType : nullptr;
            default: return nullptr;
        }
    };

    // A field is written into its slot as soon as its first line is read (a
    // field's line is never empty, so an empty one marks a slot not taken
    // yet); its folded lines then join it there. Fields no slot takes are
    // passed over, folded lines and all.
    HeaderField* cur = nullptr;  // the slot of the field being read
    bool curFolded = false;      // its line is a joined one
    auto finish = [&] {
        if (!cur) return;
        if (curFolded) {
            // Views into a joined line are taken after its last growth.
            std::string_view name, value;
            if (qv::sip::SplitTrimmedHeaderLine(cur->line, name, value)) {
                cur->name = name;
                cur->value = value;
            }
        }
        // A compact "t" whose field reads "t: //" is not a To header.
        if (cur == &to && cur->name.size() == 1 && IContains(cur->line, "t: //")) *cur = HeaderField{};
        cur = nullptr;
    };
    const size_t count = lines.size();
    const size_t baseline = begin < indent.size() ? indent[begin] : 0;
    for (size_t i = begin; i < count; ++i) {
        const std::string_view t = trimmed ? lines[i] : qv::sip::TrimLine(lines[i]);
        if (t.empty()) break;  // end of the header section
        const size_t ind = i < indent.size() ? indent[i] : 0;
        if (i > begin && ind > baseline) {
            if (!cur) continue;
            if (!curFolded) {
                joined.emplace_back(cur->line);
                curFolded = true;
            }
            std::string& j = joined.back();
            j += ' ';
            j += t;
            cur->line = j;
            cur->lastLine = i;
            continue;
        }
        finish();
        curFolded = false;
        std::string_view name, value;
        if (!qv::sip::SplitTrimmedHeaderLine(t, name, value)) continue;
        HeaderField* slot = slotFor(name);
        if (slot && slot->line.empty()) {
            *slot = HeaderField{name, value, t, i};
            cur = slot;
        }
    }
    finish();

    if (!from.line.empty()) msg.deviceTag = qv::sip::HeaderParam(from.value, "tag");
    if (!callId.line.empty()) msg.CallID = callId.value;
    if (!contentType.line.empty() && IEquals(Trim(Before(contentType.value, ";")), qv::sip::kRemoteCcType)) {
        for (size_t i = contentType.lastLine + 1; i < lines.size(); ++i) {
            auto id = qv::sip::RemoteCcCallIdIn(lines[i]);
            if (!id) continue;
            msg.Rare().RemoteCcCallId = *id;
            msg.linksRemoteCc = linkRemoteCc;
            break;
        }
    }
    if (!guid.line.empty()) {
        msg.hasRavivGuid = true;
        msg.RavivGuid = guid.value;
    }
    if (!session.line.empty()) {
        if (auto ids = qv::sip::ParseSessionId(session.value)) {
            auto& rare = msg.Rare();
            rare.SessionIdLocal = ids->local;
            rare.SessionIdRemote = ids->remote;
            msg.hasSessionIds = true;
        }
    }

    SIPMessage::HeaderLineViews late;
    late.v[SIPMessage::kFromLine] = from.line;
    late.v[SIPMessage::kToLine] = to.line;
    late.v[SIPMessage::kViaLine] = via.line;
    late.v[SIPMessage::kCSeqLine] = cseq.line;
    late.v[SIPMessage::kContentTypeLine] = contentType.line;
    if (!toHost && msg.NoteHeaderSpots(late, body)) return;
    msg.late_.ResetValues(SIPMessage::ReadValues(late, toHost));
}

}  // namespace qv::sip
