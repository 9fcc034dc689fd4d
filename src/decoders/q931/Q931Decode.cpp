// The decoded text of a Q.931 message: header, summary, one line per
// element, the UUIE text and a hex dump of the frame.
#include "decoders/q931/HexOctets.h"
#include "decoders/q931/Q931Message.h"

namespace qv::q931 {

namespace {
constexpr const char* kEol = "\n";
}  // namespace

std::string Q931Message::Decode(bool showSourceFile) {
    std::string text;
    if (!decodeCache.empty()) {
        text = decodeCache;
    } else {
        const std::string typeText = GetMessageTypeText();
        if (GetDirectionText() == "In")
            text = "Inbound " + GetProtocol() + " " + typeText + " message from " + GetIPAddress() + " at timestamp " +
                   std::string(GetTimestamp());
        else
            text = "Outbound " + GetProtocol() + " " + typeText + " message to " + GetIPAddress() + " at timestamp " +
                   std::string(GetTimestamp());
        text += kEol;
        text += kEol;
        text += typeText + ", pd = " + std::to_string(GetPD()) + ", callref = " + GetCallRefText() +
                ", Message Size = " + std::to_string(GetMessageSize()) + " bytes";
        text += kEol;
        text += kEol;

        bool complete = true;
        if (const auto elements = GetIEList()) {
            elements->ResetSearchPosition();
            bool any = false;
            while (IEPtr ie = elements->GetNext()) {
                text += ie->decode(complete);
                text += kEol;
                any = true;
            }
            if (any) text += kEol;
        }
        // Past the octets read the frame is only counted.
        const int64_t unread = GetMessageSize() - GetReadSize();
        const std::string unreadNote = unread > 0 ? "Not decoded: the last " + std::to_string(unread) +
                                                        " octets of the frame, after octet " +
                                                        std::to_string(GetReadSize()) + "."
                                                  : std::string();
        if (unread > 0) {
            text += unreadNote;
            text += kEol;
            text += kEol;
        }

        if (!uuieData.empty()) {
            text += "UUIE ASN.1 Decode:";
            text += kEol;
            text += kEol;
            text += uuieData.view();
            text += kEol;
            text += kEol;
        }
        if (unread > 0) {
            text += formatEntireMessage(GetHexString().substr(0, size_t(2 * GetReadSize())));
            text += kEol;
            text += unreadNote;
        } else {
            text += formatEntireMessage(GetFrameString());
        }
        text += kEol;
        // Keep only a full decode: an element facdec did not answer for is
        // asked again the next time the message is shown. A search's
        // workers decode beside the window's thread, which may decode the
        // same message for its pane: the first full decode is the one kept.
        if (complete) decodeCache.FillOnce(text);
    }
    if (showSourceFile) return text + kEol + "Source Filename: " + GetFileName();
    return text;
}

std::string Q931Message::formatEntireMessage(std::string_view frameHex) {
    std::vector<int64_t> octets;
    qv::CreateHexArray(frameHex, octets);
    const size_t n = frameHex.size() / 2;

    int64_t hi = 0;
    int64_t lo = 16;
    std::string dump = qv::HexDigits(hi) + qv::HexDigits(lo) + ":  ";
    dump.reserve(dump.size() + n * 3 + (n / 16 + 1) * 8);
    for (size_t k = 1; k <= n; ++k) {
        ++lo;
        if (lo > 255) {
            ++hi;
            lo = 16;
        }
        dump += qv::FormatHex(octets[k]);
        dump += ' ';
        if (k % 16 == 0) {
            dump += kEol;
            dump += qv::HexDigits(hi) + qv::HexDigits(lo) + ":  ";
        }
    }
    std::string text = "Entire Message: ";
    text += kEol;
    text += dump;
    return text;
}

}  // namespace qv::q931
