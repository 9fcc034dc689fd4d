// Files whose size says nothing of what they hold: a /proc file's reads 0,
// a /sys attribute's 4096 (parsers/PseudoFiles.h). Such a file is read for
// what it gives, at the opening that tells its kind, and only while what it
// gives looks like a trace of a kind that is read: its first bytes decide.
// Some never end (/proc/self/pagemap gives gigabytes), so what the load's
// workers hold of them at once is bounded too: each may hold a little of
// one, and past that only one worker at a time reads on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/FileKinds.h"
#include "parsers/ArrayIterator.h"

namespace qv::app {

// True when the first bytes of such a file show a kind that is read: a line
// that names a kind (in the text inflated from them, for gzip-compressed
// bytes), a capture's first bytes, or text at all when `named` (the file's
// name gives it a kind).
bool ShowsKnownKind(std::string_view first, bool named);

// What reading such a file gave.
struct UnsizedText {
    TextBuffer text;
    int readErrno = 0;  // a read failed with it: `text` is what came before
    bool more = false;  // it holds more than the most read (Streaming().unsizedBytes)
    // The share of the load's memory the text takes, given back when the
    // last copy goes: kept with the text's lines while a reader reads them.
    std::shared_ptr<const void> hold;
};

// Reads such a file through `read` (bytes read, 0 at its end, -1 with errno
// set), as `sizes` say: its first unsizedLookBytes, then, when they are not
// all it holds and ShowsKnownKind(them, named), on up to unsizedBytes; past
// unsizedAtOnceBytes only while no other file is read on, which may wait
// for another worker to let go of the one it reads.
UnsizedText ReadUnsized(const std::function<ssize_t(char*, size_t)>& read, bool named, const StreamingSizes& sizes);

// The bytes of such files' texts held at once so far, over every load of
// the process: now, and the most since ResetMostUnsizedHeld().
struct UnsizedHeld {
    uint64_t now = 0;
    uint64_t most = 0;
};
UnsizedHeld UnsizedHeldSoFar();
void ResetMostUnsizedHeld();

}  // namespace qv::app
