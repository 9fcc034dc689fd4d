// Who may read and write a file written whole: the owner, mode and access
// list its private temporary takes once the text is complete, before the
// temporary is renamed to the file's name.
#pragma once

#include <filesystem>

#include <sys/stat.h>

#include "base/PosixAcl.h"

namespace qv {

// The regular file a write is to replace, held open from the moment its name
// is found until the temporary is renamed over it. Its owner, mode and access
// list are read at once through that one descriptor, so that what the export
// is given all comes from one file: a name swapped for another file meanwhile
// cannot lend it its owner, bits or list. Held open, its inode number cannot
// pass to a file made later, so a name that shows that number at the rename
// still leads to it.
class ReplacedFile {
public:
    ReplacedFile() = default;
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;
    ~ReplacedFile();

    enum Outcome {
        kHeld,
        kLookAgain,  // the name leads to nothing, to a link or to a file of another kind by now
        kFailed,     // errno tells why
    };
    // Opens the file `path` names, not following a link: to read where the
    // process may, else only to look at it (a write-only file of the user's,
    // whose list is still to be kept).
    Outcome Open(const std::filesystem::path& path);

    bool Held() const { return fd_ >= 0; }
    const struct stat& Stat() const { return stat_; }
    const AclLookup& Acl() const { return acl_; }
    // Whether `path` leads to this very file still.
    bool StillAt(const std::filesystem::path& path) const;
    // Lets the file go: once its name has been looked at for the last time,
    // a rename over it then frees it at once where that was its last name.
    void Release();

private:
    int fd_ = -1;
    struct stat stat_ {};
    AclLookup acl_;
};

// Gives the temporary `fd`, made as `made` and to be renamed to `path`, what
// the file is to have:
// - a file written over (`replaced`) keeps its mode bits and access list, and
//   its owner and group where the system lets this process give them (root
//   gives a user's file back; a user keeps a group they are in). A refusal
//   fails nothing; a group that could not be kept gets no more than others
//   had, its members having been others to the file.
// - a file planted in a sticky folder others may write into (/tmp): one owned
//   by neither this process's user nor the folder's owner. Whoever put it
//   there chose its bits and list, so it is taken for a new file.
// - a new file (`replaced` null) gets what the shell's `>` would give it
//   there, and is the writer's, as `made`: the folder's default access list
//   limited by 0666, or without one 0666 less the umask. The list the kernel
//   gave the temporary from that default is kept and only its bits are
//   widened, which also keeps entries that could not be set again (users a
//   user namespace does not map).
// - `ownerOnly`: the owner alone may read and write it, with no list.
// A list that cannot be set (a user namespace refuses the users it does not
// map) leaves out those it cannot name, and the file no more open than it was
// (nor than the list the folder gives): named users and groups lose their
// access rather than the group gaining theirs. The set-id and sticky bits are
// never given: the text is new, and they were given to another content.
// False with errno set only where the mode itself cannot be set.
bool GiveFinalAccess(int fd, const std::filesystem::path& path, const struct stat& made,
                     const ReplacedFile* replaced, bool ownerOnly);

}  // namespace qv
