#include <gtest/gtest.h>

#include "correlation/AddressMaps.h"

TEST(TCPHandleMaps, StoreLookupAndMissingTexts) {
    TCPHandleIPAddrMap ip;
    TCPHandleDeviceNameMap dev;
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n1", "h1"), "not found");
    EXPECT_EQ(dev.GetDeviceNameGivenTCPHandle("n1", "h1"), "Unknown Device Name");

    ip.AssignIPAddrToTCPHandle("n1", "h1", "10.0.0.1");
    ip.AssignIPAddrToTCPHandle("n2", "h1", "10.0.0.2");
    dev.AssignDeviceNameToTCPHandle("n1", "h1", "SEP001");
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n1", "h1"), "10.0.0.1");
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n2", "h1"), "10.0.0.2");  // independent per node
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n1", "h2"), "not found");  // known node, unknown handle
    EXPECT_EQ(dev.GetDeviceNameGivenTCPHandle("n1", "h2"), "Unknown Device Name");
    ip.AssignIPAddrToTCPHandle("n1", "h1", "10.0.0.9");
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n1", "h1"), "10.0.0.9");

    ip.Clear();
    dev.Clear();
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n1", "h1"), "not found");
    EXPECT_EQ(dev.GetDeviceNameGivenTCPHandle("n1", "h1"), "Unknown Device Name");
}

TEST(IpAddrDescriptionMap, AliasesAccumulate) {
    IpAddrDescriptionMap m;
    EXPECT_TRUE(m.GetAllItems().empty());
    EXPECT_EQ(m.GetDescriptionForIp("1.1.1.1"), "");
    EXPECT_TRUE(m.GetAllItems().empty());  // a look-up adds nothing

    m.SetDescriptionForIp("1.1.1.1", "gateway");
    m.AddIpList(std::vector<std::string>{"2.2.2.2", "1.1.1.1", "2.2.2.2", "node7"});
    m.AddIpList(static_cast<const std::vector<std::string>*>(nullptr));
    EXPECT_EQ(m.GetDescriptionForIp("1.1.1.1"), "gateway");
    EXPECT_EQ(m.GetDescriptionForIp("2.2.2.2"), "");
    auto items = m.GetAllItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->ipAddr, "1.1.1.1");
    EXPECT_EQ(items[1]->ipAddr, "2.2.2.2");
    EXPECT_EQ(items[2]->ipAddr, "node7");

    m.SetDescriptionForIp("2.2.2.2", "phone");
    m.SetDescriptionForIp("1.1.1.1", "");
    m.SetDescriptionForIp("2.2.2.2", "phone");  // the same again
    m.SetDescriptionForIp("node7", "");          // as AddIpList left it
    EXPECT_EQ(m.GetDescriptionForIp("2.2.2.2"), "phone");
    EXPECT_EQ(m.GetDescriptionForIp("1.1.1.1"), "");
    EXPECT_EQ(m.GetAllItems().size(), 3u);
}

TEST(TCPHandleMaps, AMessagesHandleTextIsSharedAndMeetsTheSameHandleByText) {
    TCPHandleIPAddrMap ip;
    const qv::BoxedString handle("0x1f2e3d4c|station-17");
    const size_t boxes = qv::BoxedString::LiveBoxes();
    ip.AssignIPAddrToTCPHandle("n1", handle, "10.0.0.1");
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxes);  // no copy of the handle
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n1", "0x1f2e3d4c|station-17"), "10.0.0.1");
    ip.AssignIPAddrToTCPHandle("n1", "0x1f2e3d4c|station-17", "10.0.0.2");  // the same entry
    EXPECT_EQ(ip.GetIPAddrGivenTCPHandle("n1", handle.str()), "10.0.0.2");
}
