#include "base/FileAttributes.h"

#include <cerrno>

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

std::vector<std::string> AttributeNames(int fd) {
    AttributeRead list =
        ReadGrowing([&](void* into, size_t size) { return ::flistxattr(fd, static_cast<char*>(into), size); });
    if (list.error == EBADF) {
        const std::string link = OwnLink(fd);
        list = ReadGrowing(
            [&](void* into, size_t size) { return ::listxattr(link.c_str(), static_cast<char*>(into), size); });
    }
    std::vector<std::string> names;
    // The names follow each other, each ended by a zero byte.
    std::string name;
    for (const char c : list.bytes) {
        if (c != '\0') {
            name.push_back(c);
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            name.clear();
        }
    }
    return names;
}

}  // namespace qv
