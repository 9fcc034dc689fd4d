// A message sequence chart: one column per endpoint (device address or node
// id), one row per message, and the geometry that painting and hit-testing
// share:
//   column c stands at x(c) = leftOffset + leftMargin + c * spaceBetweenNodes
//   row r begins at    y(r) = topOffset + topMargin + r * spaceBetweenLines
// (chart-canvas pixels; the header strip starts at the same x, the timestamp
// column at the same y). The offsets are the scroll position, 0 or negative.
//
// A row built from a message keeps the message and works out its label,
// protocol, references, time text and decoded text only when a paint or the
// details popup needs them, so a chart of 100,000 rows costs a few dozen
// bytes per row. Rows added with explicit texts (AddMessage) keep them.
//
// A chart outlives the load it was drawn from: the window keeps showing it
// after another trace is opened, until the next diagram replaces it or the
// window closes. A message names its per-call texts in its load's tables
// (base/LoadText.h), so the chart keeps those tables too (KeepTexts): a row
// then reads its own texts whatever has become of the load, and the tables
// go with the chart.
//
// Painting goes to a qv::callflow::Surface (see Surface.h). Each paint visits
// only the rows and columns that the scroll offsets put on the surface; the
// result equals a walk over every row and column (Surface::fullWalk) less
// the items that fall wholly outside the surface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/LoadText.h"
#include "base/OrderedMap.h"
#include "callflow/ColorSets.h"
#include "callflow/Surface.h"
#include "model/Message.h"

namespace qv {
class IpAddrDescriptionMap;
}  // namespace qv

namespace qv::callflow {

// One row's values, as handed out by mscDraw::GetRow.
class mscMessage {
public:
    std::string destNode;
    int64_t fileLineNum = 0;
    std::string filePath;
    bool highlighted = false;
    std::string msgDecode;  // filled only by mscDraw::GetRow(r, true)
    std::string msgText;    // the arrow's label
    std::string msgTimestamp;
    std::string protocol;
    std::string protocolReference;
    std::string secondaryProtocolReference;
    std::string srcNode;
};

// The size of a whole chart in pixels, offsets not included.
class canvasSize {
public:
    int64_t height = 0;
    int64_t width = 0;
};

// The call-flow window's layout as the chart relies on it.
inline constexpr int64_t kChartCanvasLeft = 110;  // window x of the chart canvas and the header strip
inline constexpr int64_t kCheckboxTop = 8;        // window y of the column check boxes
inline constexpr int64_t kHorizontalStep = 50;    // pixels per step of the horizontal scroll bar

// What every built chart uses.
inline constexpr int64_t kLeftMargin = 75;
inline constexpr int64_t kTopMargin = 0;
inline constexpr int64_t kRowHeight = 25;
inline constexpr int64_t kColumnSpacing = 150;

inline constexpr const char* kNoDescriptionText = "(click here to change)";

class mscDraw {
public:
    using Rgb = qv::callflow::Rgb;
    using Surface = qv::callflow::Surface;

    mscDraw();
    virtual ~mscDraw() = default;
    mscDraw(const mscDraw&) = delete;
    mscDraw& operator=(const mscDraw&) = delete;

    // ---- model ----
    // Stores the four values and puts both scroll offsets back to 0.
    virtual void InitMarginsAndSpacing(int64_t left, int64_t top, int64_t rowHeight, int64_t columnSpacing);
    // Appends a column (no test for a name already present).
    virtual void AddDevice(std::string_view name);
    // Appends a row with the given values; columns are neither looked up nor added.
    virtual void AddMessage(std::string_view srcNode, std::string_view destNode, std::string_view label,
                            std::string_view protocol, std::string_view timestamp, std::string_view decoded,
                            std::string_view reference, std::string_view filePath, int64_t fileLineNum,
                            std::string_view secondaryReference);
    // Appends a row whose other values come from the message when needed.
    void AddMessageRow(MessagePtr message, std::string_view srcNode, std::string_view destNode);
    // The same with endpoint numbers from NodeId.
    void AddMessageRow(MessagePtr message, uint32_t srcNode, uint32_t destNode);
    // The number under which the chart keeps an endpoint name (added when new).
    uint32_t NodeId(std::string_view name);
    void ReserveRows(size_t n) { rows_.reserve(n); }
    // The tables of per-call texts the rows' messages were made with (the
    // load result's), held for as long as the chart.
    void KeepTexts(std::vector<std::shared_ptr<const LoadTexts>> tables) { texts_ = std::move(tables); }
    // Merges the column of box `merge` into the column of box `keep` (box
    // number = column index + 1): rows of the merged column move to the kept
    // one, then the merged column goes. Returns the number of the check box to
    // remove (the highest, the column count before the merge); the caller
    // unticks the others. A number outside the columns changes nothing and
    // returns 0.
    virtual int64_t CombineColumns(int64_t keep, int64_t merge);
    virtual canvasSize GetCanvasSize() const;
    // Row indexes outside the rows change nothing.
    virtual void HighlightMessage(int64_t r);
    virtual void UnhighlightMessage(int64_t r);

    // ---- rows ----
    int64_t RowCount() const { return static_cast<int64_t>(rows_.size()); }
    bool HasRow(int64_t r) const { return r >= 0 && r < RowCount(); }
    // All values of row r (the decoded text only when asked); empty outside the rows.
    mscMessage GetRow(int64_t r, bool withDecode = false) const;
    // The row's decoded text, the message's Decode(true); the details popup
    // shows it through PopupText.
    std::string GetRowDecode(int64_t r) const;
    std::string RowSource(int64_t r) const;
    std::string RowDestination(int64_t r) const;
    std::string RowLabel(int64_t r) const;
    std::string RowProtocol(int64_t r) const;
    std::string RowTimestamp(int64_t r) const;
    bool RowHighlighted(int64_t r) const { return HasRow(r) && rows_[size_t(r)].highlighted; }
    // The row's message (null for rows added with explicit texts).
    MessagePtr RowMessage(int64_t r) const { return HasRow(r) ? rows_[size_t(r)].message : nullptr; }

    // ---- geometry ----
    int64_t ColumnX(int64_t c) const { return leftOffset + leftMargin + c * spaceBetweenNodes; }
    int64_t RowY(int64_t r) const { return topOffset + topMargin + r * spaceBetweenLines; }
    // Row index under a chart-canvas y; may name no row.
    int64_t RowAt(int64_t y) const;

    // ---- painting ----
    // The chart body, the header strip (descriptions from `aliases`, may be
    // null) and the timestamp column.
    virtual void DrawDiagram(Surface& surface);
    virtual void DrawHeader(Surface& surface, const IpAddrDescriptionMap* aliases);
    virtual void DrawTimestamps(Surface& surface);

    // The pieces of a paint, in the order the three above call them.
    virtual void DrawMessageBackgrounds();
    virtual void DrawNodeLine(int64_t c);
    virtual void DrawMessage(int64_t r);
    virtual void DrawArrow(int64_t leftX, int64_t rightX, int64_t y, std::string_view label, int64_t direction,
                           int64_t spare, Rgb arrowColor, Rgb rowColor);
    virtual void DrawArrowToSelf(int64_t x, int64_t y, std::string_view label, int64_t spare1, int64_t spare2,
                                 Rgb arrowColor, Rgb rowColor);
    virtual void DrawArrowhead(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t halfAngleTenths,
                               int64_t tipExtension);
    virtual void DrawLoop(int64_t x, int64_t y, int64_t spare1, int64_t spare2);
    virtual void DrawNodeLineHeader(int64_t c);
    virtual void DrawMessageTimestamp(int64_t r, std::string_view text);

    // Background colour of row r: its call's palette colour, the plain
    // grey/white pair, or yellow while highlighted. Assigns palette colours
    // to new references.
    Rgb RowColor(int64_t r);
    static Rgb ArrowColor(std::string_view protocol);
    // The column name as the header shows it, shortened around "…" to fit.
    std::string ShortenedName(std::string_view name, Surface& surface, double* width = nullptr);

    // ---- fields ----
    colorSetList backgroundColorList;
    std::vector<std::string> devices;  // column names, left to right
    Surface* g = nullptr;                  // set while DrawDiagram runs
    Surface* headerGraphics = nullptr;     // set while DrawHeader runs
    Surface* timestampGraphics = nullptr;  // set while DrawTimestamps runs
    int64_t leftMargin = 0;
    int64_t leftOffset = 0;
    std::unordered_map<std::string, colorSetPtr, qv::StringHash, std::equal_to<>> protocolReferenceToColorMap;
    int64_t spaceBetweenLines = 0;
    int64_t spaceBetweenNodes = 0;
    int64_t topMargin = 0;
    int64_t topOffset = 0;

private:
    static constexpr uint32_t kNoExplicit = 0xffffffffu;
    struct RowRecord {
        MessagePtr message;
        uint32_t src = 0;
        uint32_t dest = 0;
        uint32_t explicitRow = kNoExplicit;
        bool highlighted = false;
    };
    struct ExplicitRow {
        std::string label, protocol, timestamp, decoded, reference, filePath, secondaryReference;
        int64_t fileLineNum = 0;
    };
    struct ShortName {
        std::string text;
        double width = 0;
    };

    const std::string& NodeName(uint32_t id) const { return *nodeNames_[id]; }
    void RowReferences(const RowRecord& row, std::string& primary, std::string& secondary) const;
    // Column of every node id (the last column of that name; 0 for none).
    void MapNodesToColumns();
    void DrawHeaderDescription(int64_t c, double width);
    double DescriptionWidth(const std::string& description, Surface& surface);
    std::string Description(const std::string& name) const;

    // Before the rows, so that it goes after them.
    std::vector<std::shared_ptr<const LoadTexts>> texts_;
    std::vector<RowRecord> rows_;
    std::vector<ExplicitRow> explicit_;
    // Endpoint names, each stored once; rows refer to them by number.
    std::unordered_map<std::string, uint32_t, qv::StringHash, std::equal_to<>> nodeIds_;
    std::vector<const std::string*> nodeNames_;
    std::vector<int64_t> columnOfNode_;
    const IpAddrDescriptionMap* aliases_ = nullptr;  // set while DrawHeader runs
    // Shortened names stay valid until the spacing or the font changes.
    std::unordered_map<std::string, ShortName, qv::StringHash, std::equal_to<>> shortNames_;
    int64_t shortNamesSpacing_ = -1;
    uint64_t shortNamesFont_ = 0;
    std::unordered_map<std::string, double, qv::StringHash, std::equal_to<>> descriptionWidths_;
    uint64_t descriptionWidthsFont_ = 0;
};

// ---- the call-flow window's actions, without the window ----

// Scroll bar maxima for a chart in a chart canvas of the given size: whole
// rows vertically (one more than the overflow in rows), 50-pixel steps
// horizontally; 0 when the chart fits.
struct ScrollRanges {
    bool verticalNeeded = false;
    int64_t verticalMaximum = 0;
    bool horizontalNeeded = false;
    int64_t horizontalMaximum = 0;
};
ScrollRanges ComputeScrollRanges(const mscDraw& chart, int64_t canvasWidth, int64_t canvasHeight);

// The column under a header press at strip x, and which half of it.
struct HeaderColumn {
    int64_t column = 0;
    bool rightHalf = false;
};
HeaderColumn ColumnUnderPointer(const mscDraw& chart, int64_t x);

// A press on the header strip at (x, y). `ticks[k]` is the tick of column
// check box k (k = column + 1; element 0 unused); moving a column carries
// its tick along. Missing ticks count as unticked.
struct HeaderPressOutcome {
    enum Kind { Nothing, Repaint, OpenEditor } kind = Nothing;
    int64_t column = -1;  // for OpenEditor
};
HeaderPressOutcome HeaderPress(mscDraw& chart, int64_t x, int64_t y, std::vector<bool>& ticks);

// "Combine >>": with exactly two ticked boxes among 1..columns merges the
// second's column into the first's and unticks the rest; otherwise the text
// the user is shown.
struct CombineOutcome {
    int64_t ticked = 0;
    int64_t removedBox = 0;  // the box to remove after a merge, 0 when nothing merged
    std::string message;     // empty after a merge
};
CombineOutcome CombineTicked(mscDraw& chart, std::vector<bool>& ticks);

}  // namespace qv::callflow
