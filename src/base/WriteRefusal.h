// Why a file the user asked to write was not written, in words: where the
// system's own word for the errno a refusal leaves ("Permission denied")
// would blame the wrong thing, the writer says what it met.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

// Begins a write of `path` on this thread: no earlier refusal is told for it.
void BeginWriteOf(const std::filesystem::path& path);

// The write of the path begun is refused: errno is set to `error`, and
// `words` (text that follows "could not write PATH:") are kept for it.
// Always false, for the caller to return.
bool RefuseWrite(int error, std::string words);

// The words kept for the last write this thread began, where it was `path`
// and it failed with `error`; empty otherwise.
std::string RefusalWords(const std::filesystem::path& path, int error);

}  // namespace qv
