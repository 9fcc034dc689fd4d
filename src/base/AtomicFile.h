// Writing a file the user keeps (exports, preferences, saved logs) so that a
// failure part-way never leaves a truncated file behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// Who may read the finished file. A file written over stays what it was:
// the same owner, group, mode, access list, user.* attributes and other
// names. A new file gets what the shell's `>` would give it in its folder
// (its default access list, or the umask), and so does a file another user
// planted in a sticky folder others may write into (/tmp). FinalAccess.h
// tells how the kernel decides each.
enum class FileAccess {
    UserDefault,  // as above
    OwnerOnly,    // always a new file, readable and writable by its owner alone, with no list
};

// Writes the whole text or nothing: a private temporary beside the target is
// written and flushed to disk first. It then takes the target's name where
// it can carry all the file there carried (kept owner, group, mode, list and
// attributes, no other hard link); otherwise the text is copied into the
// file itself, as `>` writes it, and the temporary removed. Where that copy
// fails part-way, the temporary stays, holding the whole text, and the
// failure's words name it; on any other failure the target is untouched, no
// temporary is left, and errno tells the first cause. Nobody but the owner
// may read the temporary until the text is complete. A file the user may
// not write is not written: the kernel is asked by opening it for writing.
//
// A symbolic link named as the target stays a link: the file it leads to
// (through a chain of links too) is the one written, with the temporary
// beside it; a link to no file yet makes the file it names. A device, a FIFO
// or a pipe is written into as it is, never renamed over, and so is a
// descriptor's link such as /dev/stdout; there the text goes out as it is
// made, so a failure part-way leaves what was already read. A FIFO nobody
// reads fails at once (ENXIO), a pipe whose reader leaves fails the write
// (EPIPE) and ends nothing else.
bool WriteFileWholeOrNothing(const std::filesystem::path& path, std::string_view text,
                             FileAccess access = FileAccess::UserDefault);

// As above, for a text made piece by piece: `produce` hands each piece to the
// sink it is given as it is made, so the whole text never needs to be in
// memory at once.
using TextSink = std::function<void(std::string_view piece)>;
bool WriteFileWholeOrNothing(const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce,
                             FileAccess access = FileAccess::UserDefault);

// Why a write of `path` failed, for the user, to follow the path in a
// sentence ("...to PATH: nothing is reading from it"), from the errno the
// write left: a FIFO or a pipe without a reader is named as such, other
// causes are in the system's words.
std::string WriteFailureReason(const std::filesystem::path& path, int error);

}  // namespace qv
