// The messages a reader makes inside a HeapScope keep their load's
// table of per-call texts: the table goes with the last of them, not before,
// whoever else let go of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/LoadText.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageBlocks.h"

namespace {
namespace load_messages_scope_test {

using qv::SkinnyMessage;

TEST(HeapScope, MessagesKeepTheirTableUntilTheLastOfThemGoes) {
    const size_t tables = qv::LoadTexts::LiveTables();
    std::vector<qv::MessageRef<SkinnyMessage>> made;
    std::thread reader([&] {
        auto table = std::make_shared<qv::LoadTexts>();
        qv::HeapScope scope(table, nullptr);
        // Enough messages for several blocks.
        for (int i = 0; i < 3000; ++i) {
            auto m = qv::MakeMessage<SkinnyMessage>();
            m->SetIpAddress("10.7." + std::to_string(i / 250) + "." + std::to_string(i % 250));
            m->SetDeviceName("SEP" + std::to_string(100000 + i));
            m->tcpHandle = std::to_string(i % 40);
            made.push_back(std::move(m));
        }
        EXPECT_EQ(table->Size(), 3000u + 3000u + 40u);
    });
    reader.join();
    // The reader and its table's owner are gone; the messages read on.
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables + 1);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(made[i]->GetIPAddress(), "10.7." + std::to_string(i / 250) + "." + std::to_string(i % 250));
        ASSERT_EQ(made[i]->GetDeviceName(), "SEP" + std::to_string(100000 + i));
        ASSERT_EQ(made[i]->GetTcpHandle(), std::to_string(i % 40));
    }
    // With one message left, its block still keeps the table.
    const std::string last = made.back()->GetDeviceName();
    auto kept = made.back();
    made.clear();
    EXPECT_EQ(kept->GetDeviceName(), last);
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables + 1);
    kept.reset();
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables);
}

TEST(HeapScope, MessagesMadeOutsideAScopeNameTheProcessTable) {
    auto table = std::make_shared<qv::LoadTexts>();
    qv::MessageRef<SkinnyMessage> inside, outside;
    {
        qv::HeapScope scope(table, nullptr);
        inside = qv::MakeMessage<SkinnyMessage>();
        inside->SetIpAddress("10.9.9.9");
    }
    outside = qv::MakeMessage<SkinnyMessage>();
    outside->SetIpAddress("10.9.9.9");
    EXPECT_EQ(table->Size(), 1u);
    EXPECT_NE(inside->GetIPAddress().data(), outside->GetIPAddress().data());
    table.reset();
    inside.reset();
    EXPECT_EQ(outside->GetIPAddress(), "10.9.9.9");
}

TEST(HeapScope, ACopyMadeInAKeepScopeKeepsItsOriginalsTable) {
    const size_t tables = qv::LoadTexts::LiveTables();
    auto table = std::make_shared<qv::LoadTexts>();
    qv::MessageRef<SkinnyMessage> original;
    {
        qv::HeapScope scope(table, nullptr);
        original = qv::MakeMessage<SkinnyMessage>();
        original->SetIpAddress("10.8.8.8");
    }
    qv::MessageRef<SkinnyMessage> copy;
    {
        qv::HeapScope keep(nullptr, table);
        copy = qv::MakeMessage<SkinnyMessage>(*original);
    }
    // The original, its load and its table's owner go: the copy reads on.
    original.reset();
    table.reset();
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables + 1);
    EXPECT_EQ(copy->GetIPAddress(), "10.8.8.8");
    copy.reset();
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables);
}

}  // namespace load_messages_scope_test
}  // namespace
