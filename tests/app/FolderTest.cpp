/*
 * Lists folders and opens them as the application does, then checks which files were found, in
 * what order they were read, and what the window was told. The listing test walks a small tree and
 * compares relative names. The opening tests put simple readers in place of the real ones by
 * reader number, run a load through a Fixture, and look at the list, progress and messages that
 * its ui and sink recorded. The reader overrides live outside the Fixture, so a test that sets one
 * puts nullptr back at its end, or later tests would read with it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "AppTestSupport.h"
#include "app/ParserDispatch.h"
#include "cdr/CallList.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "model/MessageBlocks.h"

namespace {
namespace folder_test {

using qv::LoadContext;
using qv::ReaderCall;

using namespace qvtest;

using qv::app::FolderReadOptions;
using qv::FileRef;
using qv::arrayIterator;
using qv::Message;
using qv::MessageList;
using qv::kMsgTypeSip;

namespace {

// The order is kept, so a comparison checks sorting as well as content. lexically_relative works
// on the text of the path and resolves no link, which lets ccm_link.txt appear under its own name
// and not its target's.
std::vector<std::string> Names(const std::vector<FileRef>& files, const std::filesystem::path& root) {
    std::vector<std::string> r;
    for (auto& f : files) r.push_back(f.lexically_relative(root).string());
    return r;
}

struct Tree {
    TempDir dir;
    Tree() {
        for (std::string n : {"zz.txt", "ccm01.txt", "SDL002.txt.gz", "SDL003.log", "ccm.gz", "notes.txt", ".txt",
                              "cc", "sub/ccm02.txt", "sub/deeper/SDL9.txt", "a_sub/x.bin"})
            WriteFile(dir / n, "x\n");
        // A folder without files adds no name: the recursive "All Files" case does not expect
        // "empty" in its result.
        std::filesystem::create_directories(dir / "empty");
        // Following this link would list the files of sub a second time.
        symlink((dir / "sub").c_str(), (dir / "link_to_sub").c_str());
        symlink((dir / "ccm01.txt").c_str(), (dir / "ccm_link.txt").c_str());
        // This link leads from inside the tree back to its root, so a walk that followed it would
        // come round to the same folders again.
        symlink(dir.path().c_str(), (dir / "sub/loop").c_str());
    }
};

}  // namespace

TEST(FolderListing, FileSetsOrderAndRecursion) {
    Tree t;
    Fixture fx;
    struct Case {
        std::string set;
        bool recursive;
        std::vector<std::string> names;
    };
    // Names are ordered by the bytes of the whole relative path, capitals before small letters:
    // ".txt", "SDL003.log", "a_sub/x.bin", "cc". Files of subfolders therefore stand among those
    // of the root, as "sub/ccm02.txt" does before "zz.txt". The .txt sets also take
    // "SDL002.txt.gz" but not "ccm.gz", and a set name that is not known matches nothing, not
    // everything.
    const std::vector<Case> cases = {
        // A link to a file is listed as a file; links to folders are not followed.
        {"CCM and SDL .txt files",
         true,
         {"SDL002.txt.gz", "ccm01.txt", "ccm_link.txt", "sub/ccm02.txt", "sub/deeper/SDL9.txt"}},
        {"Only ccm*.txt files", true, {"ccm01.txt", "ccm_link.txt", "sub/ccm02.txt"}},
        {"Only SDL*.txt files", false, {"SDL002.txt.gz"}},
        {"Any *.txt file", false, {".txt", "SDL002.txt.gz", "ccm01.txt", "ccm_link.txt", "notes.txt", "zz.txt"}},
        {"All Files",
         true,
         {".txt", "SDL002.txt.gz", "SDL003.log", "a_sub/x.bin", "cc", "ccm.gz", "ccm01.txt", "ccm_link.txt",
          "notes.txt", "sub/ccm02.txt", "sub/deeper/SDL9.txt", "zz.txt"}},
        {"No such set", true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(qv::app::ListFolderFiles(t.dir.path(), c.set, c.recursive, fx.DebugRows()), t.dir.path()),
                  c.names)
            << c.set;
    // Searching subfolders, the debug log names each link to a folder left alone.
    for (const auto& link : {t.dir / "link_to_sub", t.dir / "sub/loop"})
        EXPECT_TRUE(fx.HasRow(" Link to a folder, not followed: " + link.string())) << link;
    EXPECT_TRUE(qv::app::ListFolderFiles(t.dir / "empty", "All Files", true, fx.DebugRows()).empty());
    // A folder that does not exist gives an empty list, just as an empty one does, and throws
    // nothing.
    EXPECT_TRUE(qv::app::ListFolderFiles(t.dir / "missing", "All Files", true, fx.DebugRows()).empty());
}

namespace {
// Takes the place of reader 8. Each line that is not empty becomes one message marked as SIP,
// which is enough for the load to count as having found something.
void SipReader(LoadContext& ctx, arrayIterator* lines, const FileRef& f, const ReaderCall& c) {
    while (lines && !lines->eof()) {
        auto line = lines->ReadLine();
        // Counted before the empty line is skipped, so the empty line after a final line end
        // counts too: "INVITE\nACK\n" gives three lines but two messages.
        ++ctx.linesProcessed;
        if (line.empty()) continue;
        auto m = qv::MakeMessage<Message>(std::string(line));
        m->msgType = kMsgTypeSip;
        ctx.AddMessage(m, nullptr);
    }
}
// Shared by the recording readers below; it must be cleared before a load whose order is checked.
std::vector<std::string> g_order;
void Rec12(LoadContext&, arrayIterator*, const FileRef& f, const ReaderCall&) { g_order.push_back(f.filename().string()); }
void Rec22(LoadContext&, arrayIterator*, const FileRef& f, const ReaderCall&) { g_order.push_back(f.filename().string()); }
// The prefix shows whether the SIP switch of the folder options had reached the load's context
// when this reader ran. It adds no message, so it does not disturb the message count.
void SdlReader(LoadContext& ctx, arrayIterator*, const FileRef& f, const ReaderCall&) {
    g_order.push_back(std::string(ctx.protocols.SIP ? "sip:" : "nosip:") + f.filename().string());
}
}  // namespace

// Four files go to four replaced readers. Only SipReader adds messages, and it does not record its
// file, which is why b_sip.log is absent from g_order but accounts for the whole new list.
TEST(OpenFolder, RunsResetListsDefersAndHandsOver) {
    TempDir dir;
    WriteFile(dir / "a_csf.log", "[platform_print_sip_msg]\n");
    WriteFile(dir / "b_sip.log", "Request sent at 1\nINVITE\n");
    WriteFile(dir / "cenv.dat", "{}");
    WriteFile(dir / "SDL001.txt", " |FileHead |Date: x\n");
    qv::app::SetReaderOverrideForTesting(8, SipReader);
    qv::app::SetReaderOverrideForTesting(12, Rec12);
    qv::app::SetReaderOverrideForTesting(22, Rec22);
    qv::app::SetReaderOverrideForTesting(3, SdlReader);
    g_order.clear();

    Fixture fx;
    // The test keeps its own pointer, so the old list outlives its replacement and can be
    // inspected after the load.
    auto oldList = std::make_shared<MessageList>();
    oldList->AddMessage(qv::MakeMessage<Message>("old"));
    fx.app.Working().msgList = oldList;
    FolderReadOptions opts;
    opts.readFiles = "All Files";
    opts.readSIP = false;
    ASSERT_TRUE(fx.app.OpenFolder(opts, dir.path()));
    // Replaced, not emptied: a list once handed over is never written (it goes with its last holder).
    EXPECT_NE(fx.app.Working().msgList, oldList);
    EXPECT_EQ(oldList->GetNumMessages(), 1);
    // The two lines of b_sip.log that are not empty. SipReader does not look at the SIP switch, so
    // readSIP being false does not remove them.
    EXPECT_EQ(fx.app.Working().msgList->GetNumMessages(), 2);
    // The soft-client log waits for the calling-environment file.
    EXPECT_EQ(g_order, (std::vector<std::string>{"nosip:SDL001.txt", "cenv.dat", "a_csf.log"}));
    // The walk first, then the files it found.
    ASSERT_GE(fx.ui->progress.size(), 2u);
    EXPECT_EQ(fx.ui->progress[0].textLine1, "Looking for files in " + dir.path().filename().string());
    // The total is 4 from the start, so it includes the file whose reading is put off.
    EXPECT_EQ(fx.ui->progress[1].textLine1, "Opening file 1 of 4 from folder " + dir.path().filename().string());
    EXPECT_EQ(fx.sink->messageList, fx.app.Working().msgList);
    EXPECT_FALSE(fx.ui->progressOpen);

    // A folder with nothing known names the folder in the box.
    TempDir empty;
    Fixture fx2;
    // True although nothing was found: the result does not tell whether the folder held any
    // messages.
    ASSERT_TRUE(fx2.app.OpenFolder(FolderReadOptions{}, empty.path()));
    ASSERT_EQ(fx2.ui->messages.size(), 1u);
    EXPECT_EQ(fx2.ui->messages[0], "No known messages found in " + empty.path().filename().string() +
                                       ". Is this file from a supported platform and is the appropriate trace "
                                       "level enabled?");
    for (int64_t c : {3, 8, 12, 22}) qv::app::SetReaderOverrideForTesting(c, nullptr);
}

TEST(OpenFolder, DialogAnswers) {
    TempDir dir;
    WriteFile(dir / "ccm1.txt", "x\n");
    // Cancelled options: nothing changes.
    {
        Fixture fx;
        auto list = std::make_shared<MessageList>();
        fx.app.Working().msgList = list;
        fx.ui->readOptionsOk = false;
        fx.app.DoFileOpenFolder();
        EXPECT_EQ(fx.app.Working().msgList, list);
        EXPECT_TRUE(fx.ui->progress.empty());
    }
    // Options OK, folder cancelled: nothing is reset either, no window is told.
    {
        Fixture fx;
        auto list = std::make_shared<MessageList>();
        fx.app.Working().msgList = list;
        // A value that any reset of the working state would wipe out.
        fx.app.Working().linesProcessed = 7;
        fx.ui->readOptionsOk = true;
        // folderAnswer is left as the Fixture made it, which stands for a cancelled folder dialog.
        EXPECT_FALSE(fx.app.DoFileOpenFolder());
        EXPECT_EQ(fx.app.Working().msgList, list);
        EXPECT_EQ(fx.app.Working().linesProcessed, 7);
        EXPECT_TRUE(fx.sink->calls.empty());
        EXPECT_TRUE(fx.ui->progress.empty());
    }
    // Both answered: the folder is read.
    {
        Fixture fx;
        fx.ui->readOptionsOk = true;
        fx.ui->folderAnswer = dir.path();
        fx.app.DoFileOpenFolder();
        EXPECT_FALSE(fx.ui->progress.empty());
        EXPECT_EQ(fx.ui->messages.size(), 1u);  // nothing known in it
    }
}

// A load that replaces the shown trace and shows nothing leaves nothing to
// draw or export, and no count of the replaced trace's lines, however it
// came to find nothing.
TEST(OpenFolder, ALoadThatShowsNothingLeavesNoButtonsAndNoOldCount) {
    TempDir dir;
    const auto trace = WriteFile(dir / "trace.log", "Request received at 1\nINVITE\nACK\n");
    TempDir empty;
    TempDir unknown;
    WriteFile(unknown / "notes.txt", "nothing\nknown\nhere\nat all\n");
    qv::app::SetReaderOverrideForTesting(8, SipReader);
    FolderReadOptions all;
    all.readFiles = "All Files";
    struct Case {
        const char* name;
        std::function<void(qv::app::App&)> load;
        const char* label;
    };
    // Three ways to find nothing: no file at all, a file that no reader takes, and a file that
    // cannot be opened. The four lines of notes.txt are not counted, since no reader went over
    // them.
    const Case cases[] = {
        {"a folder with no file", [&](qv::app::App& app) { app.OpenFolder(all, empty.path()); }, "Lines Processed: 0"},
        {"a folder whose file names no kind", [&](qv::app::App& app) { app.OpenFolder(all, unknown.path()); },
         "Lines Processed: 0"},
        {"a file that is gone", [&](qv::app::App& app) { app.ParseFiles({dir / "gone.log"}, true); },
         "Lines Processed: 0"},
    };
    // Each case first shows a good trace in a Fixture of its own, so that there are enabled
    // buttons and a count of 4 for the second load to clear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        ASSERT_TRUE(fx.app.ParseFiles({trace}, true));
        ASSERT_TRUE(fx.sink->buttonsEnabled);
        ASSERT_EQ(fx.sink->linesProcessedText, "Lines Processed: 4");
        c.load(fx.app);
        // The sink is given an empty list, not a null one.
        EXPECT_EQ(fx.sink->messageList->GetNumMessages(), 0);
        EXPECT_FALSE(fx.sink->buttonsEnabled);
        EXPECT_EQ(fx.sink->linesProcessedText, c.label);
        // The good load shows no message box, so exactly one in total means the second load spoke
        // once.
        EXPECT_EQ(fx.ui->messages.size(), 1u);
    }
    qv::app::SetReaderOverrideForTesting(8, nullptr);
}

}  // namespace folder_test
}  // namespace
