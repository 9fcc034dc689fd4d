// The files the writer makes beside the one it writes: the private temporary
// that takes the text, and the empty file that shows what the shell's `>`
// would give a new file there. Each is named after the file, bounded so that
// any name the folder takes can be written.
#pragma once

#include <string>

#include "base/Descriptor.h"

namespace qv {

// A file made beside another, removed with its holder unless kept.
struct Beside {
    int folder = -1;
    std::string name;
    Descriptor fd;

    Beside() = default;
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside() {
        fd.Reset();
        Remove();
    }
    void Remove();
    // The name stays: the file is the user's now (a rename gave it the
    // file's name, or it holds the only whole copy of the text).
    void Keep() { name.clear(); }
};

// Makes a new file beside `of` in the folder open at `folder`, with `mode`
// as the request the kernel limits by the umask or the folder's default
// list, opened for reading and writing. False with errno set.
bool MakeBeside(int folder, const std::string& of, mode_t mode, Beside& out);

}  // namespace qv
