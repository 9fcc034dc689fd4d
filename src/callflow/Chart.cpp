/*
 * Holds a ladder chart of messages between devices and paints it in three strips: the body, the
 * header with the device names, and the timestamps. Adding devices and messages turns names into
 * node ids, and rows keep only those ids, so columns can be moved or combined without touching row
 * text. Each paint puts its surface into a slot the smaller drawing steps read, works out from the
 * margins and scroll offsets which rows or columns can be seen, and draws those. The window
 * actions at the end turn sizes and pointer positions into scroll ranges, column moves and merges,
 * with check boxes numbered from 1 while columns count from 0.
 */
#include "callflow/Chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "callflow/MessageRows.h"
#include "correlation/AddressMaps.h"

namespace qv::callflow {

namespace {

constexpr Rgb kColumnLineColor{0, 0, 255};
constexpr Rgb kHighlightColor{255, 255, 0};

// Toward zero, as the chart's floating-point steps say; non-finite values give 0.
int64_t Trunc(double v) {
    // Converting a double that int64_t cannot hold is undefined, so infinities, NaN and huge
    // values are dealt with before the cast. The limit 9.2e18 lies just below 2^63 (about
    // 9.223e18), so the clamped value itself still fits.
    if (!std::isfinite(v)) return 0;
    constexpr double kMax = 9.2e18;
    if (v > kMax) return static_cast<int64_t>(kMax);
    if (v < -kMax) return -static_cast<int64_t>(kMax);
    return static_cast<int64_t>(v);
}

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    // Integer division rounds toward zero, which is one too high for a negative quotient with a
    // remainder: -7 / 2 gives -3 with remainder -1, and the correction makes it -4. Scrolled
    // offsets are often negative, so the visible ranges depend on this.
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}
// Negating both ways turns floor into ceiling: CeilDiv(7, 2) is -FloorDiv(-7, 2), that is 4.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Restores a surface's drawing colour when a drawing step ends, also by an exception.
class KeepColor {
public:
    // The colour is read when the guard is made, so create it before the first change of
    // DrawingColor. Saved() lets a loop go back to that colour between two steps.
    explicit KeepColor(Surface& s) : s_(s), saved_(s.DrawingColor) {}
    ~KeepColor() { s_.DrawingColor = saved_; }
    Rgb Saved() const { return saved_; }

private:
    Surface& s_;
    Rgb saved_;
};

// Clears the chart's surface property when a paint ends.
class SurfaceSlot {
public:
    // The slot goes back to null, not to what it held before, so a paint must not start another
    // paint on the same slot. The helpers dereference the slot unchecked and may run only while
    // such a guard lives.
    SurfaceSlot(Surface*& slot, Surface& s) : slot_(slot) { slot_ = &s; }
    ~SurfaceSlot() { slot_ = nullptr; }

private:
    Surface*& slot_;
};

// Number of UTF-8 characters, and the byte offset of character `n`.
size_t CharCount(std::string_view s) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character, so counting the others counts characters:
    // the three bytes of U+2026 count as one.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
// For n at or past the number of characters the result is the size of the text, which substr
// accepts as a start and answers with an empty tail. ShortenedName relies on this when it keeps no
// character at the end.
size_t ByteOfChar(std::string_view s, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == n) return i;
            ++seen;
        }
    }
    return s.size();
}

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr const char* kLeftArrow = "\xE2\x86\x90";   // U+2190
constexpr const char* kRightArrow = "\xE2\x86\x92";  // U+2192
constexpr int kArrowTextSize = 32;

}  // namespace

mscDraw::mscDraw() = default;

// ---------------------------------------------------------------- model

void mscDraw::InitMarginsAndSpacing(int64_t left, int64_t top, int64_t rowHeight, int64_t columnSpacing) {
    // Setting the layout also scrolls the chart back to its origin, so offsets must be set after
    // this call.
    leftMargin = left;
    topMargin = top;
    spaceBetweenLines = rowHeight;
    spaceBetweenNodes = columnSpacing;
    topOffset = 0;
    leftOffset = 0;
}

// Ids are given out in order from 0 and serve as indexes into nodeNames_. That list holds the
// address of each key inside nodeIds_, so an entry must never be erased from the map while the
// chart is in use.
uint32_t mscDraw::NodeId(std::string_view name) {
    if (auto it = nodeIds_.find(name); it != nodeIds_.end()) return it->second;
    const auto id = static_cast<uint32_t>(nodeNames_.size());
    auto [it, inserted] = nodeIds_.emplace(std::string(name), id);
    nodeNames_.push_back(&it->first);
    return id;
}

// A name added twice gets two columns but one node id; MapNodesToColumns then sends its arrows to
// the later column.
void mscDraw::AddDevice(std::string_view name) {
    devices.emplace_back(name);
    NodeId(name);
}

void mscDraw::AddMessage(std::string_view srcNode, std::string_view destNode, std::string_view label,
                         std::string_view protocol, std::string_view timestamp, std::string_view decoded,
                         std::string_view reference, std::string_view filePath, int64_t fileLineNum,
                         std::string_view secondaryReference) {
    RowRecord row;
    row.src = NodeId(srcNode);
    row.dest = NodeId(destNode);
    // The index is taken before the push, so it is the place the new text record is about to get.
    // Texts live apart from the row, which holds just this index.
    row.explicitRow = static_cast<uint32_t>(explicit_.size());
    explicit_.push_back(ExplicitRow{std::string(label), std::string(protocol), std::string(timestamp),
                                    std::string(decoded), std::string(reference), std::string(filePath),
                                    std::string(secondaryReference), fileLineNum});
    rows_.push_back(std::move(row));
}

void mscDraw::AddMessageRow(MessagePtr message, std::string_view srcNode, std::string_view destNode) {
    // The source is resolved in a statement of its own because the order in which arguments are
    // evaluated is unspecified: when both names are new, the source gets the lower id.
    const uint32_t src = NodeId(srcNode);
    AddMessageRow(std::move(message), src, NodeId(destNode));
}

void mscDraw::AddMessageRow(MessagePtr message, uint32_t srcNode, uint32_t destNode) {
    // A message with an id NodeId never gave out is dropped without a word, which keeps every
    // stored row's ids valid for nodeNames_.
    if (srcNode >= nodeNames_.size() || destNode >= nodeNames_.size()) return;
    RowRecord& row = rows_.emplace_back();
    row.message = std::move(message);
    row.src = srcNode;
    row.dest = destNode;
}

// Both positions count from 1. Rows of the merged column are pointed at the kept one and none is
// removed, so messages between the two become arrows to self. Returns the number of columns before
// the merge, which is also the number of the last check box, or 0 when a position is out of range
// and nothing was done.
int64_t mscDraw::CombineColumns(int64_t keep, int64_t merge) {
    const auto n = static_cast<int64_t>(devices.size());
    if (keep < 1 || keep > n || merge < 1 || merge > n) return 0;
    const std::string kept = devices[size_t(keep - 1)];
    const std::string merged = devices[size_t(merge - 1)];
    const uint32_t keptId = NodeId(kept);
    if (auto it = nodeIds_.find(merged); it != nodeIds_.end()) {
        const uint32_t mergedId = it->second;
        for (RowRecord& row : rows_) {
            if (row.src == mergedId) row.src = keptId;
            if (row.dest == mergedId) row.dest = keptId;
        }
    }
    devices.erase(devices.begin() + (merge - 1));
    return n;
}

canvasSize mscDraw::GetCanvasSize() const {
    canvasSize size;
    // The gaps between columns are one fewer than the columns: three columns with a left margin of
    // 100 and a spacing of 200 need 2 * 100 + 2 * 200 = 600.
    size.height = RowCount() * spaceBetweenLines + topMargin;
    size.width = 2 * leftMargin + (static_cast<int64_t>(devices.size()) - 1) * spaceBetweenNodes;
    return size;
}

void mscDraw::HighlightMessage(int64_t r) {
    if (HasRow(r)) rows_[size_t(r)].highlighted = true;
}

void mscDraw::UnhighlightMessage(int64_t r) {
    if (HasRow(r)) rows_[size_t(r)].highlighted = false;
}

// ---------------------------------------------------------------- rows

std::string mscDraw::RowSource(int64_t r) const { return HasRow(r) ? NodeName(rows_[size_t(r)].src) : std::string(); }

std::string mscDraw::RowDestination(int64_t r) const {
    return HasRow(r) ? NodeName(rows_[size_t(r)].dest) : std::string();
}

std::string mscDraw::RowLabel(int64_t r) const {
    if (!HasRow(r)) return {};
    const RowRecord& row = rows_[size_t(r)];
    // Text given with AddMessage comes first; otherwise it is derived from the message at each
    // call, and a row with neither has an empty label. The protocol, timestamp and decode follow
    // the same order.
    if (row.explicitRow != kNoExplicit) return explicit_[row.explicitRow].label;
    return row.message ? qv::callflow::MessageLabel(*row.message) : std::string();
}

std::string mscDraw::RowProtocol(int64_t r) const {
    if (!HasRow(r)) return {};
    const RowRecord& row = rows_[size_t(r)];
    if (row.explicitRow != kNoExplicit) return explicit_[row.explicitRow].protocol;
    return row.message ? qv::callflow::MessageProtocolName(*row.message) : std::string();
}

std::string mscDraw::RowTimestamp(int64_t r) const {
    if (!HasRow(r)) return {};
    const RowRecord& row = rows_[size_t(r)];
    if (row.explicitRow != kNoExplicit) return explicit_[row.explicitRow].timestamp;
    return row.message ? qv::callflow::TimeText(row.message->GetTimestamp()) : std::string();
}

// Leaves both strings as they are when the row has neither explicit text nor a message, so callers
// pass empty ones.
void mscDraw::RowReferences(const RowRecord& row, std::string& primary, std::string& secondary) const {
    if (row.explicitRow != kNoExplicit) {
        primary = explicit_[row.explicitRow].reference;
        secondary = explicit_[row.explicitRow].secondaryReference;
    } else if (row.message) {
        qv::callflow::References refs = qv::callflow::MessageReferences(*row.message);
        primary = std::move(refs.primary);
        secondary = std::move(refs.secondary);
    }
}

std::string mscDraw::GetRowDecode(int64_t r) const {
    if (!HasRow(r)) return {};
    const RowRecord& row = rows_[size_t(r)];
    if (row.explicitRow != kNoExplicit) return explicit_[row.explicitRow].decoded;
    return row.message ? row.message->Decode(true) : std::string();
}

mscMessage mscDraw::GetRow(int64_t r, bool withDecode) const {
    mscMessage m;
    // A row out of range yields a default mscMessage, so a caller that must tell it from an empty
    // row has to check the number itself.
    if (!HasRow(r)) return m;
    const RowRecord& row = rows_[size_t(r)];
    m.srcNode = NodeName(row.src);
    m.destNode = NodeName(row.dest);
    m.highlighted = row.highlighted;
    m.msgText = RowLabel(r);
    m.protocol = RowProtocol(r);
    m.msgTimestamp = RowTimestamp(r);
    RowReferences(row, m.protocolReference, m.secondaryProtocolReference);
    if (row.explicitRow != kNoExplicit) {
        m.filePath = explicit_[row.explicitRow].filePath;
        m.fileLineNum = explicit_[row.explicitRow].fileLineNum;
    } else if (row.message) {
        m.filePath = row.message->GetSourceFilePath();
        m.fileLineNum = row.message->GetLineNumber();
    }
    // The decode is fetched only when asked for, so a caller that wants just the row's short
    // fields does not pay for it.
    if (withDecode) m.msgDecode = GetRowDecode(r);
    return m;
}

int64_t mscDraw::RowAt(int64_t y) const {
    if (spaceBetweenLines <= 0) return -1;
    // With a top margin of 30, no scroll and a spacing of 40, y = 115 gives 85 / 40, so row 2. The
    // result is not held to the rows there are: below the last row it goes on counting, and less
    // than one row above the first it is still 0.
    return Trunc(double(y - topMargin - topOffset) / double(spaceBetweenLines));
}

// ---------------------------------------------------------------- colours

Rgb mscDraw::ArrowColor(std::string_view protocol) {
    // Names are matched exactly, case included; a protocol not listed is drawn in black. SCCP and
    // RAS share one colour.
    if (protocol == "SIP") return {153, 0, 0};
    if (protocol == "MGCP") return {0, 153, 153};
    if (protocol == "SCCP") return {0, 0, 153};
    if (protocol == "MGCP BH") return {77, 0, 153};
    if (protocol == "H225") return {0, 153, 0};
    if (protocol == "Q931") return {153, 0, 153};
    if (protocol == "H245") return {153, 153, 0};
    if (protocol == "RAS") return {0, 0, 153};
    return {0, 0, 0};
}

// Not const: a row whose references are both new takes the next colour set, so which set a
// reference gets depends on the order in which rows are first asked for. Calling this for rows out
// of turn changes the colours of those that come later.
Rgb mscDraw::RowColor(int64_t r) {
    static const colorSet kPlain;
    std::string primary, secondary;
    bool highlighted = false;
    if (HasRow(r)) {
        const RowRecord& row = rows_[size_t(r)];
        RowReferences(row, primary, secondary);
        highlighted = row.highlighted;
    }
    const colorSet* set = &kPlain;
    // Declared outside the block below because `set` points at what it holds until the colour is
    // returned.
    colorSetPtr chosen;
    if (!primary.empty()) {
        // A known primary reference decides, and lends its set to a secondary not seen yet without
        // changing one already known. Failing that, a known secondary decides. Only when neither
        // is known is a new set taken, and then recorded under both.
        auto& map = protocolReferenceToColorMap;
        if (auto it = map.find(primary); it != map.end()) {
            chosen = it->second;
            if (map.find(secondary) == map.end()) map.emplace(secondary, chosen);
        } else if (auto it2 = map.find(secondary); it2 != map.end()) {
            chosen = it2->second;
        } else {
            chosen = backgroundColorList.getNextColorSet();
            map[primary] = chosen;
            map[secondary] = chosen;
        }
        set = chosen.get();
    }
    // Tested after the references are looked up, so a highlighted row still claims its colour set
    // and its neighbours keep their colours when the highlight goes.
    if (highlighted) return kHighlightColor;
    // Row -1, which DrawMessageBackgrounds may ask for, has remainder -1 and takes highColor, so
    // the stripes still alternate with row 0.
    return (r % 2 == 0) ? set->lowColor : set->highColor;
}

// ---------------------------------------------------------------- body

void mscDraw::MapNodesToColumns() {
    // Rebuilt for each body paint, since HeaderPress and CombineColumns change the order of
    // devices without telling the rows. A node that has no column stays at column 0.
    columnOfNode_.assign(nodeNames_.size(), 0);
    for (size_t c = 0; c < devices.size(); ++c) {
        const uint32_t id = NodeId(devices[c]);
        // NodeId makes a new id for a device name it has not met, which can lie past the size
        // taken above.
        if (id >= columnOfNode_.size()) columnOfNode_.resize(id + 1, 0);
        columnOfNode_[id] = static_cast<int64_t>(c);
    }
}

void mscDraw::DrawDiagram(Surface& surface) {
    SurfaceSlot slot(g, surface);
    surface.rowsVisited = 0;
    surface.columnsVisited = 0;
    // Must come before DrawMessage, which reads the node-to-column table. The backgrounds come
    // next because their fills would cover lines and arrows drawn earlier.
    MapNodesToColumns();
    DrawMessageBackgrounds();

    const auto columns = static_cast<int64_t>(devices.size());
    int64_t c0 = 0, c1 = columns - 1;
    if (!surface.fullWalk && spaceBetweenNodes > 0) {
        // A column line is seen only where its x lies on the surface.
        const int64_t base = leftOffset + leftMargin;
        // Both ends are inclusive. With base -400, spacing 200 and width 800 the first column is
        // 400 / 200 = 2, at x = 0, and the last is 1200 / 200 = 6, at x = 800.
        c0 = std::max<int64_t>(c0, CeilDiv(-base, spaceBetweenNodes));
        c1 = std::min<int64_t>(c1, FloorDiv(surface.Width() - base, spaceBetweenNodes));
    }
    for (int64_t c = c0; c <= c1; ++c) DrawNodeLine(c);

    const int64_t n = RowCount();
    int64_t r0 = 0, r1 = n - 1;
    if (!surface.fullWalk && spaceBetweenLines > 0) {
        // DrawMessage paints a row only when 0 <= y(r) <= height.
        const int64_t top = topOffset + topMargin;
        // With top -70, spacing 40 and height 300, rows 2 (y = 10) to 9 (y = 290) are walked.
        // DrawMessage tests y again, so a full walk paints the same rows and merely visits more.
        r0 = std::max<int64_t>(r0, CeilDiv(-top, spaceBetweenLines));
        r1 = std::min<int64_t>(r1, FloorDiv(surface.Height() - top, spaceBetweenLines));
    }
    for (int64_t r = r0; r <= r1; ++r) DrawMessage(r);

    // The closing line under the last row; it follows the vertical scroll.
    const int64_t bottom = topOffset + topMargin + n * spaceBetweenLines;
    surface.DrawLine(0, bottom, surface.Width() - 1, bottom);
}

void mscDraw::DrawMessageBackgrounds() {
    Surface& s = *g;
    KeepColor keep(s);
    const int64_t n = RowCount();
    const int64_t h = s.Height();
    const double w = double(s.Width());
    int64_t lastY = 0;
    if (spaceBetweenLines > 0) {
        // The scroll is counted in whole rows here, leaving the top margin out, and the loop
        // starts one row earlier to make up for it. With topOffset -100, topMargin 30, spacing 40
        // and height 300, first is 2 and last is Trunc(7.5 + 2) = 9; row 1 lands at y = -30 and is
        // skipped.
        const int64_t first = Trunc(double(0 - topOffset) / double(spaceBetweenLines));
        int64_t last = Trunc(double(h) / double(spaceBetweenLines) + double(first));
        if (n - 1 < last) last = n - 1;
        for (int64_t r = first - 1; r <= last; ++r) {
            const int64_t y = r * spaceBetweenLines + topMargin + topOffset;
            // Noted before the visibility test, so the white fill below starts under the last row
            // walked even when that row is not painted.
            lastY = y;
            if (y < 0 || y > h) continue;
            s.DrawingColor = RowColor(r);
            s.FillRect(0, double(y), w, double(spaceBetweenLines));
            s.DrawingColor = keep.Saved();
        }
    }
    // In an unscrolled chart without rows the loop still visits row -1, so lastY is topMargin
    // minus one row and the white area begins exactly at topMargin.
    const int64_t below = lastY + spaceBetweenLines;
    if (h - below > 0) {
        s.DrawingColor = qv::callflow::kWhite;
        s.FillRect(0, double(below), w, double(h - below));
    }
}

void mscDraw::DrawNodeLine(int64_t c) {
    Surface& s = *g;
    KeepColor keep(s);
    ++s.columnsVisited;
    const int64_t x = ColumnX(c);
    const int64_t top = topMargin + topOffset;
    s.DrawingColor = kColumnLineColor;
    // The line starts 15 above the first row and ends at the closing line DrawDiagram draws under
    // the last one.
    s.DrawLine(x, top - 15, x, top + RowCount() * spaceBetweenLines);
}

void mscDraw::DrawMessage(int64_t r) {
    Surface& s = *g;
    // Counted before the visibility test: it tells how many rows were walked, not how many were
    // painted.
    ++s.rowsVisited;
    const int64_t y = RowY(r);
    if (y < 0 || y > s.Height() || !HasRow(r)) return;
    const RowRecord& row = rows_[size_t(r)];
    // The column, not the node id, decides which way the arrow points, so the same message turns
    // round when its columns are swapped.
    const int64_t src = row.src < columnOfNode_.size() ? columnOfNode_[row.src] : 0;
    const int64_t dest = row.dest < columnOfNode_.size() ? columnOfNode_[row.dest] : 0;
    const std::string label = RowLabel(r);
    const Rgb arrowColor = ArrowColor(RowProtocol(r));
    const Rgb rowColor = RowColor(r);
    if (src == dest) {
        DrawArrowToSelf(ColumnX(src), y, label, 1, 0, arrowColor, rowColor);
    } else if (dest < src) {
        // DrawArrow wants the smaller x first; the direction tells which end gets the head: 1 the
        // left, 2 the right.
        DrawArrow(ColumnX(dest), ColumnX(src), y, label, 1, 0, arrowColor, rowColor);
    } else {
        DrawArrow(ColumnX(src), ColumnX(dest), y, label, 2, 0, arrowColor, rowColor);
    }
}

void mscDraw::DrawArrow(int64_t leftX, int64_t rightX, int64_t y, std::string_view label, int64_t direction,
                        int64_t, Rgb arrowColor, Rgb rowColor) {
    Surface& s = *g;
    KeepColor keep(s);
    const double measured = s.TextWidth(label);
    s.DrawingColor = rowColor;
    // A patch in the row's own colour goes under the label first, so the column lines already
    // drawn do not run through the text. The measured width is handed on to DrawText as well.
    s.FillRect(double(leftX + 15), double(y + 3), double(Trunc(measured)), s.LineHeight());
    s.DrawingColor = qv::callflow::kBlack;
    s.DrawText(label, double(leftX + 15), double(y + 15), measured);
    s.DrawingColor = arrowColor;
    // The direction works as two bits, so 3 puts a head at both ends. DrawArrowhead puts the head
    // at its second point, hence the swapped ends here.
    if (direction == 1 || direction == 3) DrawArrowhead(rightX, y + 20, leftX, y + 20, 4, 2);
    if (direction == 2 || direction == 3) DrawArrowhead(leftX, y + 20, rightX, y + 20, 4, 2);
}

void mscDraw::DrawArrowToSelf(int64_t x, int64_t y, std::string_view label, int64_t, int64_t, Rgb arrowColor,
                              Rgb rowColor) {
    Surface& s = *g;
    KeepColor keep(s);
    const double measured = s.TextWidth(label);
    s.DrawingColor = rowColor;
    s.FillRect(double(x + 15), double(y + 3), double(Trunc(measured)), s.LineHeight());
    s.DrawingColor = qv::callflow::kBlack;
    s.DrawText(label, double(x + 15), double(y + 15), measured);
    s.DrawingColor = arrowColor;
    // A message to its own column is a 15-long arrow ending on the column line, with a loop beside
    // it, at the same height below y as the arrows between columns.
    DrawArrowhead(x - 15, y + 20, x, y + 20, 4, 2);
    DrawLoop(x + 5, y + 20, 4, 2);
}

void mscDraw::DrawArrowhead(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t halfAngleTenths,
                            int64_t tipExtension) {
    Surface& s = *g;
    const double dx = double(x2 - x1);
    // atan yields only angles between -90 and 90 degrees, the same for a segment and its reverse,
    // so the sign carries whether the head points right (1) or left (-1). Equal x counts as left.
    int64_t sign = dx != 0 ? Trunc(dx / std::fabs(dx)) : -1;
    if (sign != 1) sign = -1;
    // A vertical segment has no angle of its own; none is ever drawn.
    const double theta = x1 != x2 ? std::atan(double(y1 - y2) / double(x1 - x2)) : 0.0;
    s.DrawLine(x1, y1, x2, y2);
    // The half angle comes in tenths of a radian: 4 means 0.4, about 23 degrees to either side of
    // the shaft.
    const double h = double(halfAngleTenths) / 10.0;
    const double sg = double(sign);
    const Point tip{Trunc(double(x2) + sg * double(tipExtension) * std::cos(theta)),
                    Trunc(double(y2) + sg * double(tipExtension) * std::sin(theta))};
    // The back corners lie 10 from the end point. For a head pointing right at (300, 80) with 0.4
    // they are (290, 83) and (290, 76), and with an extension of 2 the tip is at (302, 80).
    const Point first{Trunc(double(x2) - 10.0 * sg * std::cos(theta - h)),
                      Trunc(double(y2) - 10.0 * sg * std::sin(theta - h))};
    const Point second{Trunc(double(x2) - 10.0 * sg * std::cos(theta + h)),
                       Trunc(double(y2) - 10.0 * sg * std::sin(theta + h))};
    s.FillTriangle(tip, first, second);
}

// The last two arguments are unused. From DrawArrowToSelf with a column at x = 100 and y = 60 this
// gets (105, 80), so the shape starts at (75, 65).
void mscDraw::DrawLoop(int64_t x, int64_t y, int64_t, int64_t) { g->DrawRoundRect(x - 30, y - 15, 35, 15, 20, 20); }

// ---------------------------------------------------------------- header

std::string mscDraw::Description(const std::string& name) const {
    // aliases_ is set only while DrawHeader runs; with no map, or no entry for the name, the
    // standard text stands in.
    std::string d = aliases_ ? aliases_->GetDescriptionForIp(name) : std::string();
    if (d.empty()) d = qv::callflow::kNoDescriptionText;
    return d;
}

double mscDraw::DescriptionWidth(const std::string& description, Surface& surface) {
    // Widths hold for one font only, so the whole cache is dropped when the font key changes. The
    // key is the text, so columns with the same description share one measurement.
    const uint64_t font = surface.Measure().FontKey();
    if (font != descriptionWidthsFont_) {
        descriptionWidths_.clear();
        descriptionWidthsFont_ = font;
    }
    if (auto it = descriptionWidths_.find(description); it != descriptionWidths_.end()) return it->second;
    const double w = surface.Measure().TextWidth(description, 0);
    descriptionWidths_.emplace(description, w);
    return w;
}

std::string mscDraw::ShortenedName(std::string_view name, Surface& surface, double* width) {
    const uint64_t font = surface.Measure().FontKey();
    // A shortened name depends on the column spacing as well as the font, so a change of either
    // empties this cache.
    if (spaceBetweenNodes != shortNamesSpacing_ || font != shortNamesFont_) {
        shortNames_.clear();
        shortNamesSpacing_ = spaceBetweenNodes;
        shortNamesFont_ = font;
    }
    if (auto it = shortNames_.find(name); it != shortNames_.end()) {
        if (width) *width = it->second.width;
        return it->second.text;
    }
    const int64_t fits = spaceBetweenNodes - 4;
    std::string text(name);
    double measured = surface.Measure().TextWidth(text, 0);
    if (Trunc(measured) > fits) {
        const auto length = static_cast<int64_t>(CharCount(name));
        // Each round cuts from the middle and keeps t characters at either end: a name of 13
        // characters becomes 5 + … + 5, then 4 + … + 4, until it fits. Counting characters rather
        // than bytes keeps a multi-byte character from being split.
        for (int64_t k = 1; Trunc(measured) > fits; ++k) {
            const int64_t t = std::max<int64_t>(0, (length - 2 * k) / 2);
            text.assign(name.substr(0, ByteOfChar(name, size_t(t))));
            text += kEllipsis;
            text += name.substr(ByteOfChar(name, size_t(length - t)));
            measured = surface.Measure().TextWidth(text, 0);
            if (t == 0) break;  // "…" alone is as short as it gets
        }
    }
    shortNames_.emplace(std::string(name), ShortName{text, measured});
    if (width) *width = measured;
    return text;
}

void mscDraw::DrawHeader(Surface& surface, const IpAddrDescriptionMap* aliases) {
    SurfaceSlot slot(headerGraphics, surface);
    aliases_ = aliases;
    // The alias map belongs to the caller, so the pointer is cleared when the paint ends, also by
    // an exception.
    struct ClearAliases {
        const IpAddrDescriptionMap*& a;
        ~ClearAliases() { a = nullptr; }
    } clearAliases{aliases_};
    surface.rowsVisited = 0;
    surface.columnsVisited = 0;
    {
        // The inner block ends the guard before any caption is drawn, so captions use the
        // surface's own colour and not the white of the fill.
        KeepColor keep(surface);
        surface.DrawingColor = qv::callflow::kWhite;
        surface.FillRect(0, 0, double(surface.Width()), double(surface.Height()));
    }
    const auto n = static_cast<int64_t>(devices.size());
    int64_t c0 = 0, c1 = n - 1;
    if (!surface.fullWalk && spaceBetweenNodes > 0 && n > 0) {
        // How far a caption reaches either side of its column line: the name
        // (at most the spacing, or "…"), the move arrows, the check box.
        const double arrows = std::max(surface.Measure().TextWidth(kLeftArrow, kArrowTextSize),
                                       surface.Measure().TextWidth(kRightArrow, kArrowTextSize));
        const double name = std::max(double(spaceBetweenNodes - 4), surface.Measure().TextWidth(kEllipsis, 0));
        // With a spacing of 200 and arrows 32 wide the reach is max(98, 57, 10) + 1 = 99. A column
        // at x = -200 then ends at -101 and is left out.
        const auto reach = static_cast<int64_t>(std::ceil(std::max({name / 2.0, 25.0 + arrows, 10.0}))) + 1;
        const int64_t base = leftOffset + leftMargin;
        c0 = std::max<int64_t>(0, CeilDiv(-reach - base, spaceBetweenNodes));
        c1 = std::min<int64_t>(n - 1, FloorDiv(surface.Width() + reach - base, spaceBetweenNodes));
    }
    for (int64_t c = 0; c < n; ++c) {
        if (c >= c0 && c <= c1) {
            DrawNodeLineHeader(c);
            continue;
        }
        // Off the strip but for its description, which is never shortened
        // and may reach into view.
        const std::string description = Description(devices[size_t(c)]);
        // Uses the cached width, so walking all the columns at each paint does not measure every
        // description again.
        const double w = DescriptionWidth(description, surface);
        const double left = double(ColumnX(c)) - double(Trunc(w)) / 2.0;
        if (left <= double(surface.Width()) && left + w >= 0) DrawHeaderDescription(c, w);
    }
    surface.DrawLine(0, surface.Height() - 1, surface.Width(), surface.Height() - 1);
}

void mscDraw::DrawHeaderDescription(int64_t c, double width) {
    Surface& s = *headerGraphics;
    const std::string description = Description(devices[size_t(c)]);
    // Must place the text just as DrawNodeLineHeader does, or a description would jump as its
    // column scrolls off the strip.
    s.DrawText(description, double(ColumnX(c)) - double(Trunc(width)) / 2.0, double(s.Height() - 27), width);
}

void mscDraw::DrawNodeLineHeader(int64_t c) {
    Surface& s = *headerGraphics;
    ++s.columnsVisited;
    const int64_t x = ColumnX(c);
    const int64_t h = s.Height();
    const std::string& name = devices[size_t(c)];

    const std::string description = Description(name);
    const double descriptionWidth = DescriptionWidth(description, s);
    double nameWidth = 0;
    const std::string shown = ShortenedName(name, s, &nameWidth);
    s.DrawText(description, double(x) - double(Trunc(descriptionWidth)) / 2.0, double(h - 27), descriptionWidth);
    s.DrawText(shown, double(x) - double(Trunc(nameWidth)) / 2.0, double(h - 5), nameWidth);

    // Check boxes are numbered from 1, so column c has box c + 1. Tick, HeaderPress and
    // CombineTicked count on this shift.
    s.PlaceCheckbox(c + 1, x + 100, qv::callflow::kCheckboxTop);

    const int keptSize = s.TextSize;
    // The arrows use a larger size, so the texts above have to be drawn first and the old size put
    // back afterwards.
    s.TextSize = kArrowTextSize;
    const double arrow = s.TextWidth(kLeftArrow);
    // The first column has no left arrow and the last no right one; HeaderPress refuses the same
    // two moves.
    if (c > 0) s.DrawText(kLeftArrow, double(x - Trunc(arrow) - 25), 21, arrow);
    if (c < static_cast<int64_t>(devices.size()) - 1) s.DrawText(kRightArrow, double(x + 25), 21);
    s.TextSize = keptSize;
}

// ---------------------------------------------------------------- timestamps

void mscDraw::DrawTimestamps(Surface& surface) {
    SurfaceSlot slot(timestampGraphics, surface);
    surface.rowsVisited = 0;
    surface.columnsVisited = 0;
    {
        KeepColor keep(surface);
        surface.DrawingColor = qv::callflow::kWhite;
        surface.FillRect(0, 0, double(surface.Width()), double(surface.Height()));
    }
    const int64_t n = RowCount();
    const int64_t top = topOffset + topMargin;
    int64_t r0 = 0, r1 = n - 1;
    if (!surface.fullWalk && spaceBetweenLines > 0) {
        // A time is drawn only when its baseline y(r) + 15 lies on the surface.
        r0 = std::max<int64_t>(r0, CeilDiv(-15 - top, spaceBetweenLines));
        // The test is on the baseline, 15 below the row's top. With top -50 and spacing 40, row 1
        // starts at y = -10 but its time is drawn at 5, although DrawDiagram begins its messages
        // with row 2.
        r1 = std::min<int64_t>(r1, FloorDiv(surface.Height() - 15 - top, spaceBetweenLines));
    }
    for (int64_t r = r0; r <= r1; ++r) DrawMessageTimestamp(r, RowTimestamp(r));

    // The closing lines, level with the body's, follow the vertical scroll.
    const int64_t bottom = top + n * spaceBetweenLines;
    const int64_t right = surface.Width() - 1;
    surface.DrawLine(right, 0, right, bottom);
    surface.DrawLine(0, bottom, right, bottom);
}

void mscDraw::DrawMessageTimestamp(int64_t r, std::string_view text) {
    Surface& s = *timestampGraphics;
    ++s.rowsVisited;
    const int64_t y = RowY(r) + 15;
    // Needed for a full walk, which passes rows the range above would have left out.
    if (y < 0 || y > s.Height()) return;
    s.DrawText(text, 10, double(y));
}

}  // namespace qv::callflow

// ---------------------------------------------------------------- window actions

namespace qv::callflow {

ScrollRanges ComputeScrollRanges(const mscDraw& chart, int64_t canvasWidth, int64_t canvasHeight) {
    ScrollRanges out;
    const canvasSize size = chart.GetCanvasSize();
    if (canvasHeight < size.height) {
        out.verticalNeeded = true;
        // The vertical range counts rows, not pixels. A chart 1000 high on a canvas of 300 with
        // rows of 40 gives Trunc(740 / 40) = 18; the extra row in the sum makes up for the
        // rounding down, as 18 rows scroll 720 and 700 are needed.
        if (chart.spaceBetweenLines > 0)
            out.verticalMaximum = Trunc(double(size.height - canvasHeight + chart.spaceBetweenLines) /
                                        double(chart.spaceBetweenLines));
    }
    if (canvasWidth < size.width) {
        out.horizontalNeeded = true;
        out.horizontalMaximum = Trunc(double(size.width - canvasWidth) / double(kHorizontalStep));
    }
    return out;
}

HeaderColumn ColumnUnderPointer(const mscDraw& chart, int64_t x) {
    HeaderColumn hc;
    const int64_t spacing = chart.spaceBetweenNodes;
    if (spacing <= 0) return hc;
    const double half = double(spacing) / 2.0;
    const double from = double(x) - half - double(chart.leftOffset) - double(chart.leftMargin);
    // Each column owns half a spacing on either side of its line. With margin 100, spacing 200 and
    // no scroll, column 1 stands at x = 300: x = 310 gives from = 110, so Trunc(1.55) = 1. The
    // result may lie outside the columns, so callers check it.
    hc.column = Trunc(from / double(spacing) + 1.0);
    const int64_t u = Trunc(from);
    const int64_t r = u % spacing;
    // The remainder restarts midway between two columns, so past half a spacing is right of the
    // line: x = 310 leaves 110 and is right, x = 290 leaves 90 and is left. It is negative around
    // the first column, where both sides therefore count as right.
    hc.rightHalf = double(r) > half || r < 0;
    return hc;
}

namespace {
// A box past the end of the list reads as not ticked, so the list may be shorter than the columns.
// Element 0 belongs to no column.
bool Tick(const std::vector<bool>& ticks, int64_t k) { return k >= 0 && size_t(k) < ticks.size() && ticks[size_t(k)]; }
void SetTick(std::vector<bool>& ticks, int64_t k, bool v) {
    if (k < 0) return;
    if (size_t(k) >= ticks.size()) {
        // Clearing a box that has no entry changes nothing, so the list grows only for a tick.
        if (!v) return;
        ticks.resize(size_t(k) + 1, false);
    }
    ticks[size_t(k)] = v;
}
}  // namespace

HeaderPressOutcome HeaderPress(mscDraw& chart, int64_t x, int64_t y, std::vector<bool>& ticks) {
    HeaderPressOutcome out;
    const auto last = static_cast<int64_t>(chart.devices.size()) - 1;
    const HeaderColumn hc = ColumnUnderPointer(chart, x);
    const int64_t c = hc.column;
    auto& devices = chart.devices;
    // The move arrows are drawn with their baseline at 21, so a press above 22 moves a column and
    // one from there down opens the editor for it.
    if (y >= 22) {
        if (c >= 0 && c <= last) {
            out.kind = HeaderPressOutcome::OpenEditor;
            out.column = c;
        }
        return out;
    }
    if (hc.rightHalf && c >= 0 && c < last) {
        std::string moved = devices[size_t(c)];
        // The tick travels with its column: pressing the right half of column 0 swaps devices 0
        // and 1 and boxes 1 and 2. The old value is saved first because the next assignments
        // overwrite it.
        const bool tick = Tick(ticks, c + 1);
        devices[size_t(c)] = devices[size_t(c + 1)];
        SetTick(ticks, c + 1, Tick(ticks, c + 2));
        devices[size_t(c + 1)] = std::move(moved);
        SetTick(ticks, c + 2, tick);
    } else if (!hc.rightHalf && c >= 1 && c <= last) {
        std::string moved = devices[size_t(c - 1)];
        const bool tick = Tick(ticks, c);
        devices[size_t(c - 1)] = devices[size_t(c)];
        SetTick(ticks, c, Tick(ticks, c + 1));
        devices[size_t(c)] = std::move(moved);
        SetTick(ticks, c + 1, tick);
    }
    // Reported also when nothing moved, as for the right half of the last column.
    out.kind = HeaderPressOutcome::Repaint;
    return out;
}

CombineOutcome CombineTicked(mscDraw& chart, std::vector<bool>& ticks) {
    CombineOutcome out;
    const auto n = static_cast<int64_t>(chart.devices.size());
    int64_t first = 0, second = 0;
    // The loop runs on after the second tick because the message tells how many are ticked in all;
    // only the first two positions are kept.
    for (int64_t k = 1; k <= n; ++k) {
        if (!Tick(ticks, k)) continue;
        ++out.ticked;
        if (out.ticked == 1) first = k;
        else if (out.ticked == 2) second = k;
    }
    if (out.ticked == 2) {
        // The left of the two columns stays. With four columns and boxes 2 and 4 ticked, column 4
        // is merged into column 2 and the result is 4, the box that no longer has a column. That
        // box and boxes 1 to 3 are then cleared, so no tick is left for the next merge.
        out.removedBox = chart.CombineColumns(first, second);
        if (size_t(out.removedBox) < ticks.size()) ticks[size_t(out.removedBox)] = false;
        for (int64_t k = 1; k < out.removedBox; ++k) SetTick(ticks, k, false);
        return out;
    }
    if (out.ticked == 1) {
        out.message = "You have selected 1 column. Please select exactly 2 columns to combine.";
    } else {
        out.message = "You have selected " + std::to_string(out.ticked) +
                      " columns. Please select exactly 2 columns to combine.";
    }
    return out;
}

}  // namespace qv::callflow
