/*
 * Words the reason a capture gave no SIP message, either from its link type or from counts of the
 * packets that held SIP text but were skipped. The texts begin in lower case and end with a full
 * stop, as the reader passes them on unchanged next to the file's name.
 */
#include "parsers/pcap/CaptureNotes.h"

#include <vector>

namespace qv {

namespace {

std::string Packets(int64_t n) { return std::to_string(n) + (n == 1 ? " packet" : " packets"); }

}  // namespace

std::string_view LinkTypeFrames(uint32_t linkType) {
    switch (linkType) {
        case 0: return "BSD loopback frames";
        case 9: return "PPP frames";
        case 101: return "raw IP packets";
        case 105: return "IEEE 802.11 (Wi-Fi) frames";
        case 108: return "OpenBSD loopback frames";
        case 113: return "Linux cooked-capture frames";
        case 127: return "IEEE 802.11 (Wi-Fi) frames with radiotap headers";
        case 228: return "raw IPv4 packets";
        case 229: return "raw IPv6 packets";
        case 276: return "Linux cooked-capture (version 2) frames";
        default: return {};
    }
}

std::string NotEthernetText(uint32_t linkType) {
    const std::string number = "link type " + std::to_string(linkType);
    const std::string_view frames = LinkTypeFrames(linkType);
    // A type without a known name is given by number alone: 113 gives "Linux cooked-capture frames
    // (link type 113)", 147 just "link type 147".
    return "it is a capture of " + (frames.empty() ? number : std::string(frames) + " (" + number + ")") +
           ", which is not read: only captures of Ethernet frames (link type 1) are.";
}

std::string NoSipText(int64_t records, const SipPacketsSkipped& skipped) {
    std::vector<std::string> found;
    auto add = [&](int64_t n, const char* where) {
        // Zero counts leave no entry, so an empty list below means that no skipped packet held SIP
        // text.
        if (n > 0) found.push_back(std::string(where) + " (" + Packets(n) + ")");
    };
    add(skipped.ipv6, "over IPv6");
    add(skipped.otherProtocol, "in protocols other than UDP or TCP over IPv4");
    add(skipped.fragments, "in IP fragments after the first");
    add(skipped.cutShort, "in packets whose headers are cut short");
    const std::string only = "from captures only SIP (over IPv4, in UDP or TCP) is read";
    if (found.empty()) {
        // Most likely signalling other than SIP, which is read from trace files only.
        return "it holds " + Packets(records) + " but no SIP message: " + only +
               "; SCCP, MGCP, H.225/H.245 and Q.931 are read from trace files only.";
    }
    std::string where;
    // Joins the entries as a sentence does: two give "a and b", three give "a, b and c", the last
    // one taking " and " because i + 1 equals the size.
    for (size_t i = 0; i < found.size(); ++i)
        where += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + found[i];
    return "it holds " + Packets(records) + " but no SIP message that is read: SIP text was found " + where +
           ", which is not read; " + only + ".";
}

}  // namespace qv
