// What the benchmark programs share in reading their command lines and in
// writing their files: a number is read whole and within its range, or the
// run stops with a word on stderr (a count read as 0 from text that is no
// number measured nothing, and said nothing); a file that cannot be written
// is named with the reason.
#pragma once

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/AtomicFile.h"

namespace qvbench {

inline constexpr long long kNoMost = std::numeric_limits<long long>::max();

// `text` as a whole number from `least` to `most`; nullopt, with a word on
// stderr naming `program` and `what`, for anything else (empty, signs or
// spaces where none belong, letters after the digits, out of range).
inline std::optional<long long> WholeNumber(const char* program, std::string_view what, const std::string& text,
                                            long long least, long long most = kNoMost) {
    errno = 0;
    char* end = nullptr;
    const bool starts = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-');
    const long long value = starts ? std::strtoll(text.c_str(), &end, 10) : 0;
    if (starts && *end == '\0' && errno == 0 && value >= least && value <= most) return value;
    if (most == kNoMost)
        std::fprintf(stderr, "%s: %.*s takes a whole number of %lld or more, not \"%s\"\n", program, int(what.size()),
                     what.data(), least, text.c_str());
    else
        std::fprintf(stderr, "%s: %.*s takes a whole number from %lld to %lld, not \"%s\"\n", program,
                     int(what.size()), what.data(), least, most, text.c_str());
    return std::nullopt;
}

// `text` as a number (a fraction allowed) of at least `least`, or above it
// when `above`; nullopt with a word on stderr for anything else.
inline std::optional<double> Number(const char* program, std::string_view what, const std::string& text,
                                    double least, bool above = false) {
    errno = 0;
    char* end = nullptr;
    const bool starts = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' ||
                                          text[0] == '.');
    const double value = starts ? std::strtod(text.c_str(), &end) : 0;
    if (starts && *end == '\0' && errno == 0 && std::isfinite(value) && (above ? value > least : value >= least))
        return value;
    std::fprintf(stderr, "%s: %.*s takes a number %s %g, not \"%s\"\n", program, int(what.size()), what.data(),
                 above ? "above" : "of at least", least, text.c_str());
    return std::nullopt;
}

// Says on stderr that `path` could not be written and why, from the errno
// the write left (`error`); false, for the caller to return.
inline bool CouldNotWrite(const std::string& path, int error) {
    std::fprintf(stderr, "could not write %s: %s\n", path.c_str(), qv::WriteFailureReason(path, error).c_str());
    return false;
}

}  // namespace qvbench
