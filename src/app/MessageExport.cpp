/*
 * Turns messages into eight-cell rows and writes those rows, or the full decoded texts, as text
 * exports. Whole rows and single cells both come from BuildCells, which picks a protocol's cell
 * function from a table by message type and makes the time, node and address cells itself. A
 * summary needs its column widths before its first line goes out, so rows are measured first and
 * written second. The in-memory and file exports share the same sink-based writers. A per-thread
 * counter records how many cells were asked for.
 */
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
#include "text/Text.h"

using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;

namespace qv::app {

// The order here is the column index used everywhere below: the case labels 3 to 7 of the cell
// functions and the tests for columns 0 to 2 in BuildCells count by it.
const std::array<std::string_view, 8> kExportHeadings = {
    "Timestamp", "Node / Interface", "Device IP", "Direction", "Protocol", "Message Name", "TCP Handle / From Tag",
    "Call Ref / ID"};
const std::array<std::string_view, 8> kListHeadings = {
    "Timestamp", "Node/Interface", "Remote Device", "Direction", "Protocol", "Message Name", "TCP Handle/From Tag",
    "Call Ref / ID"};

namespace {

// One counter per thread needs no lock, and cells built on another thread do not disturb a reading
// taken here.
thread_local uint64_t t_cellsBuilt = 0;

// Columns 3 to 7 of one protocol: direction, protocol, name, handle/tag, call
// ref/id. Each protocol makes one cell at a time, so that a list painting one
// column asks nothing of the others.
template <typename T, std::string (*Cell)(T&, size_t)>
bool ProtocolCells(Message& m, size_t first, size_t end, std::string* out) {
    // The class is tested even though the table already matched the type code, so a message whose
    // code and class disagree yields false. With an empty range this test is all that happens, and
    // out may then be null.
    auto* p = dynamic_cast<T*>(&m);
    if (!p) return false;
    for (size_t c = first; c < end; ++c) out[c - first] = Cell(*p, c);
    return true;
}

// There is no case 6, so the handle/tag cell stays empty, as it does for H.225 and MGCP backhaul.
std::string Q931Cell(Q931Message& q, size_t c) {
    switch (c) {
        case 3: return q.GetDirectionText();
        case 4: return q.GetProtocol();
        case 5: return q.GetMsgName();
        case 7: return q.GetCallRefText();
        default: return {};
    }
}

std::string H225Cell(H225Message& h, size_t c) {
    switch (c) {
        case 3: return h.GetDirectionText();
        case 4: return h.GetProtocol();
        case 5: return h.GetMsgName();
        case 7: return h.GetCallRefText();
        default: return {};
    }
}

std::string SccpCell(SkinnyMessage& s, size_t c) {
    switch (c) {
        case 3: return s.getDirection();
        case 4: return "SCCP";
        case 5: return s.GetMsgName();
        case 6: return s.GetTcpHandle();
        case 7: return s.GetCallReference();
        default: return {};
    }
}

std::string BackhaulCell(MGCPBackhaulMessage& b, size_t c) {
    switch (c) {
        case 3: return b.GetDirection();
        case 4: return "MGCP BH";
        case 5: return b.GetMsgName();
        case 7: return b.GetChannelID();
        default: return {};
    }
}

// Columns 6 and 7 both fall to the default, so an MGCP row ends in two empty cells.
std::string MgcpCell(MGCPMessage& g, size_t c) {
    switch (c) {
        case 3: return g.GetDirection();
        case 4: return "MGCP";
        case 5: return g.GetMsgName();
        default: return {};
    }
}

std::string SipCell(SIPMessage& s, size_t c) {
    switch (c) {
        case 3: return s.GetDirectionText();
        case 4: return "SIP";
        case 5: return s.GetMsgName();
        case 6: return std::string(s.GetDeviceTag());
        case 7: return std::string(s.GetCallId());
        default: return {};
    }
}

std::string H245Cell(H245Message& h, size_t c) {
    switch (c) {
        case 3: return h.GetDirectionText();
        case 4: return "H245";
        case 5: return h.GetMsgName();
        case 6: return h.GetPid();
        case 7: return h.GetCallRefText();
        default: return {};
    }
}

// Fills out[0 .. end - from) with the protocol's cells of columns [from,
// end); false (nothing written) when the message is not of that class.
using CellsFn = bool (*)(Message&, size_t, size_t, std::string*);

// A new protocol needs a cell function and an entry here; messages whose code has no entry count
// as unexpected and show their time only.
const std::pair<int64_t, CellsFn> kColumnTable[] = {
    {kMsgTypeQ931, &ProtocolCells<Q931Message, &Q931Cell>},
    {kMsgTypeH225, &ProtocolCells<H225Message, &H225Cell>},
    {kMsgTypeSccp, &ProtocolCells<SkinnyMessage, &SccpCell>},
    {kMsgTypeMgcpBackhaul, &ProtocolCells<MGCPBackhaulMessage, &BackhaulCell>},
    {kMsgTypeMgcp, &ProtocolCells<MGCPMessage, &MgcpCell>},
    {kMsgTypeSip, &ProtocolCells<SIPMessage, &SipCell>},
    {kMsgTypeH245, &ProtocolCells<H245Message, &H245Cell>},
};

// The cells [first, end) of one message's row into out[0 .. end - first).
void BuildCells(Message& message, size_t first, size_t end, std::string* out, bool* unexpected) {
    // Counts what was asked for, before the type is looked up, so a full row of an unknown message
    // still adds eight.
    t_cellsBuilt += end - first;
    const int64_t code = message.getMsgType();
    CellsFn cells = nullptr;
    for (const auto& [c, fn] : kColumnTable) {
        if (c == code) {
            cells = fn;
            break;
        }
    }
    // The class test runs even when no protocol column is asked for: a
    // message of another class shows its time only.
    const size_t from = std::max<size_t>(first, 3);
    // Shifts the output to where the protocol columns start. A full row (0, 8) gives from = 3 and
    // out + 3; column 5 alone (5, 6) gives from = 5 and out itself; column 1 alone (1, 2) gives
    // the empty range [3, 3) and a null pointer, so the caller's single cell is not overrun.
    std::string* protocolOut = from < end ? out + (from - first) : nullptr;
    const bool known = cells && cells(message, from, std::max(from, end), protocolOut);
    if (unexpected) *unexpected = !known;
    // Runs after the class test because node and address depend on its result. Skipped cells are
    // not cleared: they are empty because the callers pass in fresh strings.
    for (size_t c = first; c < std::min<size_t>(end, 3); ++c) {
        std::string& cell = out[c - first];
        if (c == 0) {
            cell = message.GetTimestamp();
        } else if (!known) {
            continue;
        } else if (c == 1) {
            cell = message.GetNodeId();
        } else {
            // This point is reached with known set, so for the SCCP code the dynamic_cast has
            // already succeeded and the static_cast below is valid.
            cell = message.GetIPAddress();
            // An SCCP message whose connection's address stayed unknown says
            // so (a keepalive needs none).
            if (code == kMsgTypeSccp && cell.empty() && !static_cast<SkinnyMessage&>(message).IsKeepalive())
                cell = qv::passes::kNoAddress;
        }
    }
}

}  // namespace

MessageRow BuildMessageRow(Message& message, bool* unexpected) {
    MessageRow row;
    BuildCells(message, 0, row.size(), row.data(), unexpected);
    return row;
}

std::string BuildMessageCell(Message& message, size_t column) {
    std::string cell;
    // A column of 8 or more does not reach BuildCells, so it is not counted either.
    if (column < std::tuple_size_v<MessageRow>) BuildCells(message, column, column + 1, &cell, nullptr);
    return cell;
}

uint64_t CellsBuiltOnThisThread() { return t_cellsBuilt; }

std::vector<MessageRow> BuildMessageRows(const MessageList& list) {
    std::vector<MessageRow> rows;
    rows.reserve(size_t(list.GetNumMessages()));
    list.ForEachMessage([&](const MessagePtr& m) { rows.push_back(BuildMessageRow(*m)); });
    return rows;
}

namespace {

// Starting from the headings keeps a column at least as wide as its title, even with no rows: 9
// bytes for "Timestamp", 16 for "Node / Interface".
std::array<int64_t, 8> HeadingWidths() {
    std::array<int64_t, 8> w{};
    for (size_t j = 0; j < 8; ++j) w[j] = int64_t(kExportHeadings[j].size());
    return w;
}

// What one cell adds to every row of the export is bounded: padded to a
// long cell, every row took its width (one Call-ID of 100 KB wrote a 6 MB
// trace's summary as 1.4 GB, one of 3,990 bytes padded 301,000 rows to
// 8 KB each). A longer cell is written whole all the same, and overruns
// its column on its own row.
void WidenTo(std::array<int64_t, 8>& w, const MessageRow& r) {
    // A cell of exactly 256 bytes still widens its column. With cells of 40 and 300 bytes in one
    // column, the width becomes 40.
    for (size_t j = 0; j < 8; ++j)
        if (r[j].size() <= kWidestPaddingCell) w[j] = std::max(w[j], int64_t(r[j].size()));
}

}  // namespace

std::array<int64_t, 8> CalculateTextWidths(const std::vector<MessageRow>& rows) {
    std::array<int64_t, 8> w = HeadingWidths();
    for (const auto& r : rows) WidenTo(w, r);
    return w;
}

std::string Repeat(std::string_view text, int64_t count) {
    // Must come before the casts: a negative count turned into size_t would ask reserve for a huge
    // size.
    if (count <= 0 || text.empty()) return {};
    std::string out;
    out.reserve(text.size() * size_t(count));
    for (int64_t i = 0; i < count; ++i) out += text;
    return out;
}

// Width is counted in bytes, so a two-byte character uses up two of it.
std::string GeneratePaddedString(std::string_view text, int64_t width) {
    std::string out(text);
    if (int64_t(text.size()) < width) out += Repeat(" ", width - int64_t(text.size()));
    return out;
}

namespace {

// The heading goes out even when nextRow has nothing to give. One line buffer is reused for every
// row, so a sink must use or copy a piece before it returns.
void WriteSummaryLines(const std::array<int64_t, 8>& w, const std::function<bool(MessageRow&)>& nextRow,
                       const qv::TextSink& sink) {
    std::string line;
    auto cell = [&](std::string_view text, int64_t width) {
        line += text;
        // The lengths are compared as signed numbers before the subtraction, so an overlong cell
        // adds no padding. "SIP" in a column of width 8 takes 3 + 5 blanks + 3 separating blanks =
        // 11 bytes; the last column gets its separator too.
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

bool WriteSummaryExportFile(const std::filesystem::path& path, const MessageList& list) {
    std::array<int64_t, 8> w = HeadingWidths();
    // Each row is built here for its widths, dropped, and built again for writing: twice the work,
    // but the rows are not all held in memory.
    list.ForEachMessage([&](const MessagePtr& m) { WidenTo(w, BuildMessageRow(*m)); });
    return qv::WriteFileWholeOrNothing(path, [&](const qv::TextSink& sink) {
        int64_t position = 0;
        WriteSummaryLines(
            w,
            [&](MessageRow& r) {
                // Positions start at 1, since the increment comes before the call; the first null
                // message ends the export.
                const MessagePtr m = list.GetMessageN(++position);
                if (!m) return false;
                r = BuildMessageRow(*m);
                return true;
            },
            sink);
    });
}

void WriteDetailExport(const MessageList& list, const qv::TextSink& sink) {
    list.ForEachMessage([&](const MessagePtr& m) {
        // The bytes go out as decoded: re-encoding them to another character
        // set would garble every non-ASCII text the traces carry.
        sink(m->Decode(false));
        // The first newline ends the message's last line and the second makes the empty line; the
        // last message gets both as well.
        sink("\n\n");
    });
}

std::string SummaryExportText(const std::vector<MessageRow>& rows) {
    std::string out;
    WriteSummaryExport(rows, [&](std::string_view piece) { out += piece; });
    return out;
}

std::string DetailExportText(const MessageList& list) {
    std::string out;
    WriteDetailExport(list, [&](std::string_view piece) { out += piece; });
    return out;
}

bool WriteSummaryExportFile(const std::filesystem::path& path, const std::vector<MessageRow>& rows) {
    return qv::WriteFileWholeOrNothing(path, [&](const qv::TextSink& sink) { WriteSummaryExport(rows, sink); });
}

bool WriteDetailExportFile(const std::filesystem::path& path, const MessageList& list) {
    return qv::WriteFileWholeOrNothing(path, [&](const qv::TextSink& sink) { WriteDetailExport(list, sink); });
}

// Unpadded numbers mean that names do not sort by time: "2024-10-1" comes before "2024-3-5". Two
// exports with the same prefix in the same second get the same name.
std::string ExportFileName(std::string_view prefix, int year, int month, int day, int hour, int minute, int second) {
    auto s = [](int v) { return std::to_string(v); };
    return std::string(prefix) + s(year) + "-" + s(month) + "-" + s(day) + "_" + s(hour) + "-" + s(minute) + "-" +
           s(second) + ".txt";
}

}  // namespace qv::app
