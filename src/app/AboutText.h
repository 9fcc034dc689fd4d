// Texts of the about box: the label with the exact version, and the notices
// of the libraries the program is built with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::app {

inline constexpr const char* kAboutCredit = "Written by the Quorvane developers, for the engineers who read the traces.";

// "Quorvane Version " major "." minor "(" bug ") build " build, a CR, the
// credit line, two CRs and the address. Numbers are plain decimals: a 0 is
// written as 0, nothing is padded.
std::string AboutLabelText(int64_t major, int64_t minor, int64_t bug, int64_t build, std::string_view credit,
                           std::string_view address);

// The third-party libraries with their licences, one paragraph each, LF line ends.
std::string ThirdPartyNotices();

}  // namespace qv::app
