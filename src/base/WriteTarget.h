// Where a write of the path the user named lands, found one name at a time
// from descriptors: each folder on the way is opened from the one before it,
// each name looked at relative to the folder it is in, and what is found
// there is opened or held by that same name, so that no fact comes from a
// path read at another moment.
#pragma once

#include <filesystem>
#include <string>

#include "base/Descriptor.h"
#include "base/HeldFile.h"
#include "base/IdMapping.h"

namespace qv {

struct WriteTarget {
    // The folder the file's name is in, held until the text has taken it.
    Descriptor folder;
    std::string name;
    // Open for writing where the text goes into what is there as it is: a
    // device, a FIFO, a pipe or socket, a descriptor's link such as
    // /dev/stdout. Not open where a file is made or replaced.
    Descriptor inPlace;
    // The regular file written over; none where the name is free.
    ReplacedFile replaced;
};

// Finds where `given` leads. A symbolic link is followed by its text, as the
// system would follow it, unless it lies in a folder that group or others may
// write into and is owned by none of root, this process's user and the
// folder's owner: such a link could aim anyone's write at that person's own
// files. Its owner and its text are read through one descriptor opened on
// the link, so a name swapped between the two cannot lend one link's owner
// to another's text. An owner the user namespace does not map (`ids`) is
// none of the three.
// A link of the system's process folder (/proc/self/fd/1, reached from
// /dev/stdout) stands for an open descriptor; its text may name no file (a
// pipe) or an old name of one, so the system follows it. A device, FIFO or
// socket is opened without following a link, and checked to be the one
// looked at; another user's in a sticky folder others may write into (/tmp)
// is not written to. A FIFO nobody reads fails at once (ENXIO) where its
// open would wait for ever, freezing the window that asked. False with errno
// set, and the words of a refusal kept (WriteRefusal.h).
bool FindWriteTarget(const std::filesystem::path& given, const IdView& ids, WriteTarget& out);

}  // namespace qv
