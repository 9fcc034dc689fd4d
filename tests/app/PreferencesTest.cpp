/*
 * Checks how the preference store reads its JSON file, changes values in memory and writes them
 * back, and how the app's open event fills in what the file lacks. The tests that use the disk
 * first build a ConfigDir, which leads the store to a temporary folder through the environment,
 * and then write a file there for Load or Event_Open to find. Load has to come before Save, even
 * when it finds nothing usable. What was saved is checked through the file's text or a second
 * Prefs, so that values still in memory cannot hide a failed write. The environment belongs to the
 * whole process, so these tests must not run at the same time on several threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "app/Preferences.h"
#include "../support/FileText.h"

namespace {
namespace preferences_test {

using namespace qvtest;
using qv::app::PreferencesModule::Prefs;

namespace {

// Redirects the store for as long as it lives, so it has to be built before the Prefs or Fixture
// that looks the path up. The destructor's body runs before dir is destroyed, so the variable
// never names a folder that is already gone.
struct ConfigDir {
    TempDir dir;
    ConfigDir() { setenv("QUORVANE_CONFIG_DIR", dir.path().c_str(), 1); }
    ~ConfigDir() { unsetenv("QUORVANE_CONFIG_DIR"); }
    std::filesystem::path File() const { return dir / "Quorvane/Quorvane.pref"; }
};

}  // namespace

TEST(Preferences, LoadResultByFileContent) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        bool loaded;
    };
    // The outer object counts as one level: with 63 arrays the depth is 64, which still loads;
    // with 64 arrays it is 65, and the file is refused.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"empty object", "{}", true},
        {"empty file", "", false},
        {"not JSON", "SortWithTimezone=true", false},
        {"JSON but not an object", "[1,2]", false},
        {"valid", R"({"SortWithTimezone": false})", true},
        {"nested 64 deep", R"({"x": )" + std::string(63, '[') + std::string(63, ']') + "}", true},
        {"nested past the limit", R"({"x": )" + std::string(64, '[') + std::string(64, ']') + "}", false},
    };
    for (const auto& c : cases) {
        ConfigDir cfg;
        if (c.content) WriteFile(cfg.File(), *c.content);
        Prefs p("Quorvane");
        EXPECT_EQ(p.Load(), c.loaded) << c.name;
        // The path has to be set even when Load fails, since a later Save writes there.
        EXPECT_EQ(p.mPreferencesFile, cfg.File().string()) << c.name;
        // A refused file leaves nothing behind, so defaults can be filled in without mixing with
        // half-read values.
        if (!c.loaded) {
            EXPECT_TRUE(p.mPreferences.empty()) << c.name;
        }
    }
}

TEST(Preferences, UnreadableFileIsNotAnError) {
    ConfigDir cfg;
    // Something exists at the path but cannot be read as a file; Load must answer false instead of
    // throwing.
    std::filesystem::create_directories(cfg.File());  // a folder where the file should be
    Prefs p("Quorvane");
    EXPECT_FALSE(p.Load());
}

TEST(Preferences, SaveBeforeLoadWritesNothing) {
    ConfigDir cfg;
    Prefs p("Quorvane");
    p.Set("GMTHourOffset", "+01");
    // A successful Load is not required, only an attempt: the deeply nested case below saves after
    // Load returned false.
    EXPECT_FALSE(p.Save());
    EXPECT_FALSE(std::filesystem::exists(cfg.File()));
}

TEST(Preferences, SaveRoundTripKeepsUnknownMembersAndLeavesNoTemporary) {
    ConfigDir cfg;
    WriteFile(cfg.File(), R"({"Other": {"x": 1}, "SortWithTimezone": true})");
    Prefs p("Quorvane");
    ASSERT_TRUE(p.Load());
    p.Set("SortWithTimezone", false);
    EXPECT_EQ(p.Get("SortWithTimezone"), false);
    // The only "true" in the file is the old value, so finding it shows that Set touched memory
    // alone.
    EXPECT_NE(ReadFileText(cfg.File()).find("true"), std::string::npos);  // unchanged until Save
    ASSERT_TRUE(p.Save());

    Prefs q("Quorvane");
    ASSERT_TRUE(q.Load());
    EXPECT_EQ(q.Get("SortWithTimezone"), false);
    // Members the app does not know stay in the loaded JSON and are written back with the rest.
    EXPECT_EQ(q.Get("Other")["x"], 1);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(cfg.File().parent_path())) ++files, (void)e;
    // A temporary file left beside the saved one would make this 2.
    EXPECT_EQ(files, 1);
}

// A file nested 100,000 deep was read whole and then overflowed the stack
// when saved; it is refused as not JSON, and the store saves as if it had
// no file.
TEST(Preferences, DeeplyNestedFileIsNotJsonAndSavesSmall) {
    ConfigDir cfg;
    const std::string deep(100'000, '[');
    WriteFile(cfg.File(), R"({"SortWithTimezone": false, "x": )" + deep + std::string(100'000, ']') + R"(, "y": 1})");
    Prefs p("Quorvane");
    EXPECT_FALSE(p.Load());
    qv::app::PreferencesModule::EnsureDefaults(p);
    ASSERT_TRUE(p.Save());
    const std::string saved = ReadFileText(cfg.File());
    // The refused file had over 200,000 bytes, so a small result without "x" shows that none of
    // its nesting was carried over.
    EXPECT_LT(saved.size(), 200u);
    EXPECT_EQ(saved.find("\"x\""), std::string::npos);
    Prefs q("Quorvane");
    ASSERT_TRUE(q.Load());
    // The refused file said false; true can only come from EnsureDefaults.
    EXPECT_EQ(q.Get("SortWithTimezone"), true);
}

TEST(Preferences, FailedSaveLeavesTheOldFileWhole) {
    ConfigDir cfg;
    WriteFile(cfg.File(), R"({"GMTHourOffset": "00"})");
    Prefs p("Quorvane");
    ASSERT_TRUE(p.Load());
    p.Set("GMTHourOffset", "+02");
    // Point the store at a path whose folder is a file: the write cannot happen.
    WriteFile(cfg.dir / "blocker", "x");
    // A regular file cannot act as a folder, so this write fails whatever rights the user has,
    // which removing write permission would not ensure.
    p.mPreferencesFile = (cfg.dir / "blocker" / "Quorvane.pref").string();
    EXPECT_FALSE(p.Save());
    EXPECT_EQ(ReadFileText(cfg.File()), R"({"GMTHourOffset": "00"})");
}

TEST(Preferences, MissingKeyRaisesQuotingTheKey) {
    Prefs p("Quorvane");
    // Caught by hand because the text is checked as well as the type; FAIL ends the test if Get
    // returns.
    try {
        p.Get("X");
        FAIL();
    } catch (const qv::app::PreferencesModule::PreferenceNotFoundException& e) {
        EXPECT_STREQ(e.what(), "Preference value 'X' does not exist.");
    }
}

TEST(Preferences, OpenEventPutsDefaultsAndGoesOn) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool sortWithTimezone;
        std::string hour;
        std::string minute = "00";
    };
    // Values are judged one by one when the file parses, but a file refused as a whole loses even
    // its good ones: "too deep" holds "+05" and still ends at "00".
    const std::vector<Case> cases = {
        {"no file", std::nullopt, true, "00"},
        {"one key", R"({"SortWithTimezone": false})", false, "00"},
        {"wrong types", R"({"SortWithTimezone": "no", "GMTHourOffset": [5], "GMTMinuteOffset": 1.5})", true, "00"},
        // A whole number is read as the offset it names, not reset.
        {"numbers", R"({"GMTHourOffset": 5, "GMTMinuteOffset": 30})", true, "+05", "30"},
        {"negative number", R"({"GMTHourOffset": -3})", true, "-03"},
        {"number no row carries", R"({"GMTHourOffset": 99, "GMTMinuteOffset": 7})", true, "00"},
        {"invalid", "{{{", true, "00"},
        {"too deep", R"({"GMTHourOffset": "+05", "x": )" + std::string(100, '[') + std::string(100, ']') + "}",
         true, "00"},
        {"kept", R"({"GMTHourOffset": "+05"})", true, "+05"},
    };
    for (const auto& c : cases) {
        ConfigDir cfg;
        if (c.content) WriteFile(cfg.File(), *c.content);
        // Declared after cfg, so the app starts with the folder redirected and is destroyed before
        // the variable is unset.
        Fixture fx;
        fx.app.Event_Open({"/path/quorvane", "a.txt", "b.txt"});
        auto& prefs = *qv::app::PreferencesModule::Preferences;
        EXPECT_EQ(prefs.Get("SortWithTimezone"), c.sortWithTimezone) << c.name;
        EXPECT_EQ(prefs.Get("GMTHourOffset"), c.hour) << c.name;
        EXPECT_EQ(prefs.Get("GMTMinuteOffset"), c.minute) << c.name;
        // No case stores this key, so its value shows that a default was added beside the stored
        // ones.
        EXPECT_EQ(prefs.Get("RemoveDuplicateMessageInMsd"), true) << c.name;
        // Later steps ran: the arguments are kept and facdec was looked for.
        EXPECT_EQ(fx.app.cliArgs.size(), 3u) << c.name;
        EXPECT_TRUE(fx.HasRow("Attempting to start facdec: /")) << c.name;
        // Nothing is saved by the open event.
        if (!c.content) {
            EXPECT_FALSE(std::filesystem::exists(cfg.File())) << c.name;
        }
        fx.app.Event_Close();
    }
}

// The order of preference is QUORVANE_CONFIG_DIR, then XDG_CONFIG_HOME, then .config under HOME.
// Each step removes the variable that ranks higher, to let the next one show.
TEST(Preferences, DataFolderFollowsTheEnvironment) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv or unsetenv has
    // changed the variable.
    std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("QUORVANE_CONFIG_DIR", "/tmp/qv-cfg", 1);
    EXPECT_EQ(qv::app::PreferencesModule::ApplicationDataFolder(), "/tmp/qv-cfg");
    unsetenv("QUORVANE_CONFIG_DIR");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(qv::app::PreferencesModule::ApplicationDataFolder(), "/tmp/xdg");
    unsetenv("XDG_CONFIG_HOME");
    if (const char* home = std::getenv("HOME")) {
        EXPECT_EQ(qv::app::PreferencesModule::ApplicationDataFolder(), std::string(home) + "/.config");
    }
    if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

}  // namespace preferences_test
}  // namespace
