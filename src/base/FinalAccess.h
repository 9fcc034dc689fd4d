// Who may read and write a file written whole. The writer never works out
// an access of its own: the temporary that took the text either carries,
// as the kernel reads it back, exactly what the file it replaces carried,
// or what the kernel gives a new file there, or nothing but its owner's.
// Where none of that can be shown, the text goes into the file itself
// (AtomicFile.cpp), whose access then stays what it was.
#pragma once

#include <string>

#include <sys/stat.h>

#include "base/HeldFile.h"
#include "base/IdMapping.h"

namespace qv {

// Gives the temporary `fd` (made as `made`) what the held file carries, as
// far as the system lets this process: its user.* attributes, its group, its
// access list's bytes or its mode. True only where the held file is the
// writer's own (the temporary's owner), the temporary, read back, then
// carries all of that, the held file has no set-id or sticky bit and, unless
// `otherNamesStay`, no other hard link, and neither's owner or group is an
// id the user namespace does not map: a rename of the temporary then changes
// nobody's access. False leaves the temporary part-way, to be made private.
bool CarryOver(int fd, const struct stat& made, const ReplacedFile& held, const IdView& ids, bool otherNamesStay);

// Whether the file `name` in `folder` now carries exactly what the
// temporary `fd` was given by CarryOver: a second export of the same file
// that ended first has put there what this one would.
bool NameCarriesTheSame(int folder, const std::string& name, int fd, const IdView& ids);

// The temporary is its owner's alone again: no list, mode 0600, and the group
// it was made with where the system lets it go back. False where that cannot
// be shown.
bool MakePrivate(int fd, const struct stat& made);

// Gives the temporary what the shell's `>` gives a new file `name` in
// `folder`, as the kernel decides it: an empty file is made there with the
// request 0666, which the kernel limits by the umask or by the folder's
// default list, and the temporary takes its mode (the kernel's chmod then
// sets the very entries that differ between a file made 0600 and one made
// 0666), or, failing that, its list's bytes. Where the temporary still does
// not show what that file showed, it is made private instead, which gives
// nobody more. False with errno set where nothing could be given.
bool GiveWhatANewFileGets(int fd, int folder, const std::string& name, const struct stat& made);

}  // namespace qv
