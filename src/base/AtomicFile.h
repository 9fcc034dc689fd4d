// Writing a file the user keeps (exports, preferences, saved logs) so that a
// failure part-way never leaves a truncated file behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace qv {

// Who may read the finished file.
enum class FileAccess {
    UserDefault,  // the mode any new file of the user gets (0666 less the umask)
    OwnerOnly,    // readable and writable by the owner alone
};

// Writes the whole text or nothing: a private temporary beside the target is
// written, flushed to disk, then renamed over the target. On failure the
// target is untouched, no temporary is left, and errno tells the first cause.
bool WriteFileWholeOrNothing(const std::filesystem::path& path, std::string_view text,
                             FileAccess access = FileAccess::UserDefault);

// As above, for a text made piece by piece: `produce` hands each piece to the
// sink it is given as it is made, so the whole text never needs to be in
// memory at once.
using TextSink = std::function<void(std::string_view piece)>;
bool WriteFileWholeOrNothing(const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce,
                             FileAccess access = FileAccess::UserDefault);

}  // namespace qv
