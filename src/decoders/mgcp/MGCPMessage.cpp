#include "decoders/mgcp/MGCPMessage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "model/ValueSets.h"
#include "text/Text.h"

namespace qv {

namespace t = qv::text;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kVerbs = {{
    {"AUEP", "AuditEndpoint (AUEP)"},
    {"AUCX", "AuditConnection (AUCX)"},
    {"CRCX", "CreateConnection (CRCX)"},
    {"DLCX", "DeleteConnection (DLCX)"},
    {"EPCF", "EndpointConfig (EPCF)"},
    {"MDCX", "ModifyConnection (MDCX)"},
    {"RQNT", "NotificationRequest (RQNT)"},
    {"NTFY", "Notify (NTFY)"},
    {"RSIP", "RestartInProgress (RSIP)"},
}};

// Which verb an interned name is (kVerbs.size() for none): equal texts have
// equal numbers in the store, so each verb costs a compare of two numbers
// instead of their characters.
size_t VerbOf(const qv::InternedString& name) {
    static const std::array<uint32_t, kVerbs.size()> kVerbIds = [] {
        std::array<uint32_t, kVerbs.size()> ids{};
        for (size_t i = 0; i < kVerbs.size(); ++i) ids[i] = qv::InternedString(kVerbs[i].first).Id();
        return ids;
    }();
    const uint32_t id = name.Id();
    size_t i = 0;
    while (i < kVerbIds.size() && kVerbIds[i] != id) ++i;
    return i;
}

// The value one field took at the thread's last message. A trace talks to a
// few gateways and answers "OK" to nearly everything: a field that repeats
// its last value takes it without the text being looked up in the store.
class LastValue {
public:
    const qv::InternedString& Of(std::string_view v) {
        if (std::string_view(last_.str()) != v) last_ = v;
        return last_;
    }

private:
    qv::InternedString last_;
};

// The values a field took at the thread's last few messages, for a field
// that goes round a handful of texts: the message names (the verbs and the
// response codes) take turns from message to message, so the last one alone
// would nearly never match. The texts are kept here, beside their interned
// values, so a match reads no line of the store.
class RecentValues {
public:
    const qv::InternedString& Of(std::string_view v) {
        for (size_t i = 0; i < used_; ++i)
            if (slots_[i].text == v) return slots_[i].value;
        Slot& s = used_ < kSlots ? slots_[used_++] : slots_[next_++ % kSlots];
        s.text = v;
        s.value = v;
        return s.value;
    }

private:
    static constexpr size_t kSlots = 8;
    struct Slot {
        std::string text;
        qv::InternedString value;
    };
    std::array<Slot, kSlots> slots_;
    size_t used_ = 0;
    size_t next_ = 0;
};

}  // namespace

MGCPMessage::MGCPMessage(std::string_view text, std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds,
                         bool useGlobalOffset) {
    // Line ends are made plain in a buffer the thread keeps: the text is
    // copied into the message's own storage right after.
    if (text.find('\r') == std::string_view::npos) {
        msgText = text;
    } else {
        static thread_local std::string plain;
        t::NormaliseLineEndsInto(text, plain);
        msgText = std::string_view(plain);
    }
    msgType = kMsgTypeMgcp;
    const std::string_view norm = msgText;

    if (isSdl) SetSdlTimestamp(norm, dateText, gmtOffsetSeconds, useGlobalOffset);
    else SetTimestamp(norm);

    // Only the first two lines are read, and how many there are.
    const size_t lf1 = norm.find('\n');
    const std::string_view announce = norm.substr(0, lf1);
    std::string_view start;
    if (lf1 != std::string_view::npos) {
        start = norm.substr(lf1 + 1);
        start = start.substr(0, start.find('\n'));
    }

    // Interned once: every message takes one of these.
    static const qv::InternedString kIn("In"), kOut("Out"), kUnknown("Unkn");
    static thread_local LastValue lastResponse;
    static thread_local RecentValues recentNames;
    if (t::Contains(announce, "received")) {
        direction = kIn;
        // The peer differs per call: it goes into the load's table, not the store.
        if (auto p = t::Find(announce, "from: ")) ipAddress = t::Mid(announce, *p + 6);
    } else if (t::Contains(announce, "send")) {
        direction = kOut;
        if (auto p = t::Find(announce, "to: ")) ipAddress = t::Mid(announce, *p + 4);
    } else {
        direction = kUnknown;
    }

    // The blanks that end the verb and the transaction id (each present only
    // when the one before it is).
    const std::optional<size_t> blank1 = t::FindChar(start, ' ');
    std::optional<size_t> blank2;
    if (blank1) blank2 = t::FindChar(start, ' ', *blank1 + 1);
    messageName = recentNames.Of(blank1 ? t::Left(start, *blank1) : start);
    if (blank1) {
        size_t idStart = *blank1 + 1;
        std::string_view idToken = blank2 ? t::Mid(start, idStart, *blank2 - idStart) : t::Mid(start, idStart);
        transactionID = t::ToInt(idToken, 0);
    }

    if (isCommand()) {
        if (blank2) {
            size_t epStart = *blank2 + 1;
            auto blank3 = t::FindChar(start, ' ', epStart);
            if (blank3 && *blank3 > epStart) {
                std::string_view endpoint = t::Mid(start, epStart, *blank3 - epStart);
                // A gateway or line per call, in the load's table.
                if (auto at = t::FindChar(endpoint, '@')) {
                    endpointIdName = t::Left(endpoint, *at);
                    endpointIdDomain = t::Mid(endpoint, *at + 1);
                } else {
                    endpointIdDomain = endpoint;
                }
            }
        }
        // A command has a few lines: one search per line end is cheaper than
        // a look at every character.
        size_t lineCount = 1;
        for (const char *p = norm.data(), *end = p + norm.size();
             p != end && (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++lineCount;
        if (lineCount > 2) numParameterLines = int32_t(std::min<size_t>(lineCount - 2, INT32_MAX));
    } else if (blank2) {
        responseText = lastResponse.Of(t::Mid(start, *blank2 + 1));
    }

    SetIsKeepalive();
}

std::vector<std::string> MGCPMessage::parameterLines() const {
    std::vector<std::string> out;
    if (numParameterLines <= 0) return out;
    const auto lines = t::Split(std::string_view(msgText), '\n');
    for (size_t k = 2; k < lines.size(); ++k) out.emplace_back(lines[k]);
    return out;
}

std::string MGCPMessage::DecodeMessageName(std::string_view name) const {
    for (auto& [verb, longName] : kVerbs)
        if (name == verb) return std::string(longName);
    return std::string(name);
}

void MGCPMessage::HandOverValues(MessageValueSets& sets) {
    // The name as GetMsgName gives it, as an interned text: a verb's long
    // name is interned once, any other name is the message's own.
    static const std::array<qv::InternedString, kVerbs.size()> kLongNames = [] {
        std::array<qv::InternedString, kVerbs.size()> names;
        for (size_t i = 0; i < kVerbs.size(); ++i) names[i] = kVerbs[i].second;
        return names;
    }();
    const size_t verb = VerbOf(messageName);
    HandOverBaseValues(sets, verb < kVerbs.size() ? kLongNames[verb] : messageName);
}

std::string MGCPMessage::GetEndpointID() const {
    if (endpointIdName.empty() || endpointIdDomain.empty()) return {};
    return endpointIdName + "@" + endpointIdDomain;
}

bool MGCPMessage::isCommand() const { return VerbOf(messageName) < kVerbs.size(); }

void MGCPMessage::SetIsKeepalive() {
    isKeepAliveValue = false;
    if (messageName != "NTFY") return;
    // Request id 0 and an empty observed-events line, and nothing after it but
    // line ends or white space (SDL entries end every line with a line end).
    static constexpr std::string_view kSequence = "MGCP 0.1\nX: 0\nO: ";
    auto p = t::IFind(msgText, kSequence);
    if (!p) return;
    std::string_view rest = t::Mid(msgText, *p + kSequence.size());
    isKeepAliveValue = t::Trim(rest).empty();
}

std::string MGCPMessage::Decode(bool showSourceFile) {
    if (!showSourceFile) return msgText.str();
    return msgText + "\nSource Filename: " + sourceFileName;
}

}  // namespace qv
