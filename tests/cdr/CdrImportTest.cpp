// Importing raw CDR files: line ends, gzip, folders (a pipe among the files),
// files that cannot be read, and the sort at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "cdr/CallList.h"
#include "cdr/CdrColumnText.h"
#include "cdr/CdrImport.h"
#include "../support/FileText.h"

namespace {
namespace cdr_import_test {

namespace fs = std::filesystem;
using namespace qv::cdr;

namespace {

// The build has to define QV_FIXTURE_DIR. The tests below count on this file holding exactly three
// records of type 1 with CRLF line ends.
const fs::path kFixture = fs::path(QV_FIXTURE_DIR) / "cdr" / "cdr_calls.csv";

void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// The search resumes after the inserted text, so a replacement is not scanned again. An empty from
// would match at every position and the loop would never end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}
// A failed ASSERT_NE returns from this helper only; the calling test goes on with the failure
// recorded.
void WriteGzip(const fs::path& p, const std::string& text) {
    gzFile gz = gzopen(p.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), unsigned(text.size()));
    gzclose(gz);
}

class CdrImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running side by side out of each
        // other's folders; remove_all then clears what an earlier run may have left.
        dir = fs::temp_directory_path() / ("qv-cdr-import-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        env.debug = [this](const std::string& row) { debugRows.push_back(row); };
        // Lists whatever is not a folder, pipes included, so skipping a pipe is left to the
        // importer. Directory iteration has no defined order; the sort makes the file order
        // repeatable.
        env.listFolder = [](const fs::path& folder) {
            std::vector<fs::path> out;
            for (auto& e : fs::recursive_directory_iterator(folder)) {
                if (!e.is_directory()) out.push_back(e.path());
            }
            std::sort(out.begin(), out.end());
            return out;
        };
    }
    void TearDown() override { fs::remove_all(dir); }

    // The call ids of the list, in list order.
    static std::vector<std::string> Ids(CallList& list) {
        std::vector<std::string> ids;
        for (int64_t n = 1; n <= list.GetNumCalls(); ++n)
            ids.push_back(ColumnText(*list.GetCallN(n), "globalCallID_callId"));
        return ids;
    }

    fs::path dir;
    CdrImportEnv env;
    std::vector<std::string> debugRows;
};

const std::vector<std::string> kSorted = {"69999", "70001", "70002"};

}  // namespace

TEST_F(CdrImportTest, FixtureGivesItsTypeOneRecordsSortedWithoutLineEnds) {
    CallList list;
    CdrImportResult r = ImportCdrFiles({kFixture}, list, env);
    EXPECT_EQ(r.filesRead, 1);
    EXPECT_EQ(r.recordsAdded, 3);
    EXPECT_TRUE(r.readErrors.empty());
    EXPECT_TRUE(r.unopened.empty());
    EXPECT_EQ(Ids(list), kSorted);
    // The quoted comma stays inside its field; the fields after it are in place.
    const CdrDataStruct& b = *list.GetCallN(3);
    EXPECT_EQ(ColumnText(b, "comment"), "Sales, West");
    EXPECT_EQ(ColumnText(b, "authCodeDescription"), "");
    EXPECT_EQ(ColumnText(b, "outpulsedCallingPartyNumber"), "4085552002");
    EXPECT_EQ(ColumnText(b, "destIpv4v6Addr"), "2001:db8::20");
    for (int64_t n = 1; n <= list.GetNumCalls(); ++n) {
        EXPECT_EQ(ColumnText(*list.GetCallN(n), "rawString").find('\r'), std::string::npos);
        // This is the last column, position 132, where a carriage return left on the line would
        // end up.
        EXPECT_EQ(ColumnText(*list.GetCallN(n), "destDeviceSessionID").find('\r'), std::string::npos);
    }
}

TEST_F(CdrImportTest, LineEndsAndGzipGiveTheSameRecords) {
    const std::string crlf = qvtest::ReadFileText(kFixture);
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    CallList reference;
    ImportCdrFiles({kFixture}, reference, env);

    struct Variant {
        const char* name;
        std::string text;
        bool gzip;
    };
    // The substr drops the last two characters, so the fixture has to end in a single CRLF.
    const Variant variants[] = {
        {"lf.csv", Replace(crlf, "\r\n", "\n"), false},
        {"cr.csv", Replace(crlf, "\r\n", "\r"), false},
        {"no-final-end.csv", crlf.substr(0, crlf.size() - 2), false},
        {"calls.csv.gz", crlf, true},
        {"calls.gz", Replace(crlf, "\r\n", "\r"), true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        if (v.gzip) WriteGzip(dir / v.name, v.text);
        else WriteAll(dir / v.name, v.text);
        CallList list;
        CdrImportResult r = ImportCdrFiles({dir / v.name}, list, env);
        EXPECT_EQ(r.recordsAdded, 3);
        // Stops the test on a mismatch, since the loop below dereferences calls 1 to 3.
        ASSERT_EQ(Ids(list), kSorted);
        for (int64_t n = 1; n <= 3; ++n)
            EXPECT_EQ(ColumnText(*list.GetCallN(n), "rawString"), ColumnText(*reference.GetCallN(n), "rawString"));
    }
}

// A CRLF pair is one line end, while \r\r and \n\r are two, with an empty line between. The last
// line, e, has no end and needs Finish to come out. A cut at 2 parts the first \r from its \n, and
// that \n must not add an empty line.
TEST(CdrLineCutter, LineEndsSplitAcrossReadBlocks) {
    const std::string text = "a\r\nb\r\rc\n\rd\r\n\ne";
    const std::vector<std::string> expected = {"a", "b", "", "c", "", "d", "", "e"};
    // Every cut into two blocks, an empty block included, gives the same lines.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        std::vector<std::string> lines;
        CdrLineCutter cutter([&](std::string_view l) { lines.emplace_back(l); });
        cutter.Feed(std::string_view(text).substr(0, cut));
        cutter.Feed(std::string_view(text).substr(cut));
        cutter.Finish();
        EXPECT_EQ(lines, expected) << "cut at " << cut;
    }
    CallList list;
    // Three lines count: the quoted type 1, the bare 1 after a lone \r, and the final 1 with no
    // other fields and no line end. Types 2 and h are left out.
    EXPECT_EQ(AddCdrRecordsFromText("\"1\",1,5\r\n2,1,6\r1,1,7\n\"h\",\"1\"\n1", list), 3);
}

TEST_F(CdrImportTest, FolderWalkSkipsPipesAndFilesThatAreNotRecords) {
    fs::create_directories(dir / "a" / "deep");
    fs::copy_file(kFixture, dir / "a" / "deep" / "one.csv");
    WriteGzip(dir / "a" / "two.gz", qvtest::ReadFileText(kFixture));
    // The first field has to be 1 as a whole: 1x makes no record, so this file adds nothing.
    WriteAll(dir / "a" / "notes.txt", "no records here\n1x,2\n");
    WriteAll(dir / "a" / "empty.csv", "");
    // Opening a pipe for reading normally blocks until some process opens it for writing. None
    // does here, so such an open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "a" / "pipe.csv").c_str(), 0600), 0);

    CallList list;
    CdrImportResult r = ImportCdrFiles({dir / "a"}, list, env);  // must not wait on the pipe
    EXPECT_EQ(r.recordsAdded, 6);
    EXPECT_EQ(list.GetNumCalls(), 6);
    // A skipped pipe is not reported as a file that failed to open; it shows up in the debug row
    // checked next.
    EXPECT_TRUE(r.unopened.empty());
    ASSERT_EQ(debugRows.size(), 1u);
    EXPECT_NE(debugRows[0].find("pipe.csv"), std::string::npos);
    EXPECT_NE(debugRows[0].find("a pipe"), std::string::npos);
    // Sorted once at the end: both copies of a call stand together, in file order.
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"69999", "69999", "70001", "70001", "70002", "70002"}));
}

TEST_F(CdrImportTest, FailuresAreReportedAndTheRestIsStillImportedAndSorted) {
    const std::string text = qvtest::ReadFileText(kFixture);
    // A gzip file cut short: its records before the cut still count.
    std::string gz;
    {
        WriteGzip(dir / "full.gz", text + text + text);
        gz = qvtest::ReadFileText(dir / "full.gz");
        // A gzip file ends in an 8-byte trailer, so taking off 30 bytes removes the end of the
        // compressed data too.
        WriteAll(dir / "cut.gz", gz.substr(0, gz.size() - 30));
    }
    CallList list;
    list.AddCall(CdrDataStruct::FromCdrFileLine("1,9,80000,1,1615390000"));  // a call loaded before
    CdrImportResult r = ImportCdrFiles({dir / "missing.csv", dir / "cut.gz", kFixture}, list, env);
    ASSERT_EQ(r.unopened, std::vector<std::string>{"missing.csv"});
    ASSERT_EQ(r.readErrors.size(), 1u);
    EXPECT_EQ(r.readErrors[0], "Error reading cut.gz Error: unexpected end of compressed data");
    // At least six of the nine records in cut.gz, and three from the fixture.
    EXPECT_GE(r.recordsAdded, 3 + 6);
    // cut.gz counts as read in spite of its error; missing.csv does not.
    EXPECT_EQ(r.filesRead, 2);
    EXPECT_EQ(Ids(list).back(), "80000");  // the earlier call sorted with the new ones
    EXPECT_EQ(list.GetCallIndexN(list.GetNumCalls()), list.GetNumCalls());

    EXPECT_EQ(UnreadFilesMessage({}), "");
    EXPECT_EQ(UnreadFilesMessage({"a.csv"}), "This file could not be read and was skipped: a.csv");
    EXPECT_EQ(UnreadFilesMessage({"a.csv", "b.gz"}), "These files could not be read and were skipped: a.csv, b.gz");
}

// An empty file list still reaches the sort: the calls go in as 2, 1 and come out as 1, 2.
TEST_F(CdrImportTest, NothingChosenStillSorts) {
    CallList list;
    list.AddCall(CdrDataStruct::FromCdrFileLine("1,1,2,1,200"));
    list.AddCall(CdrDataStruct::FromCdrFileLine("1,1,1,1,100"));
    CdrImportResult r = ImportCdrFiles({}, list, env);
    EXPECT_EQ(r.filesRead, 0);
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"1", "2"}));
}

}  // namespace cdr_import_test
}  // namespace
