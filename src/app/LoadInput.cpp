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

// How often a file kept was given, and under which other spellings.
struct Given {
    size_t times = 1;
    bool named = false;
    std::vector<std::string> alsoAs;
};

// The most other spellings a remark lists: sixteen links to one file are
// one line, not a screenful.
constexpr size_t kMostOtherNames = 3;

std::string TimesText(size_t times) {
    if (times == 2) return "twice";
    return std::to_string(times) + " times";
}

std::string GivenText(const Given& g) { return GivenAgainText(g.named, g.times, g.alsoAs); }

// What a remark calls another spelling of a file: its name where that is
// not the kept one's, else the whole path as given, which then tells them
// apart.
std::string OtherName(const FileRef& kept, const FileRef& other) {
    const std::string name = qv::ShownFileName(other);
    return name != qv::ShownFileName(kept) ? name : qv::ShownPath(other);
}

}  // namespace

std::string GivenAgainText(bool named, size_t times, const std::vector<std::string>& otherNames) {
    std::string text = std::string(named ? "it was named " : "it was found ") + TimesText(times);
    if (!otherNames.empty()) {
        text += " (also as ";
        for (size_t k = 0; k < otherNames.size() && k < kMostOtherNames; ++k)
            text += (k ? ", " : "") + otherNames[k];
        if (otherNames.size() > kMostOtherNames)
            text += " and " + std::to_string(otherNames.size() - kMostOtherNames) + " more";
        text += ")";
    }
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
    std::unordered_map<size_t, Given> given;  // by place kept, only for the files given again
    for (size_t i = 0; i < input.files.size(); ++i) {
        int64_t bytes = 1;
        FileIdentity id = LookAt(input.files[i], bytes);
        const auto [at, isNew] = first.emplace(id, kept.files.size());
        if (isNew) {
            kept.files.push_back(std::move(input.files[i]));
            kept.named.push_back(input.Named(i));
            for (const std::string& r : input.Remarks(i)) kept.AddRemark(kept.files.size() - 1, r);
            looked.identities.push_back(std::move(id));
            looked.bytes.push_back(bytes);
            continue;
        }
        const size_t place = at->second;
        Given& g = given.try_emplace(place, Given{1, kept.named[place], {}}).first->second;
        ++g.times;
        g.named = g.named || input.Named(i);
        // A file a folder gave first and the user named too is one the user named.
        kept.named[place] = kept.named[place] || input.Named(i);
        if (input.files[i] != kept.files[place]) {
            std::string other = OtherName(kept.files[place], input.files[i]);
            if (std::find(g.alsoAs.begin(), g.alsoAs.end(), other) == g.alsoAs.end()) g.alsoAs.push_back(std::move(other));
        }
    }
    // In the order of the files, as the end of the load names them.
    std::vector<size_t> places;
    places.reserve(given.size());
    for (const auto& [place, g] : given) places.push_back(place);
    std::sort(places.begin(), places.end());
    for (size_t place : places) {
        const Given& g = given.at(place);
        if (g.named) kept.AddRemark(place, GivenText(g));
        else looked.walkRepeats.push_back(qv::ShownPath(kept.files[place]) + ": " + GivenText(g));
    }
    kept.pathRemarks = std::move(input.pathRemarks);
    input = std::move(kept);
    return looked;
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
