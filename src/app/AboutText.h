// Texts of the about box: the label with the exact version, and the notices
// of the libraries the program is built with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::app {

inline constexpr const char* kAboutCredit = "Written by the Quorvane developers, for the engineers who read the traces.";

// "Quorvane Version " major "." minor "(" bug ") build " build, a CR, the
// credit line, two CRs and the address. Numbers are plain decimals: a 0 is
// written as 0, nothing is padded.
std::string AboutLabelText(int64_t major, int64_t minor, int64_t bug, int64_t build, std::string_view credit,
                           std::string_view address);

// The notice of one third-party library as its link-line name (e.g.
// "ZLIB::ZLIB") gives it: the name shown and the authors and licence.
// The modules of one product (Qt's) share one paragraph, under `group`.
struct LibraryNotice {
    std::string_view target;
    std::string_view name;
    std::string_view notice;
    std::string_view group = {};
};
// The notice of a link-line name; null for a name no notice is written for.
const LibraryNotice* NoticeOf(std::string_view target);

// The third-party libraries the build links (qv::build::kLinkedLibraries)
// with their licences, one paragraph each, LF line ends; then the libraries
// only the tests use.
std::string ThirdPartyNotices();
// The same for the given link-line names; a name without a notice is still
// named, on a paragraph of its own.
std::string ThirdPartyNotices(std::span<const std::string_view> linked);

}  // namespace qv::app
