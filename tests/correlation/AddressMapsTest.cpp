/*
 * Builds up one IP-to-description map step by step, so each expectation rests on the calls before
 * it.
 */
#include <gtest/gtest.h>

#include "correlation/AddressMaps.h"

namespace {
namespace address_maps_test {

using qv::IpAddrDescriptionMap;

TEST(IpAddrDescriptionMap, AliasesAccumulate) {
    IpAddrDescriptionMap m;
    EXPECT_TRUE(m.GetAllItems().empty());
    EXPECT_EQ(m.GetDescriptionForIp("1.1.1.1"), "");
    EXPECT_TRUE(m.GetAllItems().empty());  // a look-up adds nothing

    m.SetDescriptionForIp("1.1.1.1", "gateway");
    m.AddIpList(std::vector<std::string>{"2.2.2.2", "1.1.1.1", "2.2.2.2", "node7"});
    // A null list adds nothing.
    m.AddIpList(static_cast<const std::vector<std::string>*>(nullptr));
    EXPECT_EQ(m.GetDescriptionForIp("1.1.1.1"), "gateway");
    EXPECT_EQ(m.GetDescriptionForIp("2.2.2.2"), "");
    auto items = m.GetAllItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->ipAddr, "1.1.1.1");
    EXPECT_EQ(items[1]->ipAddr, "2.2.2.2");
    EXPECT_EQ(items[2]->ipAddr, "node7");

    m.SetDescriptionForIp("2.2.2.2", "phone");
    // An empty description blanks the text but keeps the entry, so the count stays 3.
    m.SetDescriptionForIp("1.1.1.1", "");
    m.SetDescriptionForIp("2.2.2.2", "phone");  // the same again
    m.SetDescriptionForIp("node7", "");          // as AddIpList left it
    EXPECT_EQ(m.GetDescriptionForIp("2.2.2.2"), "phone");
    EXPECT_EQ(m.GetDescriptionForIp("1.1.1.1"), "");
    EXPECT_EQ(m.GetAllItems().size(), 3u);
}

}  // namespace address_maps_test
}  // namespace

