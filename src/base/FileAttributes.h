// A file's extended attributes, read through a descriptor held open on it,
// so that they come from that very file whatever its name holds by then.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct AttributeRead {
    enum State {
        kNone,    // the file has no such attribute, or its file system keeps none
        kRead,
        kFailed,  // errno-like `error` tells why
    } state = kNone;
    std::string bytes;
    int error = 0;
};

// The attribute `name` of the file open at `fd`, also where it was opened
// only to be looked at (O_PATH), for a file the process may not read.
AttributeRead ReadAttribute(int fd, const char* name);

// The names of the file's attributes; none where they cannot be listed.
std::vector<std::string> AttributeNames(int fd);

// Whether an error of an attribute's read, write or removal means there is
// no attribute to deal with: none set, or a file system without them.
bool MeansNoAttribute(int error);

}  // namespace qv
