// Shared pieces of the cloud-log reader tests: a fresh application whose
// debug rows and message boxes are recorded, the fixtures of
// tests/fixtures/cloud, and a file read as a load reads it.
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
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "parsers/cloud/CloudReaders.h"
#include "../ReadIntoApp.h"
#include "../../support/FileText.h"

namespace cloudtest {

namespace fs = std::filesystem;

inline fs::path Fixture(const std::string& name) { return fs::path(QV_FIXTURE_DIR) / "cloud" / name; }

// Milliseconds on the 1904 scale of a UTC (or as-written) time.
inline int64_t At(int y, int mo, int d, int h, int mi, int s, int ms) { return qv::ToMsec1904(y, mo, d, h, mi, s, ms); }

using TextReader = void (*)(qv::LoadContext&, qv::arrayIterator&, const qv::FileRef&);

struct CloudFixture {
    CloudFixture() : app(qv::app::App::ResetForTesting()), ui(std::make_shared<qv::app::HeadlessUi>()) {
        app.SetUi(ui);
    }
    ~CloudFixture() { qv::app::App::ResetForTesting(); }

    // Reads `text` as the file `path` with `reader`; returns the file's line count.
    int64_t Read(TextReader reader, const std::string& text, const fs::path& path) {
        qv::arrayIterator lines = qv::arrayIterator::FromText(text);
        const int64_t count = lines.Count();
        qvtest::ReadInto(app, [&](qv::LoadContext& ctx) { reader(ctx, lines, path); });
        return count;
    }
    int64_t ReadFixture(TextReader reader, const std::string& name) {
        return Read(reader, qvtest::ReadFileText(Fixture(name)), Fixture(name));
    }
    // Sets the calling environment as the files read before would have.
    void SetEnvironment(std::initializer_list<std::pair<std::string, std::string>> entries) {
        app.Working().callingEnvironment = std::make_shared<qv::OrderedMap<std::string>>();
        for (auto& [k, v] : entries) app.Working().callingEnvironment->Set(k, v);
    }

    std::vector<qv::MessageRef<qv::sip::SIPMessage>> Sips() const {
        std::vector<qv::MessageRef<qv::sip::SIPMessage>> out;
        if (!app.Working().msgList) return out;
        for (int64_t n = 1; n <= app.Working().msgList->GetNumMessages(); ++n)
            out.push_back(qv::dynamic_pointer_cast<qv::sip::SIPMessage>(app.Working().msgList->GetMessageN(n)));
        return out;
    }
    std::vector<std::string> RowsWith(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& r : ui->debugRows)
            if (r.find(part) != std::string::npos) out.push_back(r);
        return out;
    }

    qv::app::App& app;
    std::shared_ptr<qv::app::HeadlessUi> ui;
};

// What a test expects of one message.
struct Want {
    int64_t line;
    std::string name;
    std::string direction;
    std::string address;
    std::string node;
    int64_t time;  // 1904-scale milliseconds
};

inline void ExpectMessages(const CloudFixture& fx, const std::vector<Want>& want, const fs::path& path) {
    auto msgs = fx.Sips();
    ASSERT_EQ(msgs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i) + " (line " + std::to_string(want[i].line) + ")");
        ASSERT_TRUE(msgs[i]);
        EXPECT_EQ(msgs[i]->GetLineNumber(), want[i].line);
        EXPECT_EQ(msgs[i]->GetMessageName(), want[i].name);
        EXPECT_EQ(msgs[i]->GetDirectionText(), want[i].direction);
        EXPECT_EQ(msgs[i]->GetIPAddress(), want[i].address);
        EXPECT_EQ(msgs[i]->GetNodeId(), want[i].node);
        EXPECT_EQ(msgs[i]->GetEpochTimestamp(), want[i].time);
        EXPECT_EQ(msgs[i]->GetFileName(), path.filename().string());
        EXPECT_EQ(msgs[i]->GetSourceFilePath(), path.string());
    }
}

}  // namespace cloudtest
