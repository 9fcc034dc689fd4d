// The network library is opened by the first transfer, not when the program
// starts: a run that checks for no update maps none of it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net/CurlLibrary.h"
#include "net/Transfer.h"

namespace {
namespace curl_library_test {

using namespace qv::net;

namespace {

bool MapsTheNetworkLibrary() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(CurlLibrary, OpenedByTheFirstTransferAndNotBefore) {
    if (CurlOpened()) GTEST_SKIP() << "an earlier test of this process opened the library";
    EXPECT_FALSE(MapsTheNetworkLibrary());
    {
        Transfer unused("https://127.0.0.1:9/");
    }
    ASSERT_TRUE(CurlOpened()) << CurlError();
    EXPECT_TRUE(MapsTheNetworkLibrary());
    ASSERT_NE(Curl(), nullptr);
    EXPECT_EQ(ResultText(CURLE_OK), Curl()->easy_strerror(CURLE_OK));
    EXPECT_TRUE(CurlError().empty());
}

}  // namespace curl_library_test
}  // namespace
