// A file given more than once in one load (twice on the command line, under
// two spellings, through a link or a hard link, beside its own folder) is read
// once, in the place it first came, and the end of the load says so in words
// that tell the truth: how often the user named it, which folders' walks
// found it too, its other names, and nothing of a reading that never was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "model/MessageList.h"
#include "../support/FileText.h"

namespace {
namespace load_input_test {

using namespace qvtest;
namespace fs = std::filesystem;
using qv::FileRef;

namespace {

// A phone log of four messages.
const std::string& Trace() {
    static const std::string text = ReadFileText(fs::path(QV_FIXTURE_DIR) / "sip_logs/phone.log");
    return text;
}

int64_t Messages(Fixture& fx) { return fx.app.Working().msgList ? fx.app.Working().msgList->GetNumMessages() : 0; }

// The one box the load ended with; empty when none.
std::string Said(const Fixture& fx) { return fx.ui->messages.empty() ? "" : fx.ui->messages.back(); }

bool Says(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder of one trace, t.log, with every other way to reach it: a link, a
// hard link, a folder holding it, a second trace and a gzip copy of it.
struct Traces {
    TempDir dir;
    InFolder here{dir.path()};
    Traces() {
        WriteFile(dir / "t.log", Trace());
        WriteFile(dir / "u.log", Trace());
        WriteGzip(dir / "t.log.gz", Trace());
        fs::create_symlink("t.log", dir / "link.log");
        fs::create_directory_symlink("fold", dir / "foldlink");
        fs::create_hard_link(dir / "t.log", dir / "hard.log");
        WriteFile(dir / "fold/t.log", Trace());
        WriteFile(dir / "walk/a.log", Trace());
        fs::create_hard_link(dir / "walk/a.log", dir / "walk/b.log");
        fs::create_symlink("a.log", dir / "walk/c.log");
        WriteFile(dir / "walk/d.log", Trace());
        // A log folder with a link to its current file.
        WriteFile(dir / "logs/x.log", Trace());
        fs::create_symlink("x.log", dir / "logs/cur.log");
        WriteFile(dir / "one/a.log", Trace());
    }
};

// The files and folders as the command line, a drop and the bench give them.
bool Load(Fixture& fx, const std::vector<FileRef>& given) { return fx.app.ParseGiven(given, true); }

}  // namespace

// The files as the command line (and the bench) gives them: every spelling
// of one file reads it once, and the box names it once, with the other
// spellings it was given under.
TEST(LoadInput, AFileGivenTwiceIsReadOnceAndTheNoteSaysSo) {
    Traces t;
    const int64_t one = 4;
    const std::string abs = (t.dir / "t.log").string();
    struct Case {
        const char* name;
        std::vector<FileRef> given;
        int64_t messages;
        std::string note;  // empty: no box
        size_t files;      // the count the progress box reads
    };
    const std::vector<Case> cases = {
        {"one spelling twice", {"t.log", "t.log"}, one, "t.log: it was named twice: it is read once", 1},
        {"a relative spelling", {"t.log", "./t.log"}, one, "t.log: it was named twice (also as ./t.log): it is read once", 1},
        {"an absolute and a relative spelling", {"t.log", abs}, one,
         "t.log: it was named twice (also as " + abs + "): it is read once", 1},
        // Named once, and found again by the walk of the folder beside it.
        {"a file beside its own folder", {"fold/t.log", "fold"}, one,
         "t.log: it was named and found in the folder fold: it is read once", 1},
        {"a folder and a file in it", {"fold", "fold/t.log", "u.log"}, 2 * one,
         "t.log: it was named and found in the folder fold: it is read once", 2},
        // The walk met it first under its link's name: that is no name the
        // user gave, and the note is the user's name's.
        {"a file named and met by the walk through a link", {"logs", "logs/x.log"}, one,
         "x.log: it was named and found in the folder logs (also as cur.log): it is read once", 1},
        {"five spellings", {"t.log", "./t.log", "link.log", "hard.log", abs}, one,
         "t.log: it was named 5 times (also as ./t.log, link.log, hard.log and 1 more): it is read once", 1},
        {"a link to it", {"t.log", "link.log"}, one, "t.log: it was named twice (also as link.log): it is read once", 1},
        {"a hard link", {"hard.log", "u.log", "t.log"}, 2 * one,
         "hard.log: it was named twice (also as t.log): it is read once", 2},
        {"three times", {"t.log", "./t.log", "t.log", "link.log"}, one,
         "t.log: it was named 4 times (also as ./t.log, link.log): it is read once", 1},
        // Its gzip copy is another file, read as well.
        {"a gzip copy", {"t.log", "t.log.gz"}, 2 * one, "", 2},
        // A folder named again is walked once, and named once in the box,
        // not each of its files.
        {"a folder twice", {"fold", "./fold/", "u.log"}, 2 * one, "fold: it was named twice (also as ./fold/): it is read once", 2},
        {"a folder and a link to it", {"fold", "foldlink", "fold"}, one,
         "fold: it was named 3 times (also as foldlink): it is read once", 1},
        {"two files", {"t.log", "u.log"}, 2 * one, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        ASSERT_TRUE(Load(fx, c.given));
        EXPECT_EQ(Messages(fx), c.messages);
        const std::string said = Said(fx);
        if (c.note.empty()) EXPECT_EQ(said, "");
        else EXPECT_TRUE(Says(said, c.note)) << said;
        // The first state that names a file (a folder's walk comes before it).
        const auto opening = std::find_if(fx.ui->progress.begin(), fx.ui->progress.end(),
                                          [](const auto& p) { return Says(p.textLine1, "Opening file "); });
        ASSERT_NE(opening, fx.ui->progress.end());
        EXPECT_TRUE(Says(opening->textLine1, " of " + std::to_string(c.files))) << opening->textLine1;
    }
}

// Dropped files and folders, and Open Folder's walk, which meets a file again
// through a hard link and a link: each reads it once, in its first place.
TEST(LoadInput, DropsAndFolderWalksReadAFileOnce) {
    Traces t;
    {
        Fixture fx;
        ASSERT_TRUE(fx.app.DoOpenDropped({t.dir / "fold/t.log", t.dir / "fold", t.dir / "t.log"}));
        EXPECT_EQ(Messages(fx), 8);
        EXPECT_TRUE(Says(Said(fx), "fold/t.log: it was named and found in the folder fold: it is read once"))
            << Said(fx);
    }
    Fixture fx;
    fx.ui->readOptionsOk = true;
    fx.ui->readOptions = std::make_shared<qv::app::FolderReadOptions>();
    fx.ui->readOptions->readFiles = "All Files";
    fx.ui->folderAnswer = t.dir / "walk";
    ASSERT_TRUE(fx.app.DoFileOpenFolder());
    EXPECT_EQ(Messages(fx), 8);  // a.log and d.log
    // The walk found it; nobody named it, and nothing is for the user to do
    // (a log folder's link to its current file): the debug log tells, the
    // box does not.
    EXPECT_EQ(Said(fx), "");
    EXPECT_TRUE(fx.HasRow("a.log: it was found 3 times (also as b.log, c.log): it is read once"));
    // Read in a.log's place, before d.log; b.log and c.log are not read.
    std::vector<std::string> named;
    for (const auto& p : fx.ui->progress)
        if (!p.textLine2.empty() && (named.empty() || named.back() != p.textLine2)) named.push_back(p.textLine2);
    EXPECT_EQ(named, (std::vector<std::string>{"Current File: a.log", "Current File: d.log"}));
}

// A file given twice that gives nothing: the box still says that no known
// messages were found, beside the word on the file.
TEST(LoadInput, AFileGivenTwiceThatGivesNothingStillGetsTheNoMessagesText) {
    Traces t;
    WriteFile(t.dir / "empty.log", "");
    Fixture fx;
    ASSERT_TRUE(Load(fx, {"empty.log", "./empty.log"}));
    const std::string said = Said(fx);
    EXPECT_TRUE(Says(said, "empty.log: it was named twice (also as ./empty.log): it is read once")) << said;
    EXPECT_TRUE(Says(said, "No known messages found in files.")) << said;
}

// Append Open is a load of its own: a file the list shows already is read
// again (it may have grown since, and the user may mean it), and the box
// says so; another file is appended without a word.
TEST(LoadInput, AnAppendedFileTheListShowsIsReadAgainAndTheNoteSaysSo) {
    Traces t;
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({"t.log"}, true));
    ASSERT_EQ(Messages(fx), 4);
    fx.ui->openAnswer = t.dir / "u.log";
    ASSERT_TRUE(fx.app.DoFileAppendOpen());
    EXPECT_EQ(Messages(fx), 8);
    EXPECT_TRUE(fx.ui->messages.empty()) << Said(fx);
    fx.ui->openAnswer = t.dir / "link.log";
    ASSERT_TRUE(fx.app.DoFileAppendOpen());
    EXPECT_EQ(Messages(fx), 12);
    EXPECT_EQ(Said(fx), "Some files were given more than once:\n\nlink.log: it is in the list already: it is read again");
}

// The note's own name is never among its other names, and a name that says
// nothing of where the file is (a descriptor's number) is shown whole.
TEST(LoadInput, TheOtherNamesAreNeitherTheNotesOwnNorCutShort) {
    Traces t;
    struct Case {
        const char* name;
        fs::path in;  // where the paths are spelled from
        std::vector<FileRef> given;
        std::string note;
    };
    const int fd = ::open((t.dir / "t.log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    const std::vector<Case> cases = {
        {"the folder it is in, as .", t.dir / "one", {".", "a.log"},
         "a.log: it was named and found in the folder .: it is read once"},
        {"an open descriptor of it", t.dir.path(), {"t.log", descriptor},
         "t.log: it was named twice (also as " + descriptor + "): it is read once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InFolder there(c.in);
        Fixture fx;
        ASSERT_TRUE(Load(fx, c.given));
        EXPECT_EQ(Messages(fx), 4);
        EXPECT_EQ(Said(fx), "Some files were given more than once:\n\n" + c.note);
    }
    ::close(fd);
}

// A file that was not opened (a FIFO, a file that is not there) was read
// neither once nor at all: given twice, it is named once, with why it was
// not opened. The box's heading says files were not read only where a note
// says so; notes that files given twice are read once get their own.
TEST(LoadInput, AFileNotOpenedIsNotSaidToBeReadAndTheHeadingFitsTheNotes) {
    Traces t;
    ASSERT_EQ(::mkfifo((t.dir / "pipe").c_str(), 0600), 0);
    const std::string notRead = "Some files were not read, or not read to the end:\n\n";
    const std::string fifo = "pipe: it is a FIFO (named pipe), not a regular file, so it was not opened";
    const std::string gone = "gone.log: it could not be opened (No such file or directory)";
    struct Case {
        const char* name;
        std::vector<FileRef> given;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a FIFO named twice", {"pipe", "./pipe"}, notRead + fifo},
        {"a missing file named twice", {"gone.log", "./gone.log"}, notRead + gone},
        {"a file named twice", {"t.log", "./t.log"},
         "Some files were given more than once:\n\nt.log: it was named twice (also as ./t.log): it is read once"},
        {"both", {"t.log", "pipe", "./t.log", "pipe"},
         notRead + "t.log: it was named twice (also as ./t.log): it is read once\n" + fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        ASSERT_TRUE(Load(fx, c.given));
        EXPECT_EQ(Said(fx), c.said);
    }
}

}  // namespace load_input_test
}  // namespace
