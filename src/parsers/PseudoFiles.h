// Files of the kernel's own file systems (/proc, /sys and their kin): made
// afresh at each reading, so their size says nothing of what they hold. A
// /proc file's size reads 0 however much it gives; a /sys attribute's reads
// 4096 and it gives a few bytes; /proc/kcore's reads terabytes. Such a file
// is read for what it gives, and one that gives less than its size has not
// got shorter.
#pragma once

#include <string_view>

#include "parsers/FileRef.h"

namespace qv {

// The name of the file system the file open on `fd` lives on when it is one
// of those ("proc", "sysfs", ...); empty for any other, and when it cannot
// be looked at.
std::string_view PseudoFileSystemName(int fd);

// Tests take the file system `onIt` lives on (a temporary folder's) for one
// of those, with the name "test"; an empty path takes that away. Set while
// no file is read.
void SetPseudoFileSystemForTesting(const FileRef& onIt);

}  // namespace qv
