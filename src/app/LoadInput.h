// The files a load is asked to read, and each of them kept once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "parsers/FileRef.h"

namespace qv::app {

// The files of a load in order, and which of them the user named one by one
// (`named[i]`; missing: named). A named file that gives nothing, empty or no
// trace that is read, is named at the end of the load; a file a folder walk
// found, or a paste's text, is passed over without a word: a folder holds
// many files that are no traces.
struct LoadInput {
    std::vector<FileRef> files;
    std::vector<bool> named;
    // The folders whose walks gave files, as the user gave them, and for
    // each file a walk found, which of them it was (`foundIn[i]`, an index
    // into `folders`; missing: none told). A note on a file named and found
    // again says where it was found.
    std::vector<FileRef> folders;
    std::vector<uint32_t> foundIn;
    // What the end of the load says of file i besides what its reading
    // gives (that it was given twice, that the list shows it already), each
    // a text that follows its name; missing: nothing.
    std::vector<std::vector<std::string>> remarks;
    // Remarks on paths that are no file of the list: a folder named again,
    // whose walk is not made twice. Each is (path, text after its name).
    std::vector<std::pair<FileRef, std::string>> pathRemarks;

    bool Named(size_t i) const { return i >= named.size() || named[i]; }
    const std::vector<std::string>& Remarks(size_t i) const;
    void AddRemark(size_t i, std::string text);
};

// Which file a path leads to: its device and inode, found by one look that
// follows links (a link to a regular file is that file); where there is no
// file to look at, the path made absolute and lexically normal, so that two
// spellings of one missing path are one.
struct FileIdentity {
    bool found = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string missing;  // the path's normal form where nothing was found
    bool operator==(const FileIdentity& o) const {
        return found == o.found && device == o.device && inode == o.inode && missing == o.missing;
    }
};

// What the one look at each file of a load found, in the order of its files.
struct FilesLookedAt {
    std::vector<FileIdentity> identities;
    // The bytes the progress counts for the file: its size for a regular
    // file (at least 1), 1 for anything else.
    std::vector<int64_t> bytes;
    // What the debug log says of files only folder walks gave more than
    // once (a log folder's link to its current file): read once without a
    // word in the box, where nothing is for the user to do.
    std::vector<std::string> walkRepeats;
};

// Looks at each file of `input` once and keeps each file once: the first
// time it comes keeps its place; the later times go. A file the user named
// is kept under the first name the user gave it, wherever a walk met it
// first, and gets a remark, for the end of the load, that says how often it
// was named, which folders' walks found it too, and under which other names
// ("it was named and found in the folder logs (also as cur.log): it is read
// once"). One only walks found again goes to `walkRepeats`.
FilesLookedAt KeepEachFileOnce(LoadInput& input);

// The words for a path the user gave `times` times, under `otherNames`
// besides the one kept: "it was named twice (also as ./a.log): it is read
// once"; with `named` false, one walks found so often ("it was found 3 times").
std::string GivenAgainText(bool named, size_t times, const std::vector<std::string>& otherNames);

// The files and folders the user gave (on the command line, dropped): a
// folder gives every file below it, found by `walk`, and a folder given again
// (two spellings, a link to it) is walked once and gets a path remark; a file
// stays as it is, named.
LoadInput ExpandGivenPaths(const std::vector<FileRef>& paths,
                           const std::function<std::vector<FileRef>(const FileRef& folder)>& walk);

// The identity of a folder named for a load (see FileIdentity); found is
// false where it cannot be looked at.
FileIdentity IdentityOf(const FileRef& path);

// Gives each file of `input` that is one of the files at `shown` (the paths
// of the files whose messages the list shows) a remark that says so: an
// appending load reads such a file again all the same, since it may have
// grown or changed since, and the user who appends it may mean just that.
void RemarkFilesShown(LoadInput& input, const FilesLookedAt& looked, const std::vector<std::string>& shown);

}  // namespace qv::app
