// The direction word, peer address and port of a call-manager SIP dump's
// first line, read without the patterns where the answer is certain.
#pragma once

#include <string_view>

namespace qv::sip {

// The line's reading, found the way the patterns beside the reader find it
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

}  // namespace qv::sip
