#include "app/FileLabels.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "parsers/FileRef.h"
#include "text/Text.h"

namespace qv::app {

namespace {

// The name a path is shown by (as qv::ShownFileName tells it, before its
// escapes), as a view into the path: the files of a load are many, and each
// is looked at only to see whether it shares a noted file's name.
std::string_view NameOf(std::string_view path) { return path.empty() ? path : qv::PathNamePart(path); }

// The path's parts, its name's last, in the lexically sound form its tails
// are taken from: the root, the empty parts of doubled or trailing slashes
// and "." are none, as they change nothing of where the path leads.
std::vector<std::string_view> PartsOf(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::string_view part : qv::text::Split(path, '/'))
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// The whole path in that form: where it leads, from where it starts.
std::string Whole(std::string_view path, const std::vector<std::string_view>& parts) {
    std::string whole = !path.empty() && path.front() == '/' ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) (whole += k ? "/" : "") += parts[k];
    return whole.empty() ? std::string(path) : whole;
}

// Its last `n` parts, joined; the whole path once they are all of it, or
// once they reach back to a "..": "../b/x.log" cut from "a/../b/x.log" would
// lead from wherever the reader stands, not where the path leads.
std::string Tail(std::string_view path, const std::vector<std::string_view>& parts, size_t n) {
    if (n >= parts.size()) return Whole(path, parts);
    std::string tail;
    for (size_t k = parts.size() - n; k < parts.size(); ++k) {
        if (parts[k] == "..") return Whole(path, parts);
        tail += tail.empty() ? "" : "/";
        tail += parts[k];
    }
    return tail;
}

// How many of their last parts two paths share.
size_t SharedParts(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    size_t shared = 0;
    while (shared < a.size() && shared < b.size() && a[a.size() - 1 - shared] == b[b.size() - 1 - shared]) ++shared;
    return shared;
}

// The files of one name: those noted (each once), and every one of them.
struct Group {
    std::vector<std::string_view> noted;
    std::vector<std::string_view> paths;
};

// Pairs of paths held against each other, at most, before a group's tails
// are counted instead: a few noted files among many of their name cost a
// look at each, many noted files one count of the tails of each length.
constexpr size_t kMostPairs = size_t(1) << 20;

// Each noted path of `group` gets the shortest tail that no other path of
// the group shares.
void TellApart(Group& group, std::unordered_map<std::string, std::string>& shown) {
    auto show = [&](std::string_view path, std::string_view as) {
        shown[std::string(path)] = qv::text::EscapeControls(as);
    };
    if (group.noted.size() * group.paths.size() <= kMostPairs) {
        std::vector<std::vector<std::string_view>> others;
        others.reserve(group.paths.size());
        for (std::string_view other : group.paths) others.push_back(PartsOf(other));
        for (std::string_view path : group.noted) {
            const std::vector<std::string_view> parts = PartsOf(path);
            size_t shared = 0;
            for (size_t k = 0; k < group.paths.size(); ++k)
                if (group.paths[k] != path) shared = std::max(shared, SharedParts(parts, others[k]));
            show(path, Tail(path, parts, shared + 1));
        }
        return;
    }
    // Each length of tail is counted over the group once: thousands of
    // noted files of one name stay linear.
    std::sort(group.paths.begin(), group.paths.end());
    group.paths.erase(std::unique(group.paths.begin(), group.paths.end()), group.paths.end());
    std::unordered_set<std::string_view> left(group.noted.begin(), group.noted.end());
    std::vector<std::vector<std::string_view>> parts;
    size_t longest = 0;
    for (std::string_view path : group.paths) {
        parts.push_back(PartsOf(path));
        longest = std::max(longest, parts.back().size());
    }
    std::unordered_map<std::string, size_t> count;
    std::vector<std::string> tails(group.paths.size());
    for (size_t n = 2; n <= longest && !left.empty(); ++n) {
        count.clear();
        for (size_t i = 0; i < group.paths.size(); ++i) ++count[tails[i] = Tail(group.paths[i], parts[i], n)];
        for (size_t i = 0; i < group.paths.size(); ++i)
            if (count[tails[i]] == 1 && left.erase(group.paths[i])) show(group.paths[i], tails[i]);
    }
    for (std::string_view path : left) show(path, Whole(path, PartsOf(path)));
}

}  // namespace

std::unordered_map<std::string, std::string> NamesThatTellApart(const std::vector<std::string>& noted,
                                                                const std::vector<std::string_view>& among) {
    std::unordered_map<std::string, std::string> shown;
    std::unordered_map<std::string_view, Group> byName;
    for (const std::string& path : noted) {
        if (!shown.emplace(path, qv::ShownFileName(FileRef(path))).second) continue;
        Group& group = byName[NameOf(path)];
        group.noted.push_back(path);
        group.paths.push_back(path);
    }
    // Only the files of a noted file's name matter.
    for (std::string_view path : among)
        if (const auto group = byName.find(NameOf(path)); group != byName.end()) group->second.paths.push_back(path);
    for (auto& [name, group] : byName) {
        const bool alone = std::all_of(group.paths.begin(), group.paths.end(),
                                       [&](std::string_view p) { return p == group.paths.front(); });
        if (!alone) TellApart(group, shown);
    }
    return shown;
}

}  // namespace qv::app
