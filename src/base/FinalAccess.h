// Who may read and write a file written whole: the owner, mode and access
// list its private temporary takes once the text is complete, before the
// temporary is renamed to the file's name.
#pragma once

#include <string>

#include <sys/stat.h>

#include "base/Descriptor.h"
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
    enum Outcome {
        kHeld,
        kLookAgain,  // the name leads to nothing, to a link or to a file of another kind by now
        kFailed,     // errno tells why
    };
    // Opens the file `name` names in the folder open at `folder`, not
    // following a link: to read where the process may, else only to look at
    // it (a write-only file of the user's, whose list is still to be kept).
    Outcome Open(int folder, const std::string& name);

    bool Held() const { return fd_.IsOpen(); }
    int Fd() const { return fd_.Get(); }
    const struct stat& Stat() const { return stat_; }
    const AclLookup& Acl() const { return acl_; }
    // Whether this process may write the file, as the system decides for an
    // open (its mode, its list, a read-only mount); errno tells why not.
    bool MayWrite() const;
    // Whether `name` in `folder` leads to this very file still.
    bool StillAt(int folder, const std::string& name) const;
    // Lets the file go: once its name has been looked at for the last time,
    // a rename over it then frees it at once where that was its last name.
    void Release() { fd_.Reset(); }

private:
    Descriptor fd_;
    struct stat stat_ {};
    AclLookup acl_;
};

// A file in a sticky folder that group or others may write into (/tmp, a
// team's sticky folder), owned by neither this process's user nor the
// folder's owner: only its owner and the folder's may remove or rename such a
// name there, so whoever owns it put it there, and it is theirs, not ours to
// keep or write into. A folder that cannot be looked at counts as such.
bool AnotherUsersName(const struct stat& file, int folder);

// Gives the temporary `fd`, made as `made` in the folder open at `folder`,
// what the file is to have:
// - a file written over (`replaced`) keeps its mode bits and access list, and
//   its owner and group where the system lets this process give them (root
//   gives a user's file back; a user keeps a group they are in). A refusal
//   fails nothing; a group the temporary does not carry gets no more than
//   others had, its members having been others to the file.
// - a file planted in a sticky folder others may write into (/tmp), another
//   user's name (AnotherUsersName): whoever put it there chose its bits and
//   list, so it is taken for a new file.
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
bool GiveFinalAccess(int fd, int folder, const struct stat& made, const ReplacedFile* replaced, bool ownerOnly);

// For a file written over whose name no longer leads to it (another export,
// an editor's save by rename, a swap): the temporary is the writer's again,
// and gets the narrower of what the file held gives and what a new file gets
// there, so that it is open to nobody beyond either.
bool GiveNarrowerAccess(int fd, int folder, const struct stat& made, const ReplacedFile& replaced, bool ownerOnly);

// The user.* extended attributes of the file written over (a comment, a
// source address), read from the held descriptor, as a best effort: one the
// temporary cannot take fails nothing. Another user's name (AnotherUsersName)
// lends none: whoever put it there chose them.
void KeepUserAttributes(int fd, int folder, const ReplacedFile& replaced);

}  // namespace qv
