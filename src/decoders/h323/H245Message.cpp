#include "decoders/h323/H245Message.h"

#include "text/Text.h"

namespace t = qv::text;

H245Message::H245Message(std::string_view entryText, std::string_view lineText, std::string_view dateText,
                         bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset) {
    msgType = kMsgTypeH245;
    static constexpr std::string_view kMarker = "H245ASN - TtPid=(";
    if (auto m = t::Find(entryText, kMarker)) {
        if (isSdl) SetSdlTimestamp(lineText, dateText, gmtOffsetSeconds, useGlobalOffset);
        else SetTimestamp(entryText);
        if (timeStamp.empty()) SetTimestamp(lineText);

        ipAddress = "notfound";

        const size_t open = *m + kMarker.size() - 1;
        size_t scan = 0;
        if (auto close = t::FindChar(entryText, ')', open)) {
            pid = std::string(t::Mid(entryText, open, *close - open + 1));
            scan = *close + 1;
        }

        if (!pid.empty()) {
            // " -Outgoing" normally follows ")" directly; otherwise look further on.
            std::string_view word = t::Mid(entryText, scan + 2, 8);
            if (word == "Outgoing") direction = "Out";
            else if (word == "Incoming") direction = "In";
            else if (t::Find(entryText, "-Incoming", scan)) direction = "In";
            else if (t::Find(entryText, "-Outgoing", scan)) direction = "Out";
            else direction = "Unknown";
        }

        if (!direction.empty()) {
            auto value = t::Find(entryText, "::= r", scan);
            auto colon = t::Find(entryText, " : ", value ? *value : 0);
            if (colon) {
                const size_t nameStart = *colon + 3;
                auto end = t::Find(entryText, " :", nameStart);
                if (end && *end > nameStart) messageName = std::string(t::Mid(entryText, nameStart, *end - nameStart));
            }
        }
    }
    msgText = std::string(entryText);
}
