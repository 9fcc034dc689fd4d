// An application object for the Q.931 tests: stands in for facdec with a
// canned answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "decoders/q931/HexOctets.h"
#include "text/Text.h"

class FakeApp : public qv::app::App {
public:
    std::string RunFacdecDecode(const std::string& hex) override {
        requests.push_back(hex);
        return answer;
    }
    bool FacdecAnswerCut() const override { return cut; }
    std::vector<std::string> requests;
    std::string answer;
    bool cut = false;  // the answer came only in part
};

class Q931Test : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeApp>();
        app = fake.get();
        qv::app::App::InstallForTesting(std::move(fake));
    }
    void TearDown() override { qv::app::App::ResetForTesting(); }

    FakeApp* app = nullptr;
};

// Hex text with blanks to the 1-based octet array the decoders read.
inline std::vector<int64_t> Octets(std::string_view spacedHex) {
    std::string hex;
    for (char c : spacedHex)
        if (!qv::text::IsSpace(c)) hex.push_back(c);
    std::vector<int64_t> out;
    qv::CreateHexArray(hex, out);
    return out;
}
