#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "base/AtomicFile.h"
#include "../support/FileText.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "qv-atomic-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

int Entries(const fs::path& dir) {
    int n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

TEST(AtomicFile, ReplacesTheTargetAndHonoursTheAccess) {
    ScratchDir dir;
    const mode_t mask = ::umask(022);
    struct Case {
        FileAccess access;
        mode_t mode;
    };
    for (const Case& c : {Case{FileAccess::UserDefault, 0644}, Case{FileAccess::OwnerOnly, 0600}}) {
        const fs::path p = dir.path / "out.txt";
        ASSERT_TRUE(WriteFileWholeOrNothing(p, "old", c.access));
        ASSERT_TRUE(WriteFileWholeOrNothing(p, std::string(100000, 'x') + "\n", c.access));
        EXPECT_EQ(qvtest::ReadFileText(p), std::string(100000, 'x') + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        EXPECT_EQ(Entries(dir.path), 1);  // no temporary left beside it
        fs::remove(p);
    }
    ::umask(mask);
}

TEST(AtomicFile, FailureLeavesNothingAndTellsWhy) {
    ScratchDir dir;
    errno = 0;
    EXPECT_FALSE(WriteFileWholeOrNothing(dir.path / "no/such/folder/x.txt", "x"));
    EXPECT_EQ(errno, ENOENT);
    // A folder in the target's place: the rename fails, the folder stays.
    fs::create_directory(dir.path / "taken");
    fs::create_directory(dir.path / "taken" / "inner");
    EXPECT_FALSE(WriteFileWholeOrNothing(dir.path / "taken", "x"));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(fs::is_directory(dir.path / "taken" / "inner"));
    EXPECT_EQ(Entries(dir.path), 1);
}

TEST(AtomicFile, PiecesAreWrittenAsMadeAndAFailingProducerLeavesNothing) {
    ScratchDir d;
    const fs::path p = d.path / "pieces.txt";
    // Small pieces gathered, one piece larger than a write chunk passed through.
    const std::string big(3 << 20, 'x');
    ASSERT_TRUE(WriteFileWholeOrNothing(p, [&](const TextSink& sink) {
        for (int i = 0; i < 1000; ++i) sink("line " + std::to_string(i) + "\n");
        sink(big);
        sink("end\n");
    }));
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "line " + std::to_string(i) + "\n";
    expected += big + "end\n";
    EXPECT_TRUE(qvtest::ReadFileText(p) == expected);

    // A producer that fails part-way keeps the old file and leaves no temporary.
    EXPECT_THROW(WriteFileWholeOrNothing(p,
                                         [&](const TextSink& sink) {
                                             sink("half");
                                             throw std::runtime_error("disk on fire");
                                         }),
                 std::runtime_error);
    EXPECT_TRUE(qvtest::ReadFileText(p) == expected);
    EXPECT_EQ(Entries(d.path), 1);
}
