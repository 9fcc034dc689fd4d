// Reading a SIP message's header section into the message: the fields the
// load steps use now, and where the lines of the others lie for later.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sip {

class SIPMessage;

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

}  // namespace qv::sip
