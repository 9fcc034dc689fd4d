// Conferencing-platform event log. Each line that carries "SAEVENT " holds
// one JSON event after the marker; the cloud proxy's protocol events take one
// SIP message apart into named parts (start line, transport, headers, SDP),
// which are put back together here.
//
// A line that cannot be read costs only itself: it gets a debug row (the
// first 100 of a file) and the next line is read.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "parsers/LineSource.h"
#include "parsers/cloud/CloudReaders.h"
#include "parsers/cloud/CloudSupport.h"
#include "parsers/gateway/ReaderSupport.h"
#include "text/JsonRead.h"

using qv::LoadContext;
using qv::FileRef;
using qv::arrayIterator;
using qv::sip::SIPMessage;
using qv::containsMessageType;

using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kEventMarker = "SAEVENT ";

const Json* Member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* Text(const Json* v) { return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr; }

bool TextEquals(const Json* v, std::string_view expected) {
    const std::string* t = Text(v);
    return t && *t == expected;
}

std::optional<int64_t> WholeNumber(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    return std::nullopt;
}

// What a key of the data object is for.
enum class Part { kHeader, kTransport, kMethod, kRequestUri, kReason, kDropped, kFixed, kSdp };

struct KeyRole {
    std::string_view key;
    Part part;
};

// Keys that are never written as a header line of their own ("method" of a
// response and the aliases, session ids, code and stack trace), the fixed
// headers in the order they are written, and the body.
constexpr KeyRole kRoles[] = {
    {"direction", Part::kTransport},
    {"sipMsgType", Part::kTransport},
    {"localIPAddress", Part::kTransport},
    {"localPort", Part::kTransport},
    {"remoteIPAddress", Part::kTransport},
    {"remotePort", Part::kTransport},
    {"method", Part::kMethod},
    {"requestURI", Part::kRequestUri},
    {"reason", Part::kReason},
    {"localAlias", Part::kDropped},
    {"localSessionID", Part::kDropped},
    {"remoteAlias", Part::kDropped},
    {"remoteSessionID", Part::kDropped},
    {"cseqMethod", Part::kDropped},
    {"isInternallyGenerated", Part::kDropped},
    {"code", Part::kDropped},
    {"stackTrace", Part::kDropped},
    {"Via", Part::kFixed},
    {"From", Part::kFixed},
    {"To", Part::kFixed},
    {"Call-ID", Part::kFixed},
    {"CSEQ", Part::kFixed},
    {"sdp", Part::kSdp},
};

struct FixedHeader {
    std::string_view key;
    std::string_view prefix;
};
constexpr FixedHeader kFixedHeaders[] = {
    {"Via", "Via: "}, {"From", "From: "}, {"To", "To: "}, {"Call-ID", "Call-ID: "}, {"CSEQ", "CSeq: "}};

Part RoleOf(std::string_view key) {
    for (const KeyRole& r : kRoles)
        if (r.key == key) return r.part;
    return Part::kHeader;
}

enum class StartLine { kRequest, kResponse, kNone };

// Whether a key gives a header line of its own (the "remaining" keys).
bool IsRemaining(std::string_view key, StartLine start) {
    switch (RoleOf(key)) {
        case Part::kHeader:
            return true;
        case Part::kRequestUri:
            return start != StartLine::kRequest;
        case Part::kReason:
            return start != StartLine::kResponse;
        default:
            return false;
    }
}

// Appends a header line for a remaining key: text as it is, whole numbers in
// decimal, other single values as their JSON text; lists and objects give none.
void AppendRemaining(std::string& out, const std::string& key, const Json& value) {
    if (value.is_array() || value.is_object()) return;
    out += key;
    out += ": ";
    if (value.is_string())
        out += value.get_ref<const std::string&>();
    else if (value.is_number_unsigned())
        out += std::to_string(value.get<uint64_t>());
    else if (value.is_number_integer())
        out += std::to_string(value.get<int64_t>());
    else
        out += value.dump();
    out += '\n';
}

class Reader {
public:
    Reader(LoadContext& ctx, arrayIterator& lines, const FileRef& file)
        : ctx_(ctx), src_(ctx, lines), source_(file), lineRows_(ctx, source_.name) {}

    void Run() {
        while (src_.More()) {
            const std::string_view line = src_.Take();
            const size_t at = line.find(kEventMarker);
            if (at == std::string_view::npos) continue;
            const char* reason = nullptr;
            try {
                reason = ReadEvent(line.substr(at + kEventMarker.size()));
            } catch (const std::exception& e) {
                lineRows_.Add(src_.Counter(), std::string("event skipped: ") + e.what());
                continue;
            } catch (...) {
                reason = "could not be read";
            }
            if (reason) lineRows_.Add(src_.Counter(), std::string("event skipped: ") + reason);
        }
        lineRows_.Finish();
    }

private:
    // Builds and registers the event's message; the reason when a line that
    // must give one cannot, null otherwise (other events give none silently).
    const char* ReadEvent(std::string_view jsonText) {
        // Nested deeper than the limit counts as not valid JSON.
        const std::optional<Json> parsed = qv::text::ParseOrderedJson(jsonText);
        if (!parsed) return "not valid JSON";
        const Json& event = *parsed;
        if (!event.is_object()) return "not a JSON object";
        if (!TextEquals(Member(event, "type"), "ProtocolEvents") ||
            !TextEquals(Member(event, "id"), "CloudproxyEvent") || !TextEquals(Member(event, "level"), "info"))
            return nullptr;
        const std::optional<int64_t> ts = WholeNumber(Member(event, "ts"));
        if (!ts) return "\"ts\" is missing or not a whole number";
        const Json* data = Member(event, "dataParam");
        if (!data || !data->is_object()) return "\"dataParam\" is missing or not an object";

        const std::string* direction = Text(Member(*data, "direction"));
        const std::string* type = Text(Member(*data, "sipMsgType"));
        const std::string* localAddress = Text(Member(*data, "localIPAddress"));
        const std::optional<int64_t> localPort = WholeNumber(Member(*data, "localPort"));
        const std::string* remoteAddress = Text(Member(*data, "remoteIPAddress"));
        const std::optional<int64_t> remotePort = WholeNumber(Member(*data, "remotePort"));
        if (!direction) return "\"direction\" is missing or not text";
        if (!type) return "\"sipMsgType\" is missing or not text";
        if (!localAddress) return "\"localIPAddress\" is missing or not text";
        if (!localPort) return "\"localPort\" is missing or not a whole number";
        if (!remoteAddress) return "\"remoteIPAddress\" is missing or not text";
        if (!remotePort) return "\"remotePort\" is missing or not a whole number";

        text_.clear();
        StartLine start = StartLine::kNone;
        if (*type == "Request") {
            start = StartLine::kRequest;
            const std::string* method = Text(Member(*data, "method"));
            const std::string* uri = Text(Member(*data, "requestURI"));
            if (!method) return "\"method\" is missing or not text";
            if (!uri) return "\"requestURI\" is missing or not text";
            text_ += *method;
            text_ += ' ';
            text_ += *uri;
            text_ += " SIP/2.0\n";
        } else if (*type == "Response") {
            start = StartLine::kResponse;
            const std::string* reason = Text(Member(*data, "reason"));
            if (!reason) return "\"reason\" is missing or not text";
            text_ += "SIP/2.0 ";
            text_ += *reason;
            text_ += '\n';
        }
        for (const FixedHeader& h : kFixedHeaders) {
            const Json* v = Member(*data, h.key);
            if (!v) continue;
            if (!v->is_string()) return "a Via, From, To, Call-ID or CSEQ value is not text";
            text_ += h.prefix;
            text_ += v->get_ref<const std::string&>();
            text_ += '\n';
        }
        for (const auto& [key, value] : data->items())
            if (IsRemaining(key, start)) AppendRemaining(text_, key, value);
        if (const Json* sdp = Member(*data, "sdp")) {
            if (!sdp->is_string()) return "\"sdp\" is not text";
            // The body's lines are joined by a backslash, "n" and a blank.
            text_ += '\n';
            std::string_view body = sdp->get_ref<const std::string&>();
            while (true) {
                const size_t cut = body.find("\\n ");
                text_ += body.substr(0, cut);
                text_ += '\n';
                if (cut == std::string_view::npos) break;
                body.remove_prefix(cut + 3);
            }
        }

        const bool received = *direction == "IN";
        const std::string localPortText = std::to_string(*localPort);
        const std::string remotePortText = std::to_string(*remotePort);
        const qv::gateway::BuildTimer building;
        auto msg = received ? qv::MakeMessage<SIPMessage>(text_, *remoteAddress, remotePortText, *localAddress,
                                                           localPortText, *ts, "RX")
                            : qv::MakeMessage<SIPMessage>(text_, *localAddress, localPortText, *remoteAddress,
                                                           remotePortText, *ts, "TX");
        ctx_.NoteSipIdentifiers(*msg);
        // A message without a node id is taken to come from the node the
        // file named last.
        if (!msg->GetNodeId().empty())
            lastNodeId_ = msg->GetNodeId();
        else
            msg->SetNodeId(lastNodeId_);
        qv::StampSource(*msg, source_, src_.Counter());
        if (msg->GetMessageName().empty()) return nullptr;
        ctx_.AddMessage(msg, &containsMessageType::containsSIPMessage);
        ctx_.AddGuidCall(msg);
        return nullptr;
    }

    LoadContext& ctx_;
    qv::LineSource src_;
    const qv::SourceFile source_;
    qv::cloud::LineRows lineRows_;
    std::string lastNodeId_;
    std::string text_;  // reused for every event's SIP text
};

}  // namespace

void qv::cloud::ParseWebexCpLog(LoadContext& ctx, arrayIterator& lines, const FileRef& file) { Reader(ctx, lines, file).Run(); }
