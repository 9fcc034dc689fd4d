// The regular file a write lands on, held open from the moment its name is
// found until the text has taken it: every fact the writer goes by (its
// owner, its mode, its list, its links) is read through that one descriptor,
// so a name swapped for another file meanwhile cannot lend it anything, and
// held open, its inode number cannot pass to a file made later.
#pragma once

#include <string>

#include <sys/stat.h>

#include "base/Descriptor.h"
#include "base/IdMapping.h"

namespace qv {

class ReplacedFile {
public:
    enum Outcome {
        kHeld,
        kLookAgain,  // the name leads to nothing, to a link or to another file by now
        kFailed,     // errno tells why
    };
    // Opens the file `name` names in the folder open at `folder`, not
    // following a link: to read where the process may, else only to look at
    // it (a write-only file of the user's).
    Outcome Open(int folder, const std::string& name);
    // Opens the held file for writing with this process's own rights, as
    // the shell's `>` would, but without cutting it: the kernel's answer is
    // whether the user may write it (EACCES: read-only for them). Through
    // its link in the process folder, which leads to the very file held;
    // where there is no such folder, by its name, checked to be that file.
    Outcome OpenForWriting(int folder, const std::string& name);

    bool Held() const { return fd_.IsOpen(); }
    int Fd() const { return fd_.Get(); }
    // Open for writing once OpenForWriting has held it so.
    int WriteFd() const { return writer_.Get(); }
    Descriptor TakeWriteFd() { return std::move(writer_); }
    const struct stat& Stat() const { return stat_; }
    // Whether `name` in `folder` leads to this very file still.
    bool StillAt(int folder, const std::string& name) const;
    // Lets the file go: once its name has been looked at for the last time,
    // a rename over it then frees it at once where that was its last name.
    void Release() {
        writer_.Reset();
        fd_.Reset();
    }

private:
    Descriptor fd_;
    Descriptor writer_;
    struct stat stat_ {};
};

// A file in a sticky folder that group or others may write into (/tmp, a
// team's sticky folder), owned by neither this process's user nor the
// folder's owner: only its owner and the folder's may remove or rename such a
// name there, so whoever owns it put it there, and it is theirs, not ours to
// keep or write into. An owner a user namespace does not map is nobody's, so
// such a file counts as another user's; so does any where the folder cannot
// be looked at.
bool AnotherUsersName(const struct stat& file, int folder, const IdView& ids);

}  // namespace qv
