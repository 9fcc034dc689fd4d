// Cloud logs through the whole load: calling-environment files listed after
// the log they serve (Open and Open Folder), a broken one, and a file that
// yields no message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "CloudTestSupport.h"

namespace {
namespace cloud_load_test {

using namespace cloudtest;

using qv::app::FolderReadOptions;
using qv::arrayIterator;

namespace {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qvcloud-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const char* kBox = "Error parsing Calling Environment File.";

// The calling log read with both environment files (and the broken one):
// the later file's value, every message found.
void ExpectTokensReplaced(const CloudFixture& fx) {
    auto m = fx.Sips();
    ASSERT_EQ(m.size(), 6u);
    for (const auto& msg : m) EXPECT_EQ(msg->GetIPAddress(), "192.0.2.10");
    EXPECT_EQ(m[0]->GetFromHeaderUser(), "bob");
    EXPECT_NE(m[3]->GetMsgText().find("port 5060"), std::string::npos);
    ASSERT_TRUE(fx.app.Working().callingEnvironment);
    EXPECT_EQ(*fx.app.Working().callingEnvironment->Find("USER"), "bob");
    EXPECT_EQ(*fx.app.Working().callingEnvironment->Find("DEPTH"), R"({"a":[1,2]})");
    EXPECT_EQ(fx.app.Working().callingEnvironment->Size(), 6u);
    EXPECT_EQ(std::count(fx.ui->messages.begin(), fx.ui->messages.end(), kBox), 1);
}

TEST(CloudLoad, OpenReadsTheEnvironmentBeforeTheLog) {
    CloudFixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({Fixture("app_calling.log"), Fixture("c_env_first.dat"), Fixture("c_env_broken.dat"),
                                   Fixture("c_env_second.dat")},
                                  true));
    ExpectTokensReplaced(fx);
    EXPECT_EQ(fx.ui->messages.size(), 1u);  // the box, and no "No known messages"

    // A later open keeps what earlier files of the run loaded.
    fx.ui->messages.clear();
    ASSERT_TRUE(fx.app.ParseFiles({Fixture("app_calling.log")}, true));
    EXPECT_EQ(fx.Sips().size(), 6u);
    EXPECT_EQ(fx.Sips()[0]->GetFromHeaderUser(), "bob");
    EXPECT_TRUE(fx.ui->messages.empty());
}

TEST(CloudLoad, OpenFolderReadsTheEnvironmentBeforeTheLog) {
    TempDir dir;
    // Listed by name: the log comes first.
    for (const char* name : {"app_calling.log", "c_env_broken.dat", "c_env_first.dat", "c_env_second.dat"})
        fs::copy_file(Fixture(name), dir.path() / name);
    CloudFixture fx;
    FolderReadOptions options;
    options.readFiles = "All Files";
    ASSERT_TRUE(fx.app.OpenFolder(options, dir.path()));
    ExpectTokensReplaced(fx);
}

TEST(CloudLoad, EachFileAloneThroughTheLoad) {
    struct Case {
        const char* file;
        int64_t messages;
        bool noMessagesBox;
    };
    const Case cases[] = {
        {"proxy_events.log", 4, false},
        {"appserver_sip.log", 3, false},
        {"conf_server_trace.log", 5, false},
        {"app_calling.log", 5, false},  // no environment: the hidden header stays hidden
        {"sbc_router.log", 0, true},    // read through, no message
        {"c_env_first.dat", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CloudFixture fx;
        ASSERT_TRUE(fx.app.ParseFiles({Fixture(c.file)}, true));
        EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), c.messages);
        const bool box = !fx.ui->messages.empty() && fx.ui->messages[0].rfind("No known messages found", 0) == 0;
        EXPECT_EQ(box, c.noMessagesBox);
        EXPECT_EQ(fx.app.Working().linesProcessed,
                  arrayIterator::FromText(qvtest::ReadFileText(Fixture(c.file))).Count() *
                      (std::string(c.file).ends_with(".dat") ? 0 : 1));
    }
}

}  // namespace

}  // namespace cloud_load_test
}  // namespace
