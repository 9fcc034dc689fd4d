// Damaged traces through the whole load: every reader behind the dispatch
// must survive truncation, flipped bytes, lost and repeated lines, and the
// load must still finish and hand its lists over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/App.h"
#include "model/MessageList.h"
#include "../support/FileText.h"

namespace fs = std::filesystem;

using qv::app::App;
using qv::app::TheApp;

namespace {

std::string Mutate(const std::string& src, std::mt19937& rng) {
    std::string s = src;
    std::uniform_int_distribution<int> kind(0, 4);
    auto pos = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    for (int step = 0; step < 6 && !s.empty(); ++step) {
        switch (kind(rng)) {
            case 0:  // cut the file short
                s.resize(pos(s.size()));
                break;
            case 1:  // flip a few bytes, control and high bytes included
                for (int i = 0; i < 8 && !s.empty(); ++i) s[pos(s.size())] = char(rng() & 0xFF);
                break;
            case 2: {  // drop a line
                size_t a = s.find('\n', pos(s.size()));
                if (a == std::string::npos) break;
                size_t b = s.find('\n', a + 1);
                s.erase(a, (b == std::string::npos ? s.size() : b) - a);
                break;
            }
            case 3: {  // repeat a stretch of text elsewhere
                size_t a = pos(s.size());
                std::string piece = s.substr(a, std::min<size_t>(400, s.size() - a));
                s.insert(pos(s.size()), piece);
                break;
            }
            default:  // unbalanced braces and markers
                s.insert(pos(s.size()), rng() & 1 ? "{{{{\n" : "}\n|AppInfo  |SIPTcp - \n");
                break;
        }
    }
    return s;
}

TEST(IngestionFuzz, DamagedFixturesLoadWithoutCrashing) {
    const fs::path root = QV_FIXTURE_DIR;
    std::vector<fs::path> sources;
    for (const char* dir : {"callmanager", "gateway", "sip_logs", "app/bench", "ui", "cloud"})
        for (const auto& e : fs::directory_iterator(root / dir))
            if (e.is_regular_file() && e.path().extension() != ".gz") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    ASSERT_FALSE(sources.empty());

    const fs::path tmp = fs::temp_directory_path() / ("qv-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    std::mt19937 rng(20261213);
    int loads = 0, readerLoads = 0, withMessages = 0;
    for (const auto& src : sources) {
        const std::string text = qvtest::ReadFileText(src);
        // Files that yield no message when whole (calling-environment files,
        // logs read through only) say nothing about damage.
        App::ResetForTesting().ParseFiles({src}, true);
        const bool yields = TheApp().msgList && TheApp().msgList->GetNumMessages() > 0;
        for (int round = 0; round < 60; ++round) {
            const fs::path f = tmp / src.filename();
            std::ofstream(f, std::ios::binary) << Mutate(text, rng);
            App& app = App::ResetForTesting();
            app.ParseFiles({f}, true);
            ASSERT_NE(app.msgList, nullptr) << src << " round " << round;
            ++loads;
            if (!yields) continue;
            ++readerLoads;
            if (app.msgList->GetNumMessages() > 0) ++withMessages;
        }
    }
    fs::remove_all(tmp);
    App::ResetForTesting();
    EXPECT_EQ(loads, int(sources.size()) * 60);
    // Damage is partial: most loads still find messages, so the readers really ran.
    EXPECT_GT(withMessages, readerLoads / 2) << withMessages << " of " << readerLoads;
}

}  // namespace
