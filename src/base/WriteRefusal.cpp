#include "base/WriteRefusal.h"

#include <cerrno>

namespace qv {

namespace {

// Kept per thread, as errno is: two windows' exports never tell each other's.
struct Refusal {
    std::string path;
    int error = 0;
    std::string words;
};
thread_local Refusal lastRefusal;

}  // namespace

void BeginWriteOf(const std::filesystem::path& path) {
    lastRefusal.path = path.string();
    lastRefusal.error = 0;
    lastRefusal.words.clear();
}

bool RefuseWrite(int error, std::string words) {
    lastRefusal.error = error;
    lastRefusal.words = std::move(words);
    errno = error;
    return false;
}

std::string RefusalWords(const std::filesystem::path& path, int error) {
    if (error == 0 || error != lastRefusal.error || path.string() != lastRefusal.path) return {};
    return lastRefusal.words;
}

}  // namespace qv
