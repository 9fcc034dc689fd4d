#include "app/MessageExport.h"

#include <algorithm>
#include <functional>

#include "app/passes/AddressCompletionPass.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"

namespace qv::app {

const std::array<std::string_view, 8> kExportHeadings = {
    "Timestamp", "Node / Interface", "Device IP", "Direction", "Protocol", "Message Name", "TCP Handle / From Tag",
    "Call Ref / ID"};
const std::array<std::string_view, 8> kListHeadings = {
    "Timestamp", "Node/Interface", "Remote Device", "Direction", "Protocol", "Message Name", "TCP Handle/From Tag",
    "Call Ref / ID"};

namespace {

// Columns 3 to 7 of one protocol: direction, protocol, name, handle/tag, call ref/id.
using Columns = std::array<std::string, 5>;
using ColumnFn = bool (*)(Message&, Columns&);

template <typename T>
T* As(Message& m) {
    return dynamic_cast<T*>(&m);
}

const std::pair<int64_t, ColumnFn> kColumnTable[] = {
    {kMsgTypeQ931,
     [](Message& m, Columns& c) {
         auto* q = As<Q931Message>(m);
         if (!q) return false;
         c = {q->GetDirectionText(), q->GetProtocol(), q->GetMsgName(), "", q->GetCallRefText()};
         return true;
     }},
    {kMsgTypeH225,
     [](Message& m, Columns& c) {
         auto* h = As<H225Message>(m);
         if (!h) return false;
         c = {h->GetDirectionText(), h->GetProtocol(), h->GetMsgName(), "", h->GetCallRefText()};
         return true;
     }},
    {kMsgTypeSccp,
     [](Message& m, Columns& c) {
         auto* s = As<SkinnyMessage>(m);
         if (!s) return false;
         c = {s->getDirection(), "SCCP", s->GetMsgName(), s->GetTcpHandle(), s->GetCallReference()};
         return true;
     }},
    {kMsgTypeMgcpBackhaul,
     [](Message& m, Columns& c) {
         auto* b = As<MGCPBackhaulMessage>(m);
         if (!b) return false;
         c = {b->GetDirection(), "MGCP BH", b->GetMsgName(), "", b->GetChannelID()};
         return true;
     }},
    {kMsgTypeMgcp,
     [](Message& m, Columns& c) {
         auto* g = As<MGCPMessage>(m);
         if (!g) return false;
         c = {g->GetDirection(), "MGCP", g->GetMsgName(), "", ""};
         return true;
     }},
    {kMsgTypeSip,
     [](Message& m, Columns& c) {
         auto* s = As<SIPMessage>(m);
         if (!s) return false;
         c = {s->GetDirectionText(), "SIP", s->GetMsgName(), s->GetDeviceTag(), s->GetCallId()};
         return true;
     }},
    {kMsgTypeH245,
     [](Message& m, Columns& c) {
         auto* h = As<H245Message>(m);
         if (!h) return false;
         c = {h->GetDirectionText(), "H245", h->GetMsgName(), h->GetPid(), h->GetCallRefText()};
         return true;
     }},
};

}  // namespace

MessageRow BuildMessageRow(Message& message, bool* unexpected) {
    MessageRow row;
    row[0] = message.GetTimestamp();
    if (unexpected) *unexpected = true;
    const int64_t code = message.getMsgType();
    for (const auto& [c, fn] : kColumnTable) {
        if (c != code) continue;
        Columns cols;
        if (!fn(message, cols)) break;
        row[1] = message.GetNodeId();
        row[2] = message.GetIPAddress();
        for (size_t i = 0; i < cols.size(); ++i) row[3 + i] = std::move(cols[i]);
        // An SCCP message whose connection's address stayed unknown says so
        // (a keepalive needs none).
        if (code == kMsgTypeSccp && row[2].empty() && !static_cast<SkinnyMessage&>(message).IsKeepalive())
            row[2] = qv::passes::kNoAddress;
        if (unexpected) *unexpected = false;
        break;
    }
    return row;
}

std::vector<MessageRow> BuildMessageRows(MessageList& list) {
    std::vector<MessageRow> rows;
    rows.reserve(size_t(list.GetNumMessages()));
    list.ResetSearchPosition();
    while (auto m = list.GetNextMessage()) rows.push_back(BuildMessageRow(*m));
    return rows;
}

std::array<int64_t, 8> CalculateTextWidths(const std::vector<MessageRow>& rows) {
    std::array<int64_t, 8> w{};
    for (size_t j = 0; j < 8; ++j) w[j] = int64_t(kExportHeadings[j].size());
    for (const auto& r : rows)
        for (size_t j = 0; j < 8; ++j) w[j] = std::max(w[j], int64_t(r[j].size()));
    return w;
}

std::string Repeat(std::string_view text, int64_t count) {
    if (count <= 0 || text.empty()) return {};
    std::string out;
    out.reserve(text.size() * size_t(count));
    for (int64_t i = 0; i < count; ++i) out += text;
    return out;
}

std::string GeneratePaddedString(std::string_view text, int64_t width) {
    std::string out(text);
    if (int64_t(text.size()) < width) out += Repeat(" ", width - int64_t(text.size()));
    return out;
}

namespace {

void WriteSummaryLines(const std::array<int64_t, 8>& w, const std::function<bool(MessageRow&)>& nextRow,
                       const qv::TextSink& sink) {
    std::string line;
    auto cell = [&](std::string_view text, int64_t width) {
        line += text;
        if (int64_t(text.size()) < width) line.append(size_t(width - int64_t(text.size())), ' ');
        line += "   ";
    };
    for (size_t j = 0; j < 8; ++j) cell(kExportHeadings[j], w[j]);
    line += '\n';
    sink(line);
    MessageRow r;
    while (nextRow(r)) {
        line.clear();
        for (size_t j = 0; j < 8; ++j) cell(r[j], w[j]);
        line += '\n';
        sink(line);
    }
}

}  // namespace

void WriteSummaryExport(const std::vector<MessageRow>& rows, const qv::TextSink& sink) {
    size_t i = 0;
    WriteSummaryLines(
        CalculateTextWidths(rows),
        [&](MessageRow& r) {
            if (i >= rows.size()) return false;
            r = rows[i++];
            return true;
        },
        sink);
}

bool WriteSummaryExportFile(const std::filesystem::path& path, MessageList& list) {
    std::array<int64_t, 8> w{};
    for (size_t j = 0; j < 8; ++j) w[j] = int64_t(kExportHeadings[j].size());
    list.ResetSearchPosition();
    while (auto m = list.GetNextMessage()) {
        const MessageRow r = BuildMessageRow(*m);
        for (size_t j = 0; j < 8; ++j) w[j] = std::max(w[j], int64_t(r[j].size()));
    }
    return qv::WriteFileWholeOrNothing(path, [&](const qv::TextSink& sink) {
        list.ResetSearchPosition();
        WriteSummaryLines(
            w,
            [&](MessageRow& r) {
                auto m = list.GetNextMessage();
                if (!m) return false;
                r = BuildMessageRow(*m);
                return true;
            },
            sink);
    });
}

void WriteDetailExport(MessageList& list, const qv::TextSink& sink) {
    list.ResetSearchPosition();
    while (auto m = list.GetNextMessage()) {
        // The bytes go out as decoded: re-encoding them to another character
        // set would garble every non-ASCII text the traces carry.
        sink(m->Decode(false));
        sink("\n\n");
    }
}

std::string SummaryExportText(const std::vector<MessageRow>& rows) {
    std::string out;
    WriteSummaryExport(rows, [&](std::string_view piece) { out += piece; });
    return out;
}

std::string DetailExportText(MessageList& list) {
    std::string out;
    WriteDetailExport(list, [&](std::string_view piece) { out += piece; });
    return out;
}

bool WriteSummaryExportFile(const std::filesystem::path& path, const std::vector<MessageRow>& rows) {
    return qv::WriteFileWholeOrNothing(path, [&](const qv::TextSink& sink) { WriteSummaryExport(rows, sink); });
}

bool WriteDetailExportFile(const std::filesystem::path& path, MessageList& list) {
    return qv::WriteFileWholeOrNothing(path, [&](const qv::TextSink& sink) { WriteDetailExport(list, sink); });
}

std::string ExportFileName(std::string_view prefix, int year, int month, int day, int hour, int minute, int second) {
    auto s = [](int v) { return std::to_string(v); };
    return std::string(prefix) + s(year) + "-" + s(month) + "-" + s(day) + "_" + s(hour) + "-" + s(minute) + "-" +
           s(second) + ".txt";
}

}  // namespace qv::app
