// A folder of many small traces costs memory by its messages, not by its
// files: each file's reading hands the message block it filled on to the next
// file's, and the few texts of a file are not held in a text buffer of their
// own. Every message is still read, with its own text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "base/TextSlice.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"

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
