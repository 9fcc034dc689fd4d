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
        {"no name of its own", {"/nothere/dir/"}, {"/elsewhere/dir/"}, {"/nothere/dir/"}},
        {"an empty path", {""}, {"/t/x.log"}, {"(an empty name)"}},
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
