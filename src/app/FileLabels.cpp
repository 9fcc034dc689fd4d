#include "app/FileLabels.h"

#include <algorithm>
#include <filesystem>

namespace qv::app {

namespace {

// The path's parts, its name last; the root of an absolute path is none.
std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(path).relative_path()) {
        std::string p = part.string();
        if (!p.empty()) parts.push_back(std::move(p));
    }
    return parts;
}

// Its last `n` parts, joined; the path as given once they are all of it.
std::string Tail(const std::string& path, const std::vector<std::string>& parts, size_t n) {
    if (n >= parts.size()) return path;
    std::string tail;
    for (size_t i = parts.size() - n; i < parts.size(); ++i) {
        if (!tail.empty()) tail += '/';
        tail += parts[i];
    }
    return tail;
}

}  // namespace

std::unordered_map<std::string, std::string> NamesThatTellApart(const std::vector<std::string>& paths) {
    std::unordered_map<std::string, std::string> shown;
    // The files that share each name. Each length of tail is counted over
    // them once, so a note on thousands of files of one name stays linear.
    std::unordered_map<std::string, std::vector<std::string>> byName;
    for (const std::string& path : paths) {
        if (shown.count(path)) continue;
        const std::string name = std::filesystem::path(path).filename().string();
        shown[path] = name;
        byName[name].push_back(path);
    }
    for (auto& [name, group] : byName) {
        if (group.size() < 2) continue;
        std::vector<std::vector<std::string>> parts;
        size_t longest = 0;
        for (const std::string& path : group) {
            parts.push_back(Parts(path));
            longest = std::max(longest, parts.back().size());
        }
        std::vector<bool> told(group.size(), false);
        for (size_t n = 2; n <= longest; ++n) {
            std::unordered_map<std::string, size_t> count;
            std::vector<std::string> tails(group.size());
            for (size_t i = 0; i < group.size(); ++i) ++count[tails[i] = Tail(group[i], parts[i], n)];
            for (size_t i = 0; i < group.size(); ++i) {
                if (told[i] || count[tails[i]] > 1) continue;
                shown[group[i]] = tails[i];
                told[i] = true;
            }
        }
        for (size_t i = 0; i < group.size(); ++i)
            if (!told[i]) shown[group[i]] = group[i];
    }
    return shown;
}

}  // namespace qv::app
