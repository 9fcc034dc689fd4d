// A file's extended attributes, read through a descriptor held open on it,
// so that they come from that very file whatever its name holds by then.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qv {

// The file's access control list, as the kernel keeps it: compared and
// copied as its bytes, never taken apart.
inline constexpr const char* kAccessListAttribute = "system.posix_acl_access";

struct AttributeRead {
    enum State {
        kNone,    // the file has no such attribute, or its file system keeps none
        kRead,
        kFailed,  // errno-like `error` tells why
    } state = kNone;
    std::string bytes;
    int error = 0;
    bool operator==(const AttributeRead& o) const { return state == o.state && bytes == o.bytes; }
};

// The attribute `name` of the file open at `fd`, also where it was opened
// only to be looked at (O_PATH), for a file the process may not read.
AttributeRead ReadAttribute(int fd, const char* name);

// The file's user.* attributes (a comment, a source address), by name, each
// with its value; `complete` is false where one of them, or their list,
// could not be read (a file the process may not read).
struct UserAttributes {
    bool complete = true;
    std::vector<std::pair<std::string, std::string>> values;  // in name order
    bool operator==(const UserAttributes&) const = default;
};
UserAttributes ReadUserAttributes(int fd);

// Whether an error of an attribute's read, write or removal means there is
// no attribute to deal with: none set, or a file system without them.
bool MeansNoAttribute(int error);

}  // namespace qv
