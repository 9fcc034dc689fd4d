/*
 * Fills a chart's fixed palette and hands its sets out in turn, starting over after the last one.
 */
#include "callflow/ColorSets.h"

namespace qv::callflow {

colorSetList::colorSetList() {
    static constexpr Rgb kPalette[] = {
        {255, 204, 204}, {204, 255, 255}, {230, 255, 204}, {229, 204, 255}, {255, 255, 179}, {255, 230, 204},
        {204, 255, 230}, {255, 204, 242}, {204, 217, 255}, {255, 229, 229}, {229, 255, 255}, {242, 255, 229},
        {242, 229, 255}, {255, 255, 229}, {255, 242, 229}, {229, 255, 242}, {255, 229, 249}, {229, 236, 255},
    };
    colors.reserve(std::size(kPalette));
    // High and low colour are equal in these pairs, so the rows of one group share a single shade.
    for (const Rgb& c : kPalette) colors.push_back(std::make_shared<colorSet>(c, c));
    counter = 0;
    maxColor = static_cast<int64_t>(colors.size()) - 1;
}

colorSetPtr colorSetList::getNextColorSet() {
    if (colors.empty()) return std::make_shared<colorSet>();
    if (counter < 0 || counter > maxColor) counter = 0;
    colorSetPtr set = colors[static_cast<size_t>(counter)];
    // With 18 sets maxColor is 17, so the 18th call returns entry 17 and the 19th returns entry 0
    // again.
    counter = (counter == maxColor) ? 0 : counter + 1;
    return set;
}

}  // namespace qv::callflow
