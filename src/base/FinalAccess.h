// Who may read and write a file written whole: the owner, mode and access
// list its private temporary takes once the text is complete, before the
// temporary is renamed to the file's name.
#pragma once

#include <filesystem>

#include <sys/stat.h>

namespace qv {

// Gives the temporary `fd`, to be renamed to `path`, what the file is to have:
// - a file written over (`replaced`, as it was found) keeps its mode bits and
//   access list, and its owner and group where the system lets this process
//   give them (root gives a user's file back; a user keeps a group they are
//   in). A refusal fails nothing; a group that could not be kept gets no more
//   than others had, its members having been others to the file.
// - a file planted in a sticky folder others may write into (/tmp): one owned
//   by neither this process's user nor the folder's owner. Whoever put it
//   there chose its bits and list, so it is taken for a new file.
// - a new file (`replaced` null) gets what the shell's `>` would give it there,
//   and is the writer's: the folder's default access list limited by 0666, or
//   without one 0666 less the umask.
// - `ownerOnly`: the owner alone may read and write it, with no list.
// A list that cannot be kept or read leaves the file no more open than it was
// (nor than the list the folder gives): named users and groups lose their
// access rather than the group gaining theirs. The set-id and sticky bits are
// never given: the text is new, and they were given to another content.
// False with errno set only where the mode itself cannot be set.
bool GiveFinalAccess(int fd, const std::filesystem::path& path, const struct stat* replaced, bool ownerOnly);

}  // namespace qv
