// A folder of many small traces costs memory by its messages, not by its
// files: each file's reading hands the message block it filled on to the next
// file's, and the few texts of a file are not held in a text buffer of their
// own. Every message is still read, with its own text.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "../support/FileText.h"
#include "base/TextSlice.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "parsers/GzipReader.h"

namespace {
namespace small_files_load_test {

namespace {

constexpr const char* kHead =
    "00000000.000 |09:59:59.999 |FileHead |Date: 2024/03/11, UTC: -05:00, AppName: CallManager, ClusterID: "
    "StandAloneCluster, NodeID: cucm1, HostName: cucm1, HostIPAddress: ::ffff:10.1.1.10, AppVersion: 14.0\n";

// File k's one message: a SIP OPTIONS ping, a station's display or an MGCP
// response, each naming the file's own call.
std::string OneMessage(int k) {
    char buf[1024];
    const int second = k % 60, minute = k / 60 % 60;
    switch (k % 3) {
        case 0:
            std::snprintf(buf, sizeof buf,
                          "00000101.000 |10:%02d:%02d.100 |AppInfo  |SIPUdp - wait_SdlReadRsp: Incoming SIP UDP "
                          "message size 300 from 10.2.%d.40:[5060]:\n[%d,NET]\nOPTIONS sip:10.1.1.10:5060 SIP/2.0\n"
                          "Via: SIP/2.0/UDP 10.2.%d.40:5060;branch=z9hG4bK%d\nFrom: <sip:ping@10.2.%d.40>;tag=p%d\n"
                          "To: <sip:10.1.1.10>\nCall-ID: ping-%d@10.2.%d.40\nCSeq: 1 OPTIONS\nContent-Length: 0\n\n",
                          minute, second, k % 250, k, k % 250, k, k % 250, k, k, k % 250);
            break;
        case 1:
            std::snprintf(buf, sizeof buf,
                          "00000101.000 |10:%02d:%02d.200 |AppInfo  |StationD: %07d DisplayText text='Call %d'\n",
                          minute, second, k, k);
            break;
        default:
            std::snprintf(buf, sizeof buf,
                          "00000101.000 |10:%02d:%02d.300 |AppInfo  |MGCPHandler received msg from: 10.3.%d.30\n"
                          "200 %d OK\n\n",
                          minute, second, k % 250, 5000 + k);
            break;
    }
    return buf;
}

}  // namespace

TEST(SmallFilesLoad, AFolderOfOneMessageFilesHoldsMemoryByItsMessages) {
    constexpr int kFiles = 300;
    constexpr int kWorkers = 4;
    qvtest::TempDir dir;
    std::vector<std::filesystem::path> files;
    for (int k = 0; k < kFiles; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "SDL001_100_%06d.txt", k);
        files.push_back(qvtest::WriteFile(dir / name, kHead + OneMessage(k)));
    }
    qvtest::Fixture fx;
    fx.app.SetLoadWorkers(kWorkers);
    const size_t blocks = qv::LiveMessageBlocks();
    const size_t textBytes = qv::TextSlice::LiveBlockBytes();
    ASSERT_TRUE(fx.app.ParseFiles(files, true));
    const auto& list = *fx.app.Working().msgList;
    ASSERT_EQ(list.GetNumMessages(), kFiles);
    // Every file's message is there, with its own text.
    std::set<std::string> texts;
    for (int64_t n = 1; n <= list.GetNumMessages(); ++n) texts.insert(list.GetMessageN(n)->GetMsgText());
    EXPECT_EQ(texts.size(), size_t(kFiles));
    for (int k : {0, 1, 2, kFiles - 1}) {
        const std::string line = OneMessage(k);
        const std::string mark = k % 3 == 0 ? "Call-ID: ping-" + std::to_string(k) + "@"
                                 : k % 3 == 1 ? "DisplayText text='Call " + std::to_string(k) + "'"
                                              : "200 " + std::to_string(5000 + k) + " OK";
        bool found = false;
        for (const std::string& t : texts) found = found || t.find(mark) != std::string::npos;
        EXPECT_TRUE(found) << mark;
    }
    // A few hundred small messages fill a block or two; besides those, at
    // most a block partly filled for each thread that read (the workers and
    // the load's own). A block a file was 300.
    EXPECT_LE(qv::LiveMessageBlocks() - blocks, size_t(2 + kWorkers + 1));
    // The texts are some 60 KB: no file keeps a 256 KiB buffer for its few.
    EXPECT_LT(qv::TextSlice::LiveBlockBytes() - textBytes, size_t(kFiles) * 2048);
}

namespace {

// Counts the openings of the files of a folder while it is watched, as the
// system reports them. Closings are watched too: the system merges an event
// into the same one just before it, and an opening always follows a closing.
class OpenCounter {
public:
    explicit OpenCounter(const std::filesystem::path& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ >= 0 ? inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) : -1) {}
    ~OpenCounter() {
        if (fd_ >= 0) close(fd_);
    }
    bool Watching() const { return watch_ >= 0; }
    // The openings of each file since the watch began (or the last call).
    std::map<std::string, int> Take() {
        std::map<std::string, int> opened;
        alignas(inotify_event) char buf[65536];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0 && (e->mask & IN_OPEN) && !(e->mask & IN_ISDIR)) ++opened[e->name];
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return opened;
    }

private:
    int fd_;
    int watch_;
};

}  // namespace

// A folder of small files of many kinds: each file is opened once, its kind
// told and its messages read from that one reading.
TEST(SmallFilesLoad, EachSmallFileOfAFolderIsOpenedOnce) {
    qvtest::TempDir dir;
    std::vector<std::string> names;
    for (int k = 0; k < 6; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "SDL001_100_%06d.txt", k);
        qvtest::WriteFile(dir / name, kHead + OneMessage(k));
        names.push_back(name);
    }
    for (const char* fixture : {"sip_logs/proxy_trace.log", "sip_logs/expressway.log", "callmanager/sdi-8x.txt"}) {
        const std::filesystem::path from = std::filesystem::path(QV_FIXTURE_DIR) / fixture;
        qvtest::WriteFile(dir / from.filename(), qvtest::ReadFileText(from));
        names.push_back(from.filename().string());
    }
    // Text that names no kind.
    qvtest::WriteFile(dir / "notes.txt", "nothing to read here\njust notes\n");
    names.push_back("notes.txt");

    OpenCounter opens(dir.path());
    ASSERT_TRUE(opens.Watching());
    qvtest::Fixture fx;
    fx.app.SetLoadWorkers(4);
    qv::app::FolderReadOptions options;
    options.readFiles = "All Files";
    ASSERT_TRUE(fx.app.OpenFolder(options, dir.path()));
    ASSERT_TRUE(fx.app.Working().msgList);
    EXPECT_GT(fx.app.Working().msgList->GetNumMessages(), 6);
    const std::map<std::string, int> opened = opens.Take();
    for (const std::string& name : names) {
        auto it = opened.find(name);
        EXPECT_EQ(it == opened.end() ? 0 : it->second, 1) << name;
    }
}

namespace {

// The texts of the messages a load of `files` shows, in order.
std::vector<std::string> LoadedTexts(const std::vector<std::filesystem::path>& files) {
    qvtest::Fixture fx;
    fx.app.SetLoadWorkers(4);
    EXPECT_TRUE(fx.app.ParseFiles(files, true));
    std::vector<std::string> texts;
    if (const auto& list = fx.app.Working().msgList)
        for (int64_t n = 1; n <= list->GetNumMessages(); ++n) texts.push_back(list->GetMessageN(n)->GetMsgText());
    return texts;
}

}  // namespace

// A folder of small compressed files: each file's text is inflated once (its
// kind told and its messages read from that one inflation), and the load
// shows the messages of the same files uncompressed, also where a file names
// no kind or its check at the end is wrong.
TEST(SmallFilesLoad, EachSmallCompressedFileIsInflatedOnce) {
    qvtest::TempDir dir;
    std::vector<std::string> texts;
    for (int k = 0; k < 6; ++k) texts.push_back(kHead + OneMessage(k));
    texts.push_back("nothing to read here\njust notes\n");
    texts.push_back(kHead + OneMessage(6));
    std::vector<std::filesystem::path> plain, gzipped;
    for (size_t k = 0; k < texts.size(); ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "SDL001_100_%06zu.txt", k);
        plain.push_back(qvtest::WriteFile(dir / "plain" / name, texts[k]));
        gzipped.push_back(qvtest::WriteGzip(dir / "gzip" / (std::string(name) + ".gz"), texts[k]));
    }
    // The last file's check at the end is wrong: all of its text is read all the same.
    std::string damaged = qvtest::ReadFileText(gzipped.back());
    damaged[damaged.size() - 8] ^= 0x55;
    qvtest::WriteFile(gzipped.back(), damaged);

    const std::vector<std::string> expected = LoadedTexts(plain);
    ASSERT_EQ(expected.size(), 7u);
    const uint64_t before = qv::GzipInflationsSoFar();
    EXPECT_EQ(LoadedTexts(gzipped), expected);
    EXPECT_EQ(qv::GzipInflationsSoFar() - before, gzipped.size());
}

}  // namespace small_files_load_test
}  // namespace
