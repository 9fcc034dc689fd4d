// Files of the kernel's that tests read as they are. Some machines lack
// them (or a container hides them): a test that needs one skips without it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace qvtest {

// A /sys attribute whose size reads more than it gives (4096, for a few
// bytes of text); empty where there is none to read.
inline std::string ShortSysAttribute() {
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                             "/sys/kernel/uevent_seqnum", "/sys/power/state"}) {
        struct stat st {};
        if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!text.empty() && text.size() < uint64_t(st.st_size)) return path;
    }
    return {};
}

// Whether /proc/self/pagemap (a file whose size reads 0 and that gives
// gigabytes) can be read here.
inline bool PagemapReadable() {
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char entry[8];
    const bool read = ::read(fd, entry, sizeof entry) == ssize_t(sizeof entry);
    ::close(fd);
    return read;
}

// The bytes this process has had from its read calls so far (rchar of
// /proc/self/io, whatever the file: /proc files too); -1 where the kernel
// does not count them.
inline int64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace qvtest
