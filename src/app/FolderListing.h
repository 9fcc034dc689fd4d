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
// each folder. Every entry that is no folder is listed, also FIFOs, sockets,
// devices and symbolic links to anything but a folder: the load names those
// it cannot read. Links to folders are not followed (each costs a debug row),
// so no walk goes round in a loop; a folder that cannot be listed costs one.
std::vector<FileRef> ListFolderFiles(const FileRef& folder, const std::string& fileSet, bool recursive,
                                     const std::function<void(const std::string&)>& debugRow);

}  // namespace qv::app
