#include "base/TemporaryFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr size_t kLetterCount = 6;

// The longest name the folder's file system takes (255 on most).
size_t LongestName(int folder) {
    struct statfs fs {};
    if (::fstatfs(folder, &fs) == 0 && fs.f_namelen > long(kLetterCount + 1)) return size_t(fs.f_namelen);
    return 255;
}

// The file's name and six letters no other file there has: the random
// source, or where it fails the clock and a count of our own, which two
// writes never share. A name too long to take seven more bytes gives up its
// end to them.
std::string NameBeside(const std::string& of, size_t longest) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kLetterCount];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        static std::atomic<unsigned long> count{0};
        unsigned long seed = (unsigned long)(::clock()) * 2654435761UL + count.fetch_add(1) + unsigned(::getpid());
        for (unsigned char& r : random) r = (unsigned char)(seed >>= 5);
    }
    std::string name(of.data(), std::min(of.size(), longest - kLetterCount - 1));
    name += '.';
    for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

void Beside::Remove() {
    if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
    name.clear();
}

bool MakeBeside(int folder, const std::string& of, mode_t mode, Beside& out) {
    out.folder = folder;
    const size_t longest = LongestName(folder);
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = NameBeside(of, longest);
        out.fd = Descriptor(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.fd.IsOpen()) {
            out.name = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace qv
