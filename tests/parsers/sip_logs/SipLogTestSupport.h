// Shared pieces of the SIP log reader tests: a fresh application with the
// clock pinned, a fixture read by one reader as a load reads it, and a table
// of what each message must show.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/UiHost.h"
#include "base/CivilTime.h"
#include "base/Clock.h"
#include "cdr/record/CdrDataStruct.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "parsers/ArrayIterator.h"
#include "parsers/sip_logs/SipLogReaders.h"
#include "text/Text.h"
#include "../ReadIntoApp.h"
#include "../../support/FileText.h"

namespace siptest {

namespace fs = std::filesystem;

inline fs::path Fixture(const std::string& name) { return fs::path(QV_FIXTURE_DIR) / "sip_logs" / name; }

// A blank line inside the logged message, before the time lines the decoder appends.
inline bool HasBlankLine(const std::string& text) {
    const std::string_view entry = qv::text::TrimRight(qv::text::Before(text, "Timestamp:"));
    return entry.find("\n\n") != std::string_view::npos;
}

inline qv::arrayIterator LinesOf(const fs::path& p) { return qv::arrayIterator::FromText(qvtest::ReadFileText(p)); }

// The year formats without one take, and "now", pinned for every test.
constexpr int kYear = 2023;

class SipLogTest : public ::testing::Test {
protected:
    SipLogTest() : ui(std::make_shared<qv::app::HeadlessUi>()) { Reset(); }
    // A fresh application (the earlier one is gone) with the same debug rows.
    void Reset() {
        app = &qv::app::App::ResetForTesting();
        app->SetUi(ui);
        ui->debugRows.clear();
    }
    void SetUp() override {
        qv::Clock::SetFixedYear(kYear);
        qv::Clock::SetFixedNow(qv::ToMsec1904(kYear, 6, 1, 12, 0, 0, 0));
    }
    void TearDown() override {
        qv::Clock::SetFixedYear(std::nullopt);
        qv::Clock::SetFixedNow(std::nullopt);
        qv::app::App::ResetForTesting();
    }

    // Reads `text` with `reader` into the application as one file named
    // `name`; returns the number of lines the text has.
    template <typename Reader>
    int64_t Read(const std::string& text, Reader&& reader, const std::string& name = "x.log") {
        qv::arrayIterator lines = qv::arrayIterator::FromText(text);
        const int64_t count = lines.Count();
        qvtest::ReadInto(*app, [&](qv::LoadContext& ctx) { reader(ctx, lines, fs::path("/logs") / name); });
        return count;
    }
    template <typename Reader>
    int64_t ReadFixture(const std::string& fixture, Reader&& reader) {
        qv::arrayIterator lines = LinesOf(Fixture(fixture));
        const int64_t count = lines.Count();
        qvtest::ReadInto(*app, [&](qv::LoadContext& ctx) { reader(ctx, lines, Fixture(fixture)); });
        return count;
    }

    std::vector<qv::MessagePtr> Messages() const {
        std::vector<qv::MessagePtr> out;
        if (!app->Working().msgList) return out;
        for (int64_t n = 1; n <= app->Working().msgList->GetNumMessages(); ++n)
            out.push_back(app->Working().msgList->GetMessageN(n));
        return out;
    }
    qv::MessageRef<qv::sip::SIPMessage> Sip(size_t i) const {
        return qv::dynamic_pointer_cast<qv::sip::SIPMessage>(Messages().at(i));
    }
    int CountRows(const std::string& part) const {
        int n = 0;
        for (auto& r : ui->debugRows) n += r.find(part) != std::string::npos;
        return n;
    }
    std::shared_ptr<qv::cdr::CdrDataStruct> GuidRecord(const std::string& guid) const {
        if (!app->Working().iosGuidList) return nullptr;
        auto* r = app->Working().iosGuidList->Find(guid);
        return r ? *r : nullptr;
    }

    std::shared_ptr<qv::app::HeadlessUi> ui;
    qv::app::App* app = nullptr;
};

// What one message must show, in list order.
struct Want {
    int64_t line;
    std::string name;
    std::string direction;
    std::string time;  // display time
    std::string ip;
    std::string node;
    int64_t type = qv::kMsgTypeSip;
};

inline void ExpectMessages(const std::vector<qv::MessagePtr>& got, const std::vector<Want>& want,
                           const std::string& fileName) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i) + " (" + want[i].name + ")");
        const qv::MessagePtr& m = got[i];
        EXPECT_EQ(m->getMsgType(), want[i].type);
        EXPECT_EQ(m->GetLineNumber(), want[i].line);
        EXPECT_EQ(m->GetMsgName(), want[i].name);
        EXPECT_EQ(m->GetDirectionText(), want[i].direction);
        EXPECT_EQ(m->GetTimestamp(), want[i].time);
        EXPECT_EQ(m->GetIPAddress(), want[i].ip);
        EXPECT_EQ(m->GetNodeId(), want[i].node);
        EXPECT_EQ(m->GetFileName(), fileName);
    }
}

}  // namespace siptest
