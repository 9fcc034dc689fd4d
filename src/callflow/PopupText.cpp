/*
 * Shortens a decoded text for display in one pass over its lines, cutting those whose body exceeds
 * the cell limit. Nothing is copied until the first such line turns up.
 */
#include "callflow/PopupText.h"

#include "text/Text.h"

namespace qv::callflow {

// The note spells the limit out as text, so a changed kCellBytes stops the build until the note is
// changed too.
static_assert(qv::text::kCellBytes == 4000, "kPopupCutNote names the cell's bytes");

namespace {

// The bytes that end `line` (CR LF, LF or none).
size_t LineEndBytes(std::string_view line) {
    if (qv::text::EndsWith(line, "\r\n")) return 2;
    return qv::text::EndsWith(line, "\n") ? 1 : 0;
}

}  // namespace

std::string PopupText(std::string_view decoded) {
    std::string out;
    bool cut = false;
    size_t start = 0;
    while (start < decoded.size()) {
        const qv::text::Pos lineFeed = qv::text::FindChar(decoded, '\n', start);
        const std::string_view line = qv::text::Mid(decoded, start, lineFeed ? *lineFeed + 1 - start : decoded.size());
        const size_t ending = LineEndBytes(line);
        // The line ending does not count: 4,000 bytes plus CR LF stay whole.
        const std::string_view body = qv::text::Left(line, line.size() - ending);
        if (body.size() > qv::text::kCellBytes) {
            // Most texts have no such line, and are given back as they are.
            if (!cut) out = qv::text::Left(decoded, start);
            cut = true;
            out += qv::text::CutForCell(body);
            out += kPopupCutMark;
            out += qv::text::Right(line, ending);
        } else if (cut) {
            out += line;
        }
        start += line.size();
    }
    if (!cut) return std::string(decoded);
    // A last line without a line feed would otherwise run into the note.
    if (!qv::text::EndsWith(out, "\n")) out += '\n';
    out += kPopupCutNote;
    return out;
}

}  // namespace qv::callflow
