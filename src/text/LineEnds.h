// Line-end scanners for trace text: folding pairs of carriage returns and
// making every line end one LF (as SIP dumps need; text::NormaliseLineEnds
// folds nothing), and splitting a text into its lines with their indent.
// Each scanner comes in variants for the vector instructions of the machine
// (see SimdLevel.h); all variants give the same result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

// Appends `text` to `out` with every pair of carriage returns folded into
// one and line ends made LF (CR LF, a lone CR and a lone LF alike), after
// reserving room for it and `extra` more bytes (so views into `out` survive
// appends of up to `extra` bytes).
void FoldCrPairsAndNormaliseInto(std::string_view text, std::string& out, size_t extra);
// The same into a text of its own.
std::string FoldCrPairsAndNormalise(std::string_view text);

// FoldCrPairsAndNormaliseInto of `lines` (lines joined by LF, as a trace holds
// them) with each line ended by a CR, without building that text first:
// every run of line ends, the one after the last line included, becomes half
// as many LFs, rounded up.
void NormaliseCrEndedLinesInto(std::string_view lines, std::string& out, size_t extra);

// Folds every pair of carriage returns into one (nothing else changes).
std::string FoldCrPairs(std::string_view text);

// Into `lines` and `indent` (cleared first, so a caller may reuse them from
// text to text): each LF-ended line of `text`, trimmed when `trim`, and the
// blanks and tabs in front of it as written (they tell folded lines apart).
// The views point into `text`.
void SplitIndentedLines(std::string_view text, std::vector<std::string_view>& lines, std::vector<size_t>& indent,
                        bool trim);

}  // namespace qv::text
