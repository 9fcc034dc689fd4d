// Writing a file the user keeps (exports, preferences, saved logs) so that a
// failure part-way never leaves a truncated file behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// Who may read the finished file. A file written over keeps its mode bits and
// access list, and its owner and group as a best effort that never fails the
// write, all read once from that one file; a new file gets what the shell's
// `>` would give it in its folder (its default access list, or the umask), and
// so does a file another user planted in a sticky folder others may write
// into (/tmp), or one whose name came to lead to another file while the text
// was written. FinalAccess.h tells the whole rule.
enum class FileAccess {
    UserDefault,  // as above
    OwnerOnly,    // readable and writable by the owner alone, with no list
};

// Writes the whole text or nothing: a private temporary beside the target is
// written, flushed to disk, then renamed over the target. On failure the
// target is untouched, no temporary is left, and errno tells the first cause.
// Nobody but the owner may read the temporary until the text is complete.
//
// A symbolic link named as the target stays a link: the file it leads to
// (through a chain of links too) is the one replaced, with the temporary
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
