#include "app/LoadInput.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qv::app {

namespace {

FileIdentity LookAt(const FileRef& file, int64_t& bytes) {
    FileIdentity id;
    struct stat st {};
    bytes = 1;
    if (!file.empty() && ::stat(file.c_str(), &st) == 0) {
        id.found = true;
        id.device = uint64_t(st.st_dev);
        id.inode = uint64_t(st.st_ino);
        if (S_ISREG(st.st_mode)) bytes = std::max<int64_t>(1, int64_t(st.st_size));
        return id;
    }
    std::error_code ec;
    const FileRef whole = file.empty() ? file : std::filesystem::absolute(file, ec);
    id.missing = ec ? file.native() : whole.lexically_normal().native();
    return id;
}

struct IdentityHash {
    size_t operator()(const FileIdentity& id) const {
        if (!id.found) return std::hash<std::string>()(id.missing);
        return std::hash<uint64_t>()(id.device * 0x9E3779B97F4A7C15ull ^ id.inode);
    }
};

// Each time a file kept was given: the path, whether the user named it, and
// the folder whose walk found it (an index into the input's folders; -1:
// none told).
struct Occurrence {
    FileRef path;
    bool named = false;
    int64_t folder = -1;
};

// The most other spellings (and folders) a remark lists: sixteen links to
// one file are one line, not a screenful.
constexpr size_t kMostOtherNames = 3;

std::string TimesText(size_t times) {
    if (times == 2) return "twice";
    return std::to_string(times) + " times";
}

// "a, b, c and 2 more": the first few of `names`, and how many others.
std::string FewOf(const std::vector<std::string>& names) {
    std::string text;
    for (size_t k = 0; k < names.size() && k < kMostOtherNames; ++k) text += (k ? ", " : "") + names[k];
    if (names.size() > kMostOtherNames) text += " and " + std::to_string(names.size() - kMostOtherNames) + " more";
    return text;
}

// What a remark calls another spelling of a file: its name where it is in
// the same folder as the kept one (as given) under another name; else the
// whole path as given, which alone tells where it is (/proc/self/fd/3 is no
// file named 3 beside the kept one).
std::string OtherName(const FileRef& kept, const FileRef& other) {
    const std::string name = qv::ShownFileName(other);
    if (name != qv::ShownFileName(kept) && other.parent_path() == kept.parent_path()) return name;
    return qv::ShownPath(other);
}

void AddOnce(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// The remark on a file the user named and gave again (`occurrences`, the
// first named one `kept`): how often it was named, the folders whose walks
// found it too, and its other spellings, never the kept one's own. A
// spelling a walk met under the kept one's name is told by its folder.
std::string NamedAgainText(const FileRef& kept, const std::vector<Occurrence>& occurrences,
                           const std::vector<FileRef>& folders) {
    size_t times = 0;
    std::vector<std::string> foundIn, others;
    const std::string own = qv::ShownFileName(kept);
    for (const Occurrence& o : occurrences) {
        if (o.named) ++times;
        else if (o.folder >= 0 && size_t(o.folder) < folders.size())
            AddOnce(foundIn, qv::ShownFileName(folders[size_t(o.folder)]));
    }
    for (bool named : {true, false})
        for (const Occurrence& o : occurrences) {
            if (o.named != named || o.path == kept) continue;
            if (!named && qv::ShownFileName(o.path) == own) continue;
            std::string other = OtherName(kept, o.path);
            if (other != own) AddOnce(others, std::move(other));
        }
    std::string text = "it was named";
    if (times > 1) text.append(" ").append(TimesText(times));
    if (!foundIn.empty())
        text.append(foundIn.size() > 1 ? " and found in the folders " : " and found in the folder ").append(FewOf(foundIn));
    if (!others.empty()) text.append(" (also as ").append(FewOf(others)).append(")");
    return text.append(": it is read once");
}

}  // namespace

std::string GivenAgainText(bool named, size_t times, const std::vector<std::string>& otherNames) {
    std::string text = std::string(named ? "it was named " : "it was found ") + TimesText(times);
    if (!otherNames.empty()) text += " (also as " + FewOf(otherNames) + ")";
    return text + ": it is read once";
}

FileIdentity IdentityOf(const FileRef& path) {
    int64_t bytes = 0;
    return LookAt(path, bytes);
}

const std::vector<std::string>& LoadInput::Remarks(size_t i) const {
    static const std::vector<std::string> none;
    return i < remarks.size() ? remarks[i] : none;
}

void LoadInput::AddRemark(size_t i, std::string text) {
    if (remarks.size() <= i) remarks.resize(files.size());
    remarks[i].push_back(std::move(text));
}

FilesLookedAt KeepEachFileOnce(LoadInput& input) {
    FilesLookedAt looked;
    looked.identities.reserve(input.files.size());
    looked.bytes.reserve(input.files.size());
    std::unordered_map<FileIdentity, size_t, IdentityHash> first;  // the place kept for each file
    first.reserve(input.files.size());
    LoadInput kept;
    kept.files.reserve(input.files.size());
    kept.named.reserve(input.files.size());
    const bool told = !input.foundIn.empty();
    if (told) kept.foundIn.reserve(input.files.size());
    auto folderOf = [&](size_t i) -> int64_t {
        return !input.Named(i) && i < input.foundIn.size() ? int64_t(input.foundIn[i]) : -1;
    };
    std::unordered_map<size_t, std::vector<Occurrence>> given;  // by place kept, only for the files given again
    for (size_t i = 0; i < input.files.size(); ++i) {
        int64_t bytes = 1;
        FileIdentity id = LookAt(input.files[i], bytes);
        const auto [at, isNew] = first.emplace(id, kept.files.size());
        if (isNew) {
            kept.files.push_back(std::move(input.files[i]));
            kept.named.push_back(input.Named(i));
            if (told) kept.foundIn.push_back(i < input.foundIn.size() ? input.foundIn[i] : UINT32_MAX);
            for (const std::string& r : input.Remarks(i)) kept.AddRemark(kept.files.size() - 1, r);
            looked.identities.push_back(std::move(id));
            looked.bytes.push_back(bytes);
            continue;
        }
        const size_t place = at->second;
        std::vector<Occurrence>& times = given[place];
        if (times.empty()) {
            const int64_t folder = told && !kept.named[place] && kept.foundIn[place] != UINT32_MAX
                                       ? int64_t(kept.foundIn[place])
                                       : -1;
            times.push_back({kept.files[place], kept.named[place], folder});
        }
        times.push_back({input.files[i], input.Named(i), folderOf(i)});
    }
    // In the order of the files, as the end of the load names them.
    std::vector<size_t> places;
    places.reserve(given.size());
    for (const auto& [place, times] : given) places.push_back(place);
    std::sort(places.begin(), places.end());
    for (size_t place : places) {
        const std::vector<Occurrence>& times = given.at(place);
        const auto named = std::find_if(times.begin(), times.end(), [](const Occurrence& o) { return o.named; });
        if (named == times.end()) {
            std::vector<std::string> others;
            for (const Occurrence& o : times)
                if (o.path != kept.files[place]) AddOnce(others, OtherName(kept.files[place], o.path));
            looked.walkRepeats.push_back(qv::ShownPath(kept.files[place]) + ": " +
                                         GivenAgainText(false, times.size(), others));
            continue;
        }
        // A file a walk met first and the user named too is the user's,
        // under the name the user gave it, in the place it first came.
        kept.files[place] = named->path;
        kept.named[place] = true;
        kept.AddRemark(place, NamedAgainText(kept.files[place], times, input.folders));
    }
    kept.folders = std::move(input.folders);
    kept.pathRemarks = std::move(input.pathRemarks);
    input = std::move(kept);
    return looked;
}

LoadInput ExpandGivenPaths(const std::vector<FileRef>& paths,
                           const std::function<std::vector<FileRef>(const FileRef& folder)>& walk) {
    LoadInput input;
    // A folder named again (two spellings, a link to it) is walked once:
    // every file of it would come twice, and be told of one by one.
    struct Walked {
        FileIdentity id;
        FileRef path;
        size_t times = 1;
        std::vector<std::string> otherNames;
    };
    std::vector<Walked> walked;
    for (const FileRef& p : paths) {
        std::error_code ec;
        if (!std::filesystem::is_directory(p, ec)) {
            input.files.push_back(p);
            input.named.push_back(true);
            input.foundIn.push_back(UINT32_MAX);
            continue;
        }
        const FileIdentity id = IdentityOf(p);
        const auto again = std::find_if(walked.begin(), walked.end(), [&](const Walked& w) { return w.id == id; });
        if (again != walked.end()) {
            ++again->times;
            if (p != again->path) AddOnce(again->otherNames, qv::ShownPath(p));
            continue;
        }
        walked.push_back({id, p, 1, {}});
        const uint32_t folder = uint32_t(input.folders.size());
        input.folders.push_back(p);
        for (FileRef& f : walk ? walk(p) : std::vector<FileRef>{}) {
            input.files.push_back(std::move(f));
            input.named.push_back(false);
            input.foundIn.push_back(folder);
        }
    }
    for (const Walked& w : walked)
        if (w.times > 1) input.pathRemarks.emplace_back(w.path, GivenAgainText(true, w.times, w.otherNames));
    return input;
}

void RemarkFilesShown(LoadInput& input, const FilesLookedAt& looked, const std::vector<std::string>& shown) {
    std::unordered_set<FileIdentity, IdentityHash> there;
    for (const std::string& path : shown) {
        int64_t bytes = 0;
        FileIdentity id = LookAt(path, bytes);
        if (id.found) there.insert(std::move(id));
    }
    if (there.empty()) return;
    for (size_t i = 0; i < input.files.size() && i < looked.identities.size(); ++i)
        if (looked.identities[i].found && there.count(looked.identities[i]))
            input.AddRemark(i, "it is in the list already: it is read again");
}

}  // namespace qv::app
