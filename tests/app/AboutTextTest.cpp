// The about box's label: the exact version line, the credit and the address
// on their own lines, separated by carriage returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>
#include <string>

#include "app/AboutText.h"
#include "app/LinkedLibraries.h"
#include "app/App.h"

namespace {
namespace about_text_test {

using qv::app::App;
using qv::app::TheApp;

TEST(AboutText, LabelWithTheExactVersion) {
    struct Case {
        int64_t major, minor, bug, build;
        const char* label;
    };
    const Case cases[] = {
        {15, 0, 3, 10, "Quorvane Version 15.0(3) build 10\rby us\r\rhttps://example.test/"},
        {1, 0, 0, 0, "Quorvane Version 1.0(0) build 0\rby us\r\rhttps://example.test/"},  // zeros shown, not dropped
        {2, 10, 12, 1234, "Quorvane Version 2.10(12) build 1234\rby us\r\rhttps://example.test/"},  // no padding
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::app::AboutLabelText(c.major, c.minor, c.bug, c.build, "by us", "https://example.test/"), c.label);
    }
}

TEST(AboutText, ApplicationVersionAndNotices) {
    const App& app = TheApp();
    const std::string label = qv::app::AboutLabelText(app.MajorVersion(), app.MinorVersion(), app.BugVersion(),
                                                      app.NonReleaseVersion(), qv::app::kAboutCredit, "x");
    EXPECT_EQ(label.rfind("Quorvane Version " + std::to_string(app.MajorVersion()) + ".", 0), 0u);
    EXPECT_EQ(label.find('\n'), std::string::npos);
    const std::string notices = qv::app::ThirdPartyNotices();
    std::vector<std::string> libraries = {"zlib", "libcurl", "PCRE2", "nlohmann-json", "pugixml", "GoogleTest"};
    if (qv::build::kZstdLinked) libraries.push_back("Zstandard (zstd)");
    // The window layer (and with it Qt) is part of the program only when built.
    if (qv::build::kGuiLinked) libraries.push_back("Qt 6 (Qt Base: Widgets, GUI, Core)");
    for (const std::string& library : libraries) {
        EXPECT_NE(notices.find(library), std::string::npos) << library << " in\n" << notices;
    }
    // Qt Network is no part of the program: nothing uses it, nothing loads it;
    // nor is OpenSSL, whose one digest the program makes itself.
    EXPECT_EQ(notices.find("Network"), std::string::npos) << notices;
    EXPECT_EQ(notices.find("OpenSSL"), std::string::npos) << notices;
}

TEST(AboutText, TheLinkLinesNameEveryLibraryAndEachHasANotice) {
    // The list is read from the link lines of the core and the window layer.
    std::vector<std::string_view> linked(std::begin(qv::build::kLinkedLibraries), std::end(qv::build::kLinkedLibraries));
    std::vector<std::string_view> expected = {"ZLIB::ZLIB",       "CURL::libcurl",   "PkgConfig::PCRE2",
                                              "nlohmann_json::nlohmann_json", "pugixml::pugixml"};
    if (qv::build::kZstdLinked) expected.push_back("PkgConfig::ZSTD");
    if (qv::build::kGuiLinked) {
        for (std::string_view qt : {"Qt6::Widgets", "Qt6::Core", "Qt6::Gui"}) expected.push_back(qt);
    }
    EXPECT_EQ(std::find(linked.begin(), linked.end(), "Qt6::Network"), linked.end());
    for (std::string_view library : expected) {
        EXPECT_NE(std::find(linked.begin(), linked.end(), library), linked.end()) << library;
    }
    // Whatever else a link line gains must come with its notice.
    const std::string notices = qv::app::ThirdPartyNotices();
    for (std::string_view library : linked) {
        const qv::app::LibraryNotice* notice = qv::app::NoticeOf(library);
        ASSERT_NE(notice, nullptr) << library << " is linked but has no notice";
        EXPECT_NE(notices.find(notice->name), std::string::npos) << library;
        EXPECT_NE(notices.find(notice->notice), std::string::npos) << library;
    }
}

TEST(AboutText, NoticesFollowTheListGiven) {
    const std::string_view linked[] = {"ZLIB::ZLIB", "Qt6::Widgets", "Other::Library", "Qt6::Gui"};
    EXPECT_EQ(qv::app::ThirdPartyNotices(linked),
              "Quorvane is built with these libraries; each keeps its own licence.\n"
              "\n"
              "zlib\n"
              "Jean-loup Gailly and Mark Adler. zlib License.\n"
              "\n"
              "Qt 6 (Qt Base: Widgets, GUI)\n"
              "The Qt Company Ltd. and other contributors. GNU Lesser General Public License, version 3.\n"
              "\n"
              "Other::Library\n"  // named even without a notice written for it
              "\n"
              "The tests, not the program, also use:\n"
              "\n"
              "GoogleTest\n"
              "Google LLC. BSD License (3-clause).\n");
}

// The network library is not linked: the update checker opens it when it
// first runs, and the box does not say the program is built with it alone.
TEST(AboutText, TheNetworkLibraryIsSaidToBeOpenedAtRunTime) {
    const std::string_view linked[] = {"CURL::libcurl"};
    const std::string notices = qv::app::ThirdPartyNotices(linked);
    EXPECT_NE(notices.find("\nlibcurl (opened at run time)\nDaniel Stenberg"), std::string::npos) << notices;
}

}  // namespace about_text_test
}  // namespace
