// The names a note gives its files: the file's own name, or as few of its
// folders as tell it from every other file of the load.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/FileLabels.h"

namespace {
namespace file_labels_test {

using qv::app::NamesThatTellApart;

TEST(FileLabels, NotedFilesShowAsFewFoldersAsTellThemApart) {
    struct Case {
        const char* name;
        std::vector<std::string> noted;
        std::vector<std::string_view> among;
        std::vector<std::string> shown;  // of each noted path, in order
    };
    const std::vector<Case> cases = {
        {"a name of its own", {"/t/a/trace.log"}, {"/t/a/other.log"}, {"trace.log"}},
        {"a name another file of the load has", {"/t/b/node/trace.log"}, {"/t/a/node/trace.log"},
         {"b/node/trace.log"}},
        {"two noted of one name", {"/t/a/x.log", "/t/b/x.log"}, {}, {"a/x.log", "b/x.log"}},
        {"named twice is one file", {"/t/a/x.log", "/t/a/x.log"}, {"/t/a/x.log"}, {"x.log", "x.log"}},
        {"a path that is the tail of another", {"node/x.log"}, {"/t/node/x.log"}, {"node/x.log"}},
        // A folder is named by its own name, "/." and "/" after it or not.
        {"a folder's path ending in a slash", {"/t/a/dir/"}, {"/t/b/dir/."}, {"a/dir"}},
        {"a folder's whole path", {"/nothere/dir/"}, {"/elsewhere/dir/."}, {"/nothere/dir"}},
        {"a folder's path ending in /.", {"fold/."}, {"/t/x.log"}, {"fold"}},
        {"an empty path", {""}, {"/t/x.log"}, {"(an empty name)"}},
        // "." and ".." name no file: the path as given stands for them.
        {"a path ending in ..", {"a/b/.."}, {"/t/x.log"}, {"a/b/.."}},
        {"the folder here", {"./"}, {"/t/x.log"}, {"."}},
        // A tail never reaches back to a "..", which would lead elsewhere,
        // and leaves out the "." parts, which lead nowhere else.
        {"a tail that would begin with ..", {"lnk/../edge/e.log"}, {"edge/e.log"}, {"lnk/../edge/e.log"}},
        {"both of one name, one through ..", {"lnk/../edge/e.log", "edge/e.log"}, {}, {"lnk/../edge/e.log", "edge/e.log"}},
        {"a tail past the ..", {"a/../b/node/x.log"}, {"c/node/x.log"}, {"b/node/x.log"}},
        {"a tail without its . parts", {"./p/./node//x.log"}, {"q/node/x.log"}, {"p/node/x.log"}},
        // Control characters are escaped, in names and in tails.
        {"a name holding a line end", {"evil\nfake.log"}, {"/t/x.log"}, {"evil\\nfake.log"}},
        {"a tail holding a tab", {"a\tb/x.log"}, {"c/x.log"}, {"a\\tb/x.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto names = NamesThatTellApart(c.noted, c.among);
        for (size_t i = 0; i < c.noted.size(); ++i) {
            ASSERT_TRUE(names.count(c.noted[i])) << c.noted[i];
            EXPECT_EQ(names.at(c.noted[i]), c.shown[i]);
        }
    }
}

// Thousands of files of one name in folders of a few names each: a noted
// one shows the folders that differ, whether it is noted alone or with
// more than can be held against every other one by one.
TEST(FileLabels, ManyFilesOfOneNameKeepTheNamesShort) {
    std::vector<std::string> all;
    for (int day = 0; day < 40; ++day)
        for (int node = 0; node < 40; ++node)
            all.push_back("/traces/day" + std::to_string(day) + "/node" + std::to_string(node) + "/SDL001.txt");
    const std::vector<std::string_view> among(all.begin(), all.end());
    const auto one = NamesThatTellApart({all[123]}, among);
    EXPECT_EQ(one.at(all[123]), "day3/node3/SDL001.txt");
    const auto every = NamesThatTellApart(all, among);
    ASSERT_EQ(every.size(), all.size());
    EXPECT_EQ(every.at(all[123]), "day3/node3/SDL001.txt");
    EXPECT_EQ(every.at(all.back()), "day39/node39/SDL001.txt");
}

}  // namespace file_labels_test
}  // namespace
