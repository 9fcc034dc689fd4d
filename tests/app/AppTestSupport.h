// Helpers shared by the application-core tests: a private temporary folder,
// file writing, and a fresh application object with a headless UI and a
// recording sink.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <zlib.h>

#include "app/App.h"
#include "app/LoadSink.h"
#include "app/UiHost.h"

namespace qvtest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvapp-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs the test in `dir`, so that paths may be spelled relative to it as a
// user in a shell spells them, and goes back where it was.
struct InFolder {
    explicit InFolder(const std::filesystem::path& dir) : before(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() {
        std::error_code ec;
        std::filesystem::current_path(before, ec);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    std::filesystem::path before;
};

inline std::filesystem::path WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

inline std::filesystem::path WriteGzip(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    gzFile gz = gzopen(p.c_str(), "wb");
    gzwrite(gz, bytes.data(), unsigned(bytes.size()));
    gzclose(gz);
    return p;
}

// A fresh App with a HeadlessUi and a RecordingLoadSink, both reachable. It
// reads with one worker, so that readers installed by a test are called in
// file order (the parallel road has tests of its own).
struct Fixture {
    Fixture() : app(qv::app::App::ResetForTesting()) {
        app.SetLoadWorkers(1);
        ui = std::make_shared<qv::app::HeadlessUi>();
        sink = std::make_shared<qv::app::RecordingLoadSink>();
        app.SetUi(ui);
        app.SetLoadSink(sink);
    }
    bool HasRow(const std::string& part) const {
        for (auto& r : ui->debugRows)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }
    // Writes a row into the application's debug log, as the load's own steps do.
    std::function<void(const std::string&)> DebugRows() {
        return [this](const std::string& row) { app.LogDebug(row); };
    }
    qv::app::App& app;
    std::shared_ptr<qv::app::HeadlessUi> ui;
    std::shared_ptr<qv::app::RecordingLoadSink> sink;
};

}  // namespace qvtest
