// Per-call texts live in the table of the load that read them: equal texts
// share an entry within a table and never across tables, and a table that
// goes leaves the texts of the others as they were (run under ASan as well).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/LoadText.h"

namespace {
namespace load_text_test {

namespace {

// `count` texts of a load, several blocks' worth: "<prefix>-<n>".
std::vector<qv::LoadText> Fill(const std::shared_ptr<qv::LoadTexts>& table, const std::string& prefix, int count) {
    qv::LoadTextScope scope(table);
    std::vector<qv::LoadText> out;
    for (int i = 0; i < count; ++i) out.emplace_back(prefix + "-" + std::to_string(i));
    return out;
}

}  // namespace

TEST(LoadText, EqualTextsShareAnEntryInOneTableAndNoneAcrossTables) {
    auto a = std::make_shared<qv::LoadTexts>();
    auto b = std::make_shared<qv::LoadTexts>();
    qv::LoadText inA1, inA2, inB, outside;
    {
        qv::LoadTextScope scope(a);
        inA1 = "10.1.2.3";
        inA2 = std::string("10.1.2.3");
        EXPECT_EQ(qv::LoadTextScope::Current(), a);
        {
            qv::LoadTextScope inner(b);
            inB = "10.1.2.3";
        }
        EXPECT_EQ(qv::LoadTextScope::Current(), a);  // scopes nest
    }
    EXPECT_EQ(qv::LoadTextScope::Current(), nullptr);
    outside = "10.1.2.3";
    EXPECT_EQ(a->Size(), 1u);
    EXPECT_EQ(b->Size(), 1u);
    EXPECT_EQ(inA1.Id(), inA2.Id());
    EXPECT_EQ(inA1.data(), inA2.data());
    for (const qv::LoadText* t : {&inB, &outside}) {
        EXPECT_EQ(*t, "10.1.2.3");
        EXPECT_NE(t->Id(), inA1.Id());
        EXPECT_NE(t->data(), inA1.data());
    }
    qv::LoadText empty;
    {
        qv::LoadTextScope scope(a);
        empty = "";
    }
    EXPECT_EQ(empty.Id(), 0u);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(a->Size(), 1u);
}

TEST(LoadText, ATableThatGoesLeavesTheOtherTablesTextsIntact) {
    const size_t tables = qv::LoadTexts::LiveTables();
    const size_t texts = qv::LoadTexts::LiveTexts();
    auto first = std::make_shared<qv::LoadTexts>();
    auto second = std::make_shared<qv::LoadTexts>();
    std::vector<qv::LoadText> firstTexts = Fill(first, "first", 1000);
    const std::vector<qv::LoadText> secondTexts = Fill(second, "second", 1000);
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables + 2);
    EXPECT_EQ(qv::LoadTexts::LiveTexts(), texts + 2000);

    firstTexts.clear();
    first.reset();
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables + 1);
    EXPECT_EQ(qv::LoadTexts::LiveTexts(), texts + 1000);
    // A new table takes the places the first one gave back.
    auto third = std::make_shared<qv::LoadTexts>();
    const std::vector<qv::LoadText> thirdTexts = Fill(third, "third", 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(secondTexts[i], "second-" + std::to_string(i));
        ASSERT_EQ(thirdTexts[i], "third-" + std::to_string(i));
    }
    second.reset();
    third.reset();
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables);
    EXPECT_EQ(qv::LoadTexts::LiveTexts(), texts);
}

TEST(LoadText, ASealedTableStillTakesTextsAndKeepsItsOwn) {
    auto table = std::make_shared<qv::LoadTexts>();
    const std::vector<qv::LoadText> before = Fill(table, "kept", 600);
    table->Seal();
    // More texts than a fresh index holds: each gets an entry of its own.
    const std::vector<qv::LoadText> after = Fill(table, "kept", 600);
    EXPECT_EQ(table->Size(), 1200u);
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(before[i], "kept-" + std::to_string(i));
        ASSERT_EQ(after[i], before[i].str());
    }
}

// Texts lie back to back in chunks that grow: texts that end a chunk, that
// do not fit the rest of one, or that are longer than any chunk read back
// whole, with the bytes they were given (any byte value), and equal ones
// still share an entry.
TEST(LoadText, TextsOfAnyLengthReadBackWholeAcrossChunks) {
    auto table = std::make_shared<qv::LoadTexts>();
    const std::vector<size_t> lengths = {1, 15, 16, 17, 255, 256, 4095, 4096, 4097, 70000, 300000, 1, 2, 1000000, 9};
    std::vector<std::string> made;
    std::vector<qv::LoadText> texts;
    {
        qv::LoadTextScope scope(table);
        for (int round = 0; round < 12; ++round) {
            for (size_t i = 0; i < lengths.size(); ++i) {
                std::string v(lengths[i], char('a' + (round + i) % 26));
                v.front() = char(0x80 + round);  // bytes above 0x7F pass unchanged
                if (v.size() > 2) v[1] = '\0';
                v += "-" + std::to_string(round) + "." + std::to_string(i);
                texts.emplace_back(v);
                made.push_back(std::move(v));
            }
        }
        // The same texts again: each is found, not added.
        for (size_t i = 0; i < made.size(); i += 7) EXPECT_EQ(qv::LoadText(made[i]).Id(), texts[i].Id());
    }
    EXPECT_EQ(table->Size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(texts[i].size(), made[i].size()) << i;
        ASSERT_TRUE(texts[i] == made[i]) << i;
        ASSERT_EQ(std::string(texts[i]), made[i]) << i;
    }
}

// A text reads as a view of its table's bytes: the view stays valid while
// more texts are added, and reads like the string it was made from.
TEST(LoadText, ReadsLikeTheStringItWasMadeFrom) {
    auto table = std::make_shared<qv::LoadTexts>();
    qv::LoadTextScope scope(table);
    qv::LoadText address("10.1.2.3");
    const std::string_view view = address;
    for (int i = 0; i < 100000; ++i) qv::LoadText("filler-" + std::to_string(i));
    EXPECT_EQ(view, "10.1.2.3");
    EXPECT_EQ(view.data(), address.data());
    EXPECT_EQ(address.size(), 8u);
    EXPECT_EQ(address.find('.'), 2u);
    EXPECT_EQ(address.substr(5), "2.3");
    EXPECT_EQ(address.substr(99), "");
    EXPECT_EQ("at " + address + ":5060", "at 10.1.2.3:5060");
    const std::string copy = address;
    EXPECT_EQ(copy, "10.1.2.3");
    EXPECT_LT(address, std::string_view("10.1.2.4"));
    qv::LoadText empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(std::string_view(empty), "");
    EXPECT_NE(empty.data(), nullptr);
}

}  // namespace load_text_test
}  // namespace
