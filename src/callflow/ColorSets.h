// Row colours of a call-flow chart: the pair of background colours of one
// group of rows, and the fixed palette of 18 pastel pairs that a chart hands
// out, one per new colouring reference, in a fixed cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::callflow {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

// One group's colours: `lowColor` for rows at even positions (from 0),
// `highColor` for odd ones. A new set is the plain pair of rows that belong
// to no call: light grey and white.
class colorSet {
public:
    colorSet() = default;
    colorSet(qv::callflow::Rgb high, qv::callflow::Rgb low) : highColor(high), lowColor(low) {}
    virtual ~colorSet() = default;

    qv::callflow::Rgb highColor{255, 255, 255};
    qv::callflow::Rgb lowColor{240, 240, 240};
};

using colorSetPtr = std::shared_ptr<colorSet>;

// The palette of one chart. A set handed out is the palette's own object:
// the chart's reference map and the palette share it.
class colorSetList {
public:
    colorSetList();
    virtual ~colorSetList() = default;

    // The set at `counter`; then `counter` moves on, back to 0 after the last.
    virtual colorSetPtr getNextColorSet();

    std::vector<colorSetPtr> colors;
    int64_t counter = 0;
    int64_t maxColor = 0;
};

}  // namespace qv::callflow
