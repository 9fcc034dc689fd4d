// Pieces the SIP log readers share: marker tests prepared once, the peer
// address of phone and soft-client logs, and the node id a file carries from
// message to message.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "decoders/sip/SIPMessage.h"
#include "parsers/LineSource.h"
#include "parsers/gateway/ReaderSupport.h"
#include "text/Regex.h"
#include "text/Text.h"

namespace qv::siplogs {

// A marker searched anywhere in a line, byte-exact or ASCII caseless. The
// search jumps (memchr) between occurrences of one byte of the marker (the
// first, or for a caseless marker its first byte that is no letter), so a
// line without that byte costs one memchr.
class Marker {
public:
    constexpr Marker(std::string_view text, bool caseless) : text_(text), caseless_(caseless) {
        anchor_ = 0;
        if (caseless_)
            while (anchor_ + 1 < text_.size() && IsLetter(text_[anchor_])) ++anchor_;
    }
    std::string_view Text() const { return text_; }

    // Position of the first occurrence, or npos.
    size_t Find(std::string_view line, size_t from = 0) const {
        const size_t n = text_.size();
        if (n == 0 || line.size() < n || from > line.size() - n) return std::string_view::npos;
        const char a = text_[anchor_];
        const bool byteLoop = caseless_ && IsLetter(a);
        const char* base = line.data();
        const size_t last = line.size() - n;  // last start position
        size_t i = from + anchor_;
        while (i <= last + anchor_) {
            if (!byteLoop) {
                const void* hit = std::memchr(base + i, a, last + anchor_ + 1 - i);
                if (!hit) return std::string_view::npos;
                i = size_t(static_cast<const char*>(hit) - base);
            } else if (text::AsciiLower(base[i]) != text::AsciiLower(a)) {
                ++i;
                continue;
            }
            const size_t start = i - anchor_;
            if (Equal(line.substr(start, n))) return start;
            ++i;
        }
        return std::string_view::npos;
    }
    bool In(std::string_view line) const { return Find(line) != std::string_view::npos; }

private:
    static constexpr bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool Equal(std::string_view s) const {
        if (!caseless_) return std::memcmp(s.data(), text_.data(), text_.size()) == 0;
        for (size_t k = 0; k < text_.size(); ++k)
            if (text::AsciiLower(s[k]) != text::AsciiLower(text_[k])) return false;
        return true;
    }

    std::string_view text_;
    bool caseless_;
    size_t anchor_;
};

// The phones' and soft clients' message end line and the dotted address in
// square brackets of their address lines.
inline constexpr Marker kEndOfSipMessage{"::End-Of-Sip-Message::", false};

// The first "[a.b.c.d]" of an address line into `peer`; `peer` keeps its
// value when the line holds none.
inline void ReadPeerAddress(std::string_view line, std::string& peer) {
    if (line.find('[') == std::string_view::npos) return;
    static const text::Regex kBracketed(R"(\[(\d*\.\d*\.\d*\.\d*)\])");
    text::RegexMatch m;
    if (kBracketed.Search(line, m)) peer.assign(m.Group(1));
}

// A message with a node id hands it on to the file's later messages without
// one; a message without one takes the last handed on (none yet: stays empty).
inline void CarryNodeId(sip::SIPMessage& message, std::string& lastNodeId) {
    if (!message.GetNodeId().empty())
        lastNodeId = message.GetNodeId();
    else
        message.SetNodeId(lastNodeId);
}

// The shape the phone and soft-client logs share: a header line starts a
// message, its SIP lines run to the end marker (blank lines dropped), and a
// later address line names the other side. A header met inside a block or
// while looking for the address ends that loop and is read again. `fill`
// gives each line as the reader looks at it; a line put back goes back as
// read, so it is never filled twice. `beforeDone` runs at the file's end,
// before its "Done Parsing" row.
template <typename HeaderTest, typename Fill, typename BeforeDone>
void ReadBlocksWithPeer(LoadContext& ctx, arrayIterator& lines, const FileRef& file, HeaderTest isHeader,
                        const Marker& addressLine, Fill fill, BeforeDone beforeDone) {
    using namespace qv::gateway;
    const SourceFile source(file);
    LineSource src(ctx, lines);
    std::string block, peer, lastNodeId;

    while (src.More()) {
        const std::string_view line = fill(src.Take());
        if (!isHeader(line)) continue;
        const int64_t firstLine = src.Counter();
        block.assign(line);

        std::string_view raw;
        while (src.Peek(raw)) {
            const std::string_view next = fill(raw);
            if (isHeader(next)) {
                src.PutBack(raw);
                break;
            }
            src.Count();
            if (kEndOfSipMessage.In(next)) break;
            if (text::Trim(next).empty()) continue;
            block += '\n';
            block += next;
        }
        while (src.Peek(raw)) {
            const std::string_view next = fill(raw);
            if (isHeader(next)) {
                src.PutBack(raw);
                break;
            }
            src.Count();
            if (addressLine.In(next)) {
                ReadPeerAddress(next, peer);
                break;
            }
        }

        auto msg = BuildSip(ctx, block, peer);
        CarryNodeId(*msg, lastNodeId);
        AddSip(ctx, msg, source, firstLine, GuidCall::kKeep);
    }
    beforeDone();
    WriteDoneRow(ctx);
}

template <typename HeaderTest, typename Fill>
void ReadBlocksWithPeer(LoadContext& ctx, arrayIterator& lines, const FileRef& file, HeaderTest isHeader,
                        const Marker& addressLine, Fill fill) {
    ReadBlocksWithPeer(ctx, lines, file, isHeader, addressLine, fill, [] {});
}

}  // namespace qv::siplogs
