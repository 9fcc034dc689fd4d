#include "parsers/PseudoFiles.h"

#include <sys/statfs.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace qv {
namespace {

struct PseudoType {
    uint64_t magic;  // statfs's f_type (linux/magic.h)
    std::string_view name;
};

// Those whose files are made as they are read. tmpfs and ramfs are not
// among them: their files hold what was written, and their sizes say so.
constexpr std::array<PseudoType, 17> kPseudo = {{
    {0x9fa0, "proc"},
    {0x62656572, "sysfs"},
    {0x64626720, "debugfs"},
    {0x74726163, "tracefs"},
    {0x27e0eb, "cgroup"},
    {0x63677270, "cgroup2"},
    {0x73636673, "securityfs"},
    {0x62656570, "configfs"},
    {0xf97cff8c, "selinuxfs"},
    {0x43415d53, "smackfs"},
    {0xcafe4a11, "bpf"},
    {0xde5e81e4, "efivarfs"},
    {0x42494e4d, "binfmt_misc"},
    {0x7655821, "resctrl"},
    {0x6e736673, "nsfs"},
    {0x65735543, "fusectl"},
    {0x19800202, "mqueue"},
}};

// The f_type of the file system tests take for one of those (0: none).
std::atomic<uint64_t> testType{0};

}  // namespace

std::string_view PseudoFileSystemName(int fd) {
    struct statfs fs {};
    if (fd < 0 || ::fstatfs(fd, &fs) != 0) return {};
    const uint64_t type = uint64_t(static_cast<unsigned long>(fs.f_type)) & 0xFFFFFFFFu;
    for (const PseudoType& p : kPseudo)
        if (p.magic == type) return p.name;
    if (const uint64_t test = testType.load(std::memory_order_relaxed); test != 0 && test == type) return "test";
    return {};
}

void SetPseudoFileSystemForTesting(const FileRef& onIt) {
    struct statfs fs {};
    testType = !onIt.empty() && ::statfs(onIt.c_str(), &fs) == 0
                   ? uint64_t(static_cast<unsigned long>(fs.f_type)) & 0xFFFFFFFFu
                   : 0;
}

}  // namespace qv
