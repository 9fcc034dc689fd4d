#include "base/FileAttributes.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <sys/xattr.h>

namespace qv {

namespace {

// A descriptor opened only to look at its file takes no attribute calls
// (EBADF); its link in the process folder leads to that very file, not to
// whatever its name holds by now, and the path calls take that link.
std::string OwnLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Reads through `read` (a getxattr or listxattr of one kind or another, the
// buffer and its size as its arguments) what may grow between asking its
// size and reading it: it is asked again.
template <typename Read>
AttributeRead ReadGrowing(const Read& read) {
    AttributeRead found;
    for (int tries = 0; tries < 3; ++tries) {
        const ssize_t size = read(nullptr, 0);
        if (size == 0) {
            found.state = AttributeRead::kRead;
            return found;
        }
        if (size > 0) {
            found.bytes.assign(size_t(size), '\0');
            const ssize_t got = read(found.bytes.data(), found.bytes.size());
            if (got < 0 && errno == ERANGE) continue;
            if (got >= 0) {
                found.bytes.resize(size_t(got));
                found.state = AttributeRead::kRead;
                return found;
            }
        }
        found.error = errno;
        found.bytes.clear();
        found.state = MeansNoAttribute(errno) ? AttributeRead::kNone : AttributeRead::kFailed;
        return found;
    }
    found.bytes.clear();
    found.error = ERANGE;
    found.state = AttributeRead::kFailed;
    return found;
}

// The names of the file's attributes, each ended by a zero byte.
AttributeRead ListAttributes(int fd) {
    AttributeRead list =
        ReadGrowing([&](void* into, size_t size) { return ::flistxattr(fd, static_cast<char*>(into), size); });
    if (list.error != EBADF) return list;
    const std::string link = OwnLink(fd);
    return ReadGrowing(
        [&](void* into, size_t size) { return ::listxattr(link.c_str(), static_cast<char*>(into), size); });
}

}  // namespace

bool MeansNoAttribute(int error) {
    static_assert(ENOTSUP == EOPNOTSUPP, "a file system without attributes answers with either");
    return error == ENODATA || error == ENOTSUP;
}

AttributeRead ReadAttribute(int fd, const char* name) {
    AttributeRead found = ReadGrowing([&](void* into, size_t size) { return ::fgetxattr(fd, name, into, size); });
    if (found.error != EBADF) return found;
    const std::string link = OwnLink(fd);
    return ReadGrowing([&](void* into, size_t size) { return ::getxattr(link.c_str(), name, into, size); });
}

UserAttributes ReadUserAttributes(int fd) {
    static constexpr std::string_view kUserSpace = "user.";
    UserAttributes found;
    const AttributeRead list = ListAttributes(fd);
    if (list.state == AttributeRead::kFailed) {
        found.complete = false;
        return found;
    }
    // The names follow each other, each ended by a zero byte.
    std::vector<std::string> names(1);
    for (const char c : list.bytes) {
        if (c != '\0') names.back().push_back(c);
        else if (!names.back().empty()) names.emplace_back();
    }
    for (const std::string& name : names) {
        if (!name.starts_with(kUserSpace)) continue;
        AttributeRead value = ReadAttribute(fd, name.c_str());
        // One that went between the list and the read is no longer there.
        if (value.state == AttributeRead::kNone && value.error == ENODATA) continue;
        if (value.state != AttributeRead::kRead) {
            found.complete = false;
            return found;
        }
        found.values.emplace_back(name, std::move(value.bytes));
    }
    std::sort(found.values.begin(), found.values.end());
    return found;
}

}  // namespace qv
