// Building blocks of the SIP constructors: start-line recognition, the header
// section with folded lines joined, header parameters, Session-ID values and
// the digest of a message. Internal to the SIP decoder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SIPMessage;

namespace qv::sip {

// RFC 3261 token characters (method names, header names, parameter names).
bool IsTokenChar(char c);

// A request line ("METHOD SP URI SP SIP/2.0") or status line ("SIP/2.0 SP
// three digits ...") found in a line, wherever it stands there.
struct StartLine {
    size_t offset = 0;       // where the request/status text begins in the line
    bool isRequest = false;
    std::string_view name;   // method, or status code and reason phrase
};
std::optional<StartLine> FindStartLine(std::string_view line);

// One header field of the header section, with folded continuation lines
// joined by one blank.
struct HeaderField {
    std::string_view name;   // as written, without surrounding blanks
    std::string_view value;  // trimmed
    std::string_view line;   // the whole (joined) line, name included
    size_t lastLine = 0;     // index of the field's last physical line
};

// Value of header parameter `name` (letter case ignored) of a header value
// with or without angle brackets: parameters after the URI, outside quotes and angle
// brackets, with optional blanks around "=". The value ends at ";", ">", ",",
// a blank or the end. Empty when the parameter is missing.
std::string_view HeaderParam(std::string_view value, std::string_view name);

// The position just past the first entry of a comma-separated header value:
// commas inside quoted strings and angle brackets do not count.
size_t FirstEntryEnd(std::string_view text);

// Parsed Session-ID value: local UUID and the UUID of its "remote" parameter,
// both 32 hexadecimal digits; nullopt unless both are there.
struct SessionIds {
    std::string_view local;
    std::string_view remote;
};
std::optional<SessionIds> ParseSessionId(std::string_view value);

// Text between "<callid>" and the last "</callid>" of a line; nullopt when
// the line holds no such element.
std::optional<std::string_view> RemoteCcCallIdIn(std::string_view line);

// Appends `text` to `out` with every pair of carriage returns folded into
// one and line ends made LF, after reserving room for it and `extra` more
// bytes (so views into `out` survive appends of up to `extra` bytes).
void NormaliseInto(std::string_view text, std::string& out, size_t extra);

// NormaliseInto of `lines` (lines joined by LF, as a trace holds them) with
// each line ended by a CR, without building that text first: every run of
// line ends, the one after the last line included, becomes half as many LFs,
// rounded up.
void NormaliseLinesInto(std::string_view lines, std::string& out, size_t extra);

// The direction word, peer address and port of a call-manager SIP dump's
// first line, found the way the patterns beside the reader find them
// (leftmost start, each gap as long as it can be). The patterns cost more
// than the whole rest of the header for the usual short line, so this answers
// instead of them where its answer is certain to be theirs; kUndecided (a
// very long line, several "message " words) leaves the line to the patterns.
struct CallManagerPeer {
    enum Outcome { kNoMatch, kMatch, kUndecided } outcome = kNoMatch;
    bool incoming = false;
    std::string_view address;
    std::string_view port;
};
// `udp`: "... message ... to|from ADDRESS:[PORT]"; otherwise
// "... message to|from ADDRESS on port PORT".
CallManagerPeer FindCallManagerPeer(std::string_view line, bool udp);
// IContains(line, "UDP"): which of the two forms FindCallManagerPeer reads.
bool HasUdpWord(std::string_view line);

// SIPMessage::ExtractHeaderIpAddress(line), with the user part
// SIPMessage::ExtractUriUserPart(line) would give into `user` (a view into
// `line`): a line of one entry is searched for its URI once.
std::string UriUserAndHeaderHost(std::string_view line, std::string_view& user);

// 16 raw MD5 bytes.
std::string Md5Raw(std::string_view data);

// Analysis call id of a Raviv-Guid: its four "-"-separated decimal parts as
// upper-case hex, each padded to 8 digits; empty unless there are four parts.
std::string AnalysisCallIdFromGuid(std::string_view guid);

}  // namespace qv::sip

struct SipHeaderReader {
    // Reads the header fields of lines [begin, ...) up to the first empty one
    // into the message's header members, and notes which correlations the
    // message brings (GUID, Session-IDs; with `linkRemoteCc`, the Call-ID
    // quoted in a remote-control request body). A line counts as a
    // continuation when it is indented deeper than the first header line
    // (some logs indent every line alike); folded lines are joined by one
    // blank. `body` is where the message's text will keep the body the lines
    // were cut from: values whose lines lie there are read when first asked
    // for. With `toHost`, every value is read now and the host of the first
    // To header goes there (empty when there is none). `trimmed`: the lines
    // are trimmed already (their indent is in `indent`).
    static void Read(SIPMessage& msg, const std::vector<std::string_view>& lines, const std::vector<size_t>& indent,
                     size_t begin, bool linkRemoteCc, std::string_view body, std::string* toHost, bool trimmed);
};
