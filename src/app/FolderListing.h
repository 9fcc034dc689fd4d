// The files of a folder that fit one of the five named file sets, and what
// the read-options dialog of the open-folder command answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "parsers/FileRef.h"

namespace qv::app {

// What the read-options dialog of the open-folder command answered.
struct FolderReadOptions {
    bool readSCCP = true;
    bool readQ931 = true;
    bool readH245 = true;
    bool readMGCP = true;
    bool readMGCPBH = true;
    bool readSIP = true;
    std::string readFiles = "CCM and SDL .txt files";  // one of the five file-set names
    bool searchSubfolders = true;
};

// Files of `folder` that fit `fileSet`, depth first, sorted by name within
// each folder; symbolic links are not followed. A folder that cannot be
// listed, and an entry that is no regular file, cost a debug row.
std::vector<FileRef> ListFolderFiles(const FileRef& folder, const std::string& fileSet, bool recursive,
                                     const std::function<void(const std::string&)>& debugRow);

}  // namespace qv::app
