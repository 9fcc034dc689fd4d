// The application and the real facdec binary together: a Facility element in
// a Q.931 frame is decoded by the child process and shown in the message text.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/App.h"
#include "decoders/q931/Q931Message.h"

namespace {
namespace facdec_end_to_end_test {

using qv::app::App;
using qv::q931::Q931Message;

namespace {

const std::string kFacdec = std::string(QV_BIN_DIR) + "/facdec";

TEST(FacdecEndToEnd, FacilityElementIsDecodedByTheRealTool) {
    if (!std::filesystem::exists(kFacdec)) GTEST_SKIP() << "facdec not built";
    App& app = App::ResetForTesting();
    ASSERT_TRUE(app.StartFacdec(kFacdec));
    ASSERT_TRUE(app.facdecAvailable);

    Q931Message m("12/01/2020 10:11:12.345 |AppInfo |Q931 IN = 08 02 00 01 62 1C 06 91 A1 03 02 01 01", true, "Q931",
                  "10.1.1.1", "", false, 0, true);
    const std::string text = m.Decode(false);
    EXPECT_NE(text.find("InvokePDU"), std::string::npos) << text;
    EXPECT_NE(text.find("invokeId: 1"), std::string::npos) << text;

    // Two requests in a row each get their own answer.
    EXPECT_NE(app.RunFacdecDecode("1C0991A30602015202010E").find("ReturnError"), std::string::npos);
    EXPECT_NE(app.RunFacdecDecode("1C0691A103020101").find("invokeId: 1"), std::string::npos);
    // Text that is not hex never reaches the tool.
    EXPECT_EQ(app.RunFacdecDecode("1C06 91; rm -rf /"), "");
    App::ResetForTesting();
}

}  // namespace

}  // namespace facdec_end_to_end_test
}  // namespace
