// A load keeps its per-call texts (addresses, device names, handles) in
// tables of its own, handed over with its result: two loads of one trace
// share no storage, a replaced result takes its tables with it, and an
// appending load keeps the shown result's tables for the messages it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/LoadResult.h"
#include "app/MessageExport.h"
#include "base/LoadText.h"
#include "model/MessageList.h"

namespace {
namespace load_texts_test {

using namespace qvtest;
namespace fs = std::filesystem;

using qv::MessagePtr;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;

std::string Shown(const qv::app::LoadResult& r) {
    return qv::app::SummaryExportText(qv::app::BuildMessageRows(*r.messages)) + qv::app::DetailExportText(*r.messages);
}

// Where each message's address and device name are stored.
std::vector<const char*> Storage(const qv::app::LoadResult& r) {
    std::vector<const char*> out;
    r.messages->ForEachMessage([&](const MessagePtr& m) {
        if (!m->GetIPAddress().empty()) out.push_back(m->GetIPAddress().data());
        if (!m->GetDeviceName().empty()) out.push_back(m->GetDeviceName().data());
    });
    return out;
}

// Lets go of everything but the shown result: the value sets take the
// loads' values, and what was released is freed.
void Settle(Fixture& fx) {
    fx.app.CompleteValueSets();
    fx.app.Releaser().Drain();
}

}  // namespace

TEST(LoadTexts, TwoLoadsShareNoStorageAndTheFirstGoesWithItsResult) {
    Fixture fx;
    const fs::path trace = kFixtures / "callmanager/sdl-cluster.txt";
    ASSERT_TRUE(fx.app.ParseFiles({trace}, true));
    std::shared_ptr<const qv::app::LoadResult> first = fx.app.Shown();
    ASSERT_FALSE(first->texts.empty());
    const std::vector<const char*> firstStorage = Storage(*first);
    ASSERT_FALSE(firstStorage.empty());
    const std::vector<std::weak_ptr<const qv::LoadTexts>> firstTables(first->texts.begin(), first->texts.end());

    ASSERT_TRUE(fx.app.ParseFiles({trace}, true));
    const std::shared_ptr<const qv::app::LoadResult> second = fx.app.Shown();
    const std::string text = Shown(*second);
    EXPECT_EQ(text, Shown(*first));  // the same trace, the same values
    const std::vector<const char*> secondStorage = Storage(*second);
    ASSERT_EQ(secondStorage.size(), firstStorage.size());
    for (const char* s : secondStorage)
        EXPECT_EQ(std::find(firstStorage.begin(), firstStorage.end(), s), firstStorage.end());

    first.reset();
    Settle(fx);
    // The first load's tables went with its result and messages; the second's read on.
    for (const auto& t : firstTables) EXPECT_TRUE(t.expired());
    EXPECT_EQ(Shown(*second), text);
}

TEST(LoadTexts, AnAppendingLoadKeepsTheShownResultsTables) {
    Fixture fx;
    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "callmanager/sdi-8x.txt"}, true));
    std::shared_ptr<const qv::app::LoadResult> first = fx.app.Shown();
    const std::vector<std::shared_ptr<const qv::LoadTexts>> firstTables = first->texts;
    ASSERT_FALSE(firstTables.empty());

    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "callmanager/sdl-cluster.txt"}, false));
    const std::shared_ptr<const qv::app::LoadResult> second = fx.app.Shown();
    ASSERT_GT(second->texts.size(), firstTables.size());
    for (const auto& t : firstTables)
        EXPECT_NE(std::find(second->texts.begin(), second->texts.end(), t), second->texts.end());
    const std::string text = Shown(*second);

    first.reset();
    Settle(fx);
    EXPECT_EQ(Shown(*second), text);
    // A load that replaces the trace starts with tables of its own.
    ASSERT_TRUE(fx.app.ParseFiles({kFixtures / "callmanager/sdl-cluster.txt"}, true));
    for (const auto& t : firstTables)
        EXPECT_EQ(std::find(fx.app.Shown()->texts.begin(), fx.app.Shown()->texts.end(), t), fx.app.Shown()->texts.end());
}

}  // namespace load_texts_test
}  // namespace
