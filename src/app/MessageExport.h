// The rows of the main message list and the two text exports built from
// them ("Export List" and "Export Details"). The window and the benchmark
// program share these builders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFile.h"

namespace qv {
class Message;
class MessageList;
}  // namespace qv

namespace qv::app {

using MessageRow = std::array<std::string, 8>;

// Headings of the summary export, in column order (they differ from the
// list's own headings in three columns).
extern const std::array<std::string_view, 8> kExportHeadings;
// Headings of the message list itself.
extern const std::array<std::string_view, 8> kListHeadings;

// The eight cells of one message's row: time, node, address, then the
// protocol's own columns. An SCCP message (not a keepalive) whose address
// nobody learnt shows "not found" there; the text is never stored. A message
// of an unknown type shows its time only (`unexpected` is then set).
MessageRow BuildMessageRow(Message& message, bool* unexpected = nullptr);
// One cell of that row (column 0 to 7; empty past them), made without the
// others: the list asks for the cells it paints one at a time.
std::string BuildMessageCell(Message& message, size_t column);
// How many cells the two above have made on the calling thread so far (a
// row counts eight): lets tests see that one cell costs one cell.
uint64_t CellsBuiltOnThisThread();
// One row per message of the list, in list order (walks the list's cursor).
std::vector<MessageRow> BuildMessageRows(const MessageList& list);

// The longest cell that widens its column in the summary export: room for
// the times, addresses, names, tags and Call-IDs of sound traces, and short
// enough that padding every row to it keeps the export a small multiple of
// its rows' own text.
inline constexpr size_t kWidestPaddingCell = 256;
// Column widths in bytes: each at least its export heading, raised to the
// longest cell of at most kWidestPaddingCell bytes. A longer cell is
// written whole and overruns its column on its row.
std::array<int64_t, 8> CalculateTextWidths(const std::vector<MessageRow>& rows);
// The text padded on the right with blanks to `width` bytes; never cut.
std::string GeneratePaddedString(std::string_view text, int64_t width);
// The text repeated `count` times (empty for count <= 0).
std::string Repeat(std::string_view text, int64_t count);

// Heading line then one line per row; each cell padded and followed by three blanks.
std::string SummaryExportText(const std::vector<MessageRow>& rows);
// Each message's Decode(false) text followed by an empty line, in list order.
std::string DetailExportText(const MessageList& list);
// The same texts, handed to `sink` line by line (message by message) as they are made.
void WriteSummaryExport(const std::vector<MessageRow>& rows, const qv::TextSink& sink);
void WriteDetailExport(const MessageList& list, const qv::TextSink& sink);
// The exports written to a file as they are made, whole or nothing.
bool WriteSummaryExportFile(const std::filesystem::path& path, const std::vector<MessageRow>& rows);
bool WriteDetailExportFile(const std::filesystem::path& path, const MessageList& list);
// The summary of a whole list without keeping its rows: one pass for the
// column widths, one that writes.
bool WriteSummaryExportFile(const std::filesystem::path& path, const MessageList& list);

// "quorvane-summary-export_2024-3-5_9-7-2.txt" style names (no zero padding).
std::string ExportFileName(std::string_view prefix, int year, int month, int day, int hour, int minute, int second);

}  // namespace qv::app
