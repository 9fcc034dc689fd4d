#include "app/FileLabels.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "parsers/FileRef.h"
#include "text/Text.h"

namespace qv::app {

namespace {

// The name a path is shown by (as qv::ShownFileName tells it), as a view
// into the path: the files of a load are many, and each is looked at only
// to see whether it shares a noted file's name.
std::string_view NameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : qv::text::Mid(path, slash + 1);
    return name.empty() ? path : name;
}

// Where each of the path's parts begins, its name's last; the root and the
// empty parts of doubled or trailing slashes are none.
std::vector<size_t> PartStarts(std::string_view path) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) starts.push_back(i);
    return starts;
}

// Its last `n` parts, as the path writes them; the path as given once they
// are all of it.
std::string_view Tail(std::string_view path, const std::vector<size_t>& starts, size_t n) {
    if (n >= starts.size()) return path;
    return qv::text::Mid(path, starts[starts.size() - n]);
}

// How many of their last parts two paths share, compared from their ends.
size_t SharedParts(std::string_view a, std::string_view b) {
    size_t i = a.size(), j = b.size(), parts = 0;
    for (;;) {
        while (i > 0 && a[i - 1] == '/') --i;
        while (j > 0 && b[j - 1] == '/') --j;
        if (i == 0 || j == 0) return parts;
        while (i > 0 && j > 0 && a[i - 1] != '/' && a[i - 1] == b[j - 1]) --i, --j;
        if (!((i == 0 || a[i - 1] == '/') && (j == 0 || b[j - 1] == '/'))) return parts;
        ++parts;
    }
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
    auto show = [&](std::string_view path, std::string_view as) { shown[std::string(path)] = std::string(as); };
    if (group.noted.size() * group.paths.size() <= kMostPairs) {
        for (std::string_view path : group.noted) {
            size_t shared = 0;
            for (std::string_view other : group.paths)
                if (other != path) shared = std::max(shared, SharedParts(path, other));
            show(path, Tail(path, PartStarts(path), shared + 1));
        }
        return;
    }
    // Each length of tail is counted over the group once: thousands of
    // noted files of one name stay linear.
    std::sort(group.paths.begin(), group.paths.end());
    group.paths.erase(std::unique(group.paths.begin(), group.paths.end()), group.paths.end());
    std::unordered_set<std::string_view> left(group.noted.begin(), group.noted.end());
    std::vector<std::vector<size_t>> starts;
    size_t longest = 0;
    for (std::string_view path : group.paths) {
        starts.push_back(PartStarts(path));
        longest = std::max(longest, starts.back().size());
    }
    std::unordered_map<std::string_view, size_t> count;
    for (size_t n = 2; n <= longest && !left.empty(); ++n) {
        count.clear();
        for (size_t i = 0; i < group.paths.size(); ++i) ++count[Tail(group.paths[i], starts[i], n)];
        for (size_t i = 0; i < group.paths.size(); ++i) {
            const std::string_view tail = Tail(group.paths[i], starts[i], n);
            if (count[tail] == 1 && left.erase(group.paths[i])) show(group.paths[i], tail);
        }
    }
    for (std::string_view path : left) show(path, path);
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
