// The record constructor: readers that took addresses, time and direction from
// their log's own structure hand over only the SIP text.
#include "decoders/sip/SIPMessage.h"
#include "decoders/sip/SipHeaderReader.h"
#include "decoders/sip/SipHeaderText.h"
#include "text/LineEnds.h"
#include "text/Text.h"

namespace qv::sip {

using namespace qv::text;

SIPMessage::SIPMessage(std::string_view text, std::string_view sourceAddress, std::string_view sourcePort,
                       std::string_view destinationAddress, std::string_view destinationPort, int64_t timeMsec1970,
                       std::string_view directionCode) {
    ParseRecord(text, sourceAddress, destinationAddress, timeMsec1970, directionCode);
}

void SIPMessage::ParseRecord(std::string_view text, std::string_view sourceAddress,
                             std::string_view destinationAddress, int64_t timeMsec1970,
                             std::string_view directionCode) {
    msgType = kMsgTypeSip;
    // Normalised into a scratch string reused from message to message; the
    // message keeps an exact-size copy (see SipBlock.cpp).
    static thread_local std::string scratch;
    scratch.clear();
    FoldCrPairsAndNormaliseInto(text, scratch, 0);
    const std::string_view norm = scratch;
    deviceTag.clear();
    usingGlobalGmtOffset = false;
    SetIosEventTimestamp(static_cast<uint64_t>(timeMsec1970));

    // Reused from message to message, as the text is.
    static thread_local std::vector<std::string_view> lines;
    static thread_local std::vector<size_t> indent;
    lines.clear();
    indent.clear();
    if (!norm.empty()) {
        for (std::string_view l : Split(norm, '\n')) {
            size_t n = 0;
            while (n < l.size() && (l[n] == ' ' || l[n] == '\t')) ++n;
            indent.push_back(n);
            lines.push_back(Trim(l));
        }
    }

    if (directionCode == "RX") {
        direction_ = kDirIn;
        ipAddress = sourceAddress;
        nodeId = destinationAddress;
    } else if (directionCode == "TX") {
        direction_ = kDirOut;
        ipAddress = destinationAddress;
        nodeId = sourceAddress;
    }

    // The start line is the first line of the text (blank lines in front of it
    // do not count); it must be a real request or status line.
    std::optional<size_t> startIndex;
    size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    if (first < lines.size()) {
        if (auto sl = qv::sip::FindStartLine(lines[first])) {
            startIndex = first;
            messageName = sl->name;
            isRequest = sl->isRequest;
        }
    }

    // Every line of the text, trimmed, when the digest is first asked for.
    digestFromText_ = true;
    SetDigestRange(0, norm.size());
    SetDigestStart(0, 0);
    digestTrims_ = true;

    // A node the record did not name comes from the headers: their values are read now.
    const bool valuesNow = nodeId.empty() && (direction_ == kDirIn || direction_ == kDirOut);
    std::string toHost;
    SipHeaderReader::Read(*this, lines, indent, startIndex ? *startIndex + 1 : 0, true, norm,
                          valuesNow ? &toHost : nullptr, true);
    if (valuesNow) {
        const std::string_view via = Values().viaHeaderIp;
        if (direction_ == kDirIn) nodeId = isRequest ? toHost : via;
        else nodeId = isRequest ? via : toHost;
    }

    msgText = norm;
}

}  // namespace qv::sip
