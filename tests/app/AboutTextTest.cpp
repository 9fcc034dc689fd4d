// The about box's label: the exact version line, the credit and the address
// on their own lines, separated by carriage returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/AboutText.h"
#include "app/App.h"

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
    for (const char* library : {"zlib", "libcurl", "PCRE2", "nlohmann-json", "pugixml", "OpenSSL", "Qt 6", "GoogleTest"}) {
        EXPECT_NE(notices.find(library), std::string::npos) << library;
    }
}
