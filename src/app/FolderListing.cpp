// The files of a folder that fit one of the five named file sets.
#include <algorithm>
#include <filesystem>

#include "app/FolderListing.h"
#include "app/UiHost.h"
#include "base/Clock.h"
#include "text/TraceFields.h"
#include "text/Text.h"

namespace qv::app {

namespace {

bool IsTextName(std::string_view name) {
    return qv::text::EndsWith(name, ".txt") || qv::text::EndsWith(name, ".txt.gz");
}

bool FitsFileSet(std::string_view name, std::string_view fileSet) {
    using qv::text::StartsWith;
    if (fileSet == "CCM and SDL .txt files") return (StartsWith(name, "ccm") || StartsWith(name, "SDL")) && IsTextName(name);
    if (fileSet == "Only ccm*.txt files") return StartsWith(name, "ccm") && IsTextName(name);
    if (fileSet == "Only SDL*.txt files") return StartsWith(name, "SDL") && IsTextName(name);
    if (fileSet == "Any *.txt file") return IsTextName(name);
    if (fileSet == "All Files") return true;
    return false;
}

}  // namespace

std::vector<FileRef> ListFolderFiles(const FileRef& folder, const std::string& fileSet, bool recursive,
                                     const std::function<void(const std::string&)>& debugRow) {
    namespace fs = std::filesystem;
    std::vector<FileRef> result;
    std::error_code ec;
    // Entries sorted by name so that a listing is the same on every machine;
    // each name taken once, not at every comparison of a folder of thousands.
    std::vector<std::pair<std::string, fs::directory_entry>> named;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        named.emplace_back(it->path().filename().string(), *it);
    if (ec && debugRow)
        debugRow(qv::DateTimeText() + " Could not list folder " + qv::ShownPath(folder) + ": " + ec.message());
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, e] : named) {
        std::error_code sec;
        if (e.is_symlink(sec)) {
            // A link to a folder is not followed: it could lead back up the
            // tree (a loop) or anywhere out of it. A link to anything else
            // stands for what it leads to, and the load reads it as it reads
            // the path itself: a regular file is read, and a link that leads
            // nowhere (or round in a loop), a FIFO, a socket or a device is
            // named at the end of the load as a file not read.
            std::error_code tec;
            if (fs::is_directory(e.path(), tec)) {
                if (recursive && debugRow)
                    debugRow(qv::DateTimeText() + " Link to a folder, not followed: " + qv::ShownPath(e.path()));
                continue;
            }
        } else if (e.is_directory(sec)) {
            if (recursive) {
                auto sub = ListFolderFiles(e.path(), fileSet, recursive, debugRow);
                result.insert(result.end(), sub.begin(), sub.end());
            }
            continue;
        }
        // FIFOs, sockets and devices are listed too: the load looks at each
        // file before it opens it, opens none of them (a FIFO would wait for
        // a writer, a device may never end) and names them to the user.
        if (FitsFileSet(name, fileSet)) result.push_back(e.path());
    }
    return result;
}

}  // namespace qv::app

// ---- UiHost defaults ------------------------------------------------------------

namespace qv::app {

std::optional<FolderReadOptions> UiHost::AskFolderReadOptions() { return std::nullopt; }

std::optional<FolderReadOptions> HeadlessUi::AskFolderReadOptions() {
    if (!readOptionsOk) return std::nullopt;
    return readOptions ? *readOptions : FolderReadOptions{};
}

}  // namespace qv::app
