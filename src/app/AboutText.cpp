/*
 * Joins the version label from its parts and turns link-line names into paragraphs of licence
 * notices. A constant table pairs the known names with their notices, and NoticeOf looks them up
 * there. ThirdPartyNotices first gathers the paragraphs in link order, merging the modules of one
 * group, and only then writes them out as text. No state is kept between calls.
 */
#include "app/AboutText.h"

#include <vector>

#include "app/LinkedLibraries.h"

namespace qv::app {

namespace {

// Both the key that joins the modules and the start of their title. The parenthesis stays open
// until the paragraph is written: Core, GUI and Widgets give "Qt 6 (Qt Base: Core, GUI, Widgets)".
constexpr std::string_view kQt = "Qt 6 (Qt Base: ";
constexpr std::string_view kQtNotice =
    "The Qt Company Ltd. and other contributors. GNU Lesser General Public License, version 3.";

// One row per link-line name a build of ours may have.
constexpr LibraryNotice kNotices[] = {
    {.target = "Qt6::Core", .name = "Core", .notice = kQtNotice, .group = kQt},
    {.target = "Qt6::Gui", .name = "GUI", .notice = kQtNotice, .group = kQt},
    {.target = "Qt6::Widgets", .name = "Widgets", .notice = kQtNotice, .group = kQt},
    {.target = "ZLIB::ZLIB", .name = "zlib", .notice = "Jean-loup Gailly and Mark Adler. zlib License."},
    // Not linked: the update checker opens it when it first runs (see net/CurlLibrary.cpp).
    {.target = "CURL::libcurl",
     .name = "libcurl (opened at run time)",
     .notice = "Daniel Stenberg and many contributors. curl License (MIT/X derivative)."},
    {.target = "PkgConfig::PCRE2",
     .name = "PCRE2",
     .notice = "Philip Hazel and the University of Cambridge. BSD License (3-clause) with the PCRE2 exemption."},
    {.target = "nlohmann_json::nlohmann_json",
     .name = "JSON for Modern C++ (nlohmann-json)",
     .notice = "Niels Lohmann. MIT License."},
    {.target = "pugixml::pugixml", .name = "pugixml", .notice = "Arseny Kapoulkine. MIT License."},
    // The windows ask an X11 window manager for the frames it draws (ui/common/NativeFrame.cpp).
    {.target = "PkgConfig::QV_XCB",
     .name = "libxcb",
     .notice = "Bart Massey, Jamey Sharp, Josh Triplett and other contributors. MIT License (X11)."},
    {.target = "PkgConfig::ZSTD",
     .name = "Zstandard (zstd)",
     .notice = "Meta Platforms, Inc. and affiliates. BSD License (3-clause), or GNU General Public License, "
               "version 2."},
};

}  // namespace

std::string AboutLabelText(int64_t major, int64_t minor, int64_t bug, int64_t build, std::string_view credit,
                           std::string_view address) {
    // The numbers 2, 0, 1 and 15 give "Quorvane Version 2.0(1) build 15".
    std::string text = "Quorvane Version " + std::to_string(major) + "." + std::to_string(minor) + "(" +
                       std::to_string(bug) + ") build " + std::to_string(build);
    text += '\r';
    text += credit;
    text += "\r\r";
    text += address;
    return text;
}

// Whole names are compared, case included. The pointer leads into the constant table, so it stays
// valid for the whole run and the caller must not free it.
const LibraryNotice* NoticeOf(std::string_view target) {
    for (const LibraryNotice& n : kNotices) {
        if (n.target == target) return &n;
    }
    return nullptr;
}

std::string ThirdPartyNotices(std::span<const std::string_view> linked) {
    // Paragraphs in link order; the modules of a group join the paragraph
    // its first module opened.
    struct Paragraph {
        std::string_view group = {};
        // Owned, unlike the views beside it, because it grows with each module that joins.
        std::string title = {};
        std::string_view notice = {};
    };
    std::vector<Paragraph> paragraphs;
    for (std::string_view target : linked) {
        const LibraryNotice* n = NoticeOf(target);
        if (!n) {
            paragraphs.push_back({.title = std::string(target)});
            continue;
        }
        Paragraph* into = nullptr;
        for (Paragraph& p : paragraphs) {
            // Without the test for an empty group, ungrouped libraries would compare equal and run
            // into one paragraph. The pointer is used before the next push_back, which may move
            // the paragraphs.
            if (!n->group.empty() && p.group == n->group) into = &p;
        }
        if (into) {
            into->title += ", " + std::string(n->name);
        } else if (!n->group.empty()) {
            // The notice is taken from the first module only, so rows that share a group need the
            // same notice.
            paragraphs.push_back({.group = n->group, .title = std::string(n->group) + std::string(n->name),
                                  .notice = n->notice});
        } else {
            paragraphs.push_back({.title = std::string(n->name), .notice = n->notice});
        }
    }
    std::string text = "Quorvane is built with these libraries; each keeps its own licence.\n";
    for (const Paragraph& p : paragraphs) {
        text += "\n" + p.title + (p.group.empty() ? "" : ")") + "\n";
        // A name without a row in the table gets its title line alone.
        if (!p.notice.empty()) text += std::string(p.notice) + "\n";
    }
    text += "\n"
            "The tests, not the program, also use:\n"
            "\n"
            "GoogleTest\n"
            "Google LLC. BSD License (3-clause).\n";
    return text;
}

std::string ThirdPartyNotices() { return ThirdPartyNotices(qv::build::kLinkedLibraries); }

}  // namespace qv::app
