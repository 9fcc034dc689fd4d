#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/FileOrigin.h"

namespace {
namespace file_origin_test {

using qv::FileOrigin;

TEST(FileOrigin, NameAndPathAreSetApart) {
    FileOrigin f;
    EXPECT_EQ(f.Id(), 0u);
    EXPECT_EQ(f.str(), "");
    EXPECT_EQ(f.Path(), "");

    f = "trace.txt";  // the name; the path stays as it was
    EXPECT_EQ(f.str(), "trace.txt");
    EXPECT_EQ(f.Path(), "");
    f.SetPath("/logs/a/trace.txt");
    EXPECT_EQ(f.str(), "trace.txt");
    EXPECT_EQ(f.Path(), "/logs/a/trace.txt");
    f = std::string("other.txt");
    EXPECT_EQ(f.str(), "other.txt");
    EXPECT_EQ(f.Path(), "/logs/a/trace.txt");
    f.SetPath("");
    f = "";
    EXPECT_EQ(f.Id(), 0u);  // both empty: the pair every default reads
}

TEST(FileOrigin, EqualPairsShareANumber) {
    const FileOrigin a("t.txt", "/x/t.txt");
    const FileOrigin b("t.txt", "/x/t.txt");
    const FileOrigin sameNameOtherFolder("t.txt", "/y/t.txt");
    const FileOrigin swapped("/x/t.txt", "t.txt");
    EXPECT_EQ(a.Id(), b.Id());
    EXPECT_NE(a.Id(), sameNameOtherFolder.Id());
    EXPECT_NE(a.Id(), swapped.Id());
    EXPECT_EQ(sameNameOtherFolder.str(), "t.txt");
    EXPECT_EQ(sameNameOtherFolder.Path(), "/y/t.txt");
    EXPECT_EQ(swapped.str(), "/x/t.txt");
    EXPECT_EQ(swapped.Path(), "t.txt");

    FileOrigin copy;
    copy = a;  // a copy is the number: no look-up
    EXPECT_EQ(copy.Id(), a.Id());
    EXPECT_EQ(std::string("Source Filename: ") + copy, "Source Filename: t.txt");
}

// Readers stamp their files on many threads at once: each thread's pairs
// read back as given, and a pair made on two threads has one number.
TEST(FileOrigin, ThreadsAddingPairsAgree) {
    constexpr int kThreads = 8;
    constexpr int kFiles = 300;  // more than a thread remembers, and across a page of the table
    std::vector<std::vector<uint32_t>> ids(kThreads, std::vector<uint32_t>(kFiles));
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kFiles; ++i) {
                    const std::string name = "f" + std::to_string(i) + ".txt";
                    const std::string path = "/threads/" + std::to_string(i % 7) + "/" + name;
                    FileOrigin f;
                    f = name;
                    f.SetPath(path);
                    if (f.str() != name || f.Path() != path) ++wrong[t];
                    ids[t][i] = f.Id();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << t;
        EXPECT_EQ(ids[t], ids[0]) << t;
    }
    EXPECT_GE(FileOrigin::TableSize(), size_t(kFiles));
}

}  // namespace file_origin_test
}  // namespace
