// How the words to the user name a file: by the name the user gave, never by
// a part of it that means something else, and on one line whatever bytes the
// name holds (in the end-of-load box, the progress box and the debug log).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "model/MessageList.h"
#include "../support/FileText.h"

namespace {
namespace shown_names_test {

using namespace qvtest;
namespace fs = std::filesystem;
using qv::FileRef;

namespace {

const std::string kHead = "Some files were not read, or not read to the end:\n\n";

// A phone log of four messages: the load finds something, so its box names
// the files that gave nothing.
FileRef WriteTrace(const fs::path& p) {
    return WriteFile(p, ReadFileText(fs::path(QV_FIXTURE_DIR) / "sip_logs/phone.log"));
}

// The names the progress box gave as "Current File", each once, in order.
std::vector<std::string> CurrentFiles(const qv::app::HeadlessUi& ui) {
    std::vector<std::string> named;
    const std::string head = "Current File: ";
    for (const auto& p : ui.progress) {
        if (p.textLine2.rfind(head, 0) != 0) continue;
        const std::string name = p.textLine2.substr(head.size());
        if (named.empty() || named.back() != name) named.push_back(name);
    }
    return named;
}

}  // namespace

// A name that holds a line end would read as two notes, the second one made
// up by whoever named the file: it is shown escaped, in every word on it.
TEST(ShownNames, ANameHoldingControlCharactersStaysOnOneLine) {
    TempDir dir;
    const std::string evil = "evil\nfake.log: it holds 9 calls\x1b[2K";
    const std::string shown = "evil\\nfake.log: it holds 9 calls\\x1b[2K";
    WriteFile(dir / evil, "");
    const FileRef good = WriteTrace(dir / "good.log");
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({dir / evil, good}, true));
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    EXPECT_EQ(fx.ui->messages[0], kHead + shown + ": it is empty");
    EXPECT_EQ(CurrentFiles(*fx.ui), (std::vector<std::string>{shown, "good.log"}));
    int rows = 0;
    for (const std::string& row : fx.ui->debugRows) {
        if (row.find("fake.log") == std::string::npos) continue;
        ++rows;
        EXPECT_EQ(row.find_first_of("\n\x1b"), std::string::npos) << row;
    }
    EXPECT_GT(rows, 0);
}

// "." and ".." name no file, and a slash at the end names the folder before
// it; a name told apart by its folders never reaches back through a "..".
TEST(ShownNames, AFileIsNamedByWhatTheUserGave) {
    TempDir dir;
    InFolder here(dir.path());
    WriteTrace(dir / "good.log");
    const FileRef good = "good.log";
    fs::create_directories(dir / "fold");
    WriteFile(dir / "edge/e.log", "");
    WriteFile(dir / "other/edge/e.log", "");
    fs::create_directories(dir / "other/sub");
    fs::create_directory_symlink("other/sub", "lnk");  // lnk/.. is other
    struct Case {
        const char* name;
        std::vector<FileRef> files;
        std::string says;
        std::vector<std::string> current;  // what the progress box names
    };
    const std::vector<Case> cases = {
        {"a missing folder's dot", {"nothere/.", good},
         kHead + "nothere: it could not be opened (No such file or directory)", {"nothere", "good.log"}},
        {"a folder given with a slash", {"fold/", good}, kHead + "fold: it is a folder, not a file", {"fold", "good.log"}},
        {"a path ending in ..", {"nothere/..", good},
         kHead + "nothere/..: it could not be opened (No such file or directory)", {"nothere/..", "good.log"}},
        {"an empty path", {FileRef(""), good}, kHead + "(an empty name): it could not be opened (No such file or directory)",
         {"(an empty name)", "good.log"}},
        {"two files of one name, one through ..", {"lnk/../edge/e.log", "edge/e.log", good},
         kHead + "lnk/../edge/e.log: it is empty\nedge/e.log: it is empty", {"e.log", "good.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        ASSERT_TRUE(fx.app.ParseFiles(c.files, true));
        EXPECT_EQ(fx.ui->messages, std::vector<std::string>{c.says});
        EXPECT_EQ(CurrentFiles(*fx.ui), c.current);
    }
    // Open Folder of a folder given with a slash names the folder by its name.
    WriteFile(dir / "fold/empty.log", "");
    Fixture fx;
    qv::app::FolderReadOptions all;
    all.readFiles = "All Files";
    ASSERT_TRUE(fx.app.OpenFolder(all, "fold/"));
    ASSERT_EQ(fx.ui->messages.size(), 1u);
    EXPECT_EQ(fx.ui->messages[0].rfind("No known messages found in fold. ", 0), 0u) << fx.ui->messages[0];
    // The walk first, then the files it found.
    ASSERT_GE(fx.ui->progress.size(), 2u);
    EXPECT_EQ(fx.ui->progress[0].textLine1, "Looking for files in fold");
    EXPECT_EQ(fx.ui->progress[1].textLine1, "Opening file 1 of 1 from folder fold");
}

}  // namespace shown_names_test
}  // namespace
