// Which reader reads a file of a kind: the reader table's row
// (parsers/Readers.cpp), or a reader a test stands in for it. Both the
// recognition of a file's kind and its hand-over to a reader ask.
#pragma once

#include <cstdint>

#include "parsers/Readers.h"

namespace qv::app {
// The reader of a file-type code (a test's override first), or null.
ReaderFn ReaderFor(int64_t fileType);
// Tests may install a reader of their own for a code (null removes the override).
void SetReaderOverrideForTesting(int64_t fileType, ReaderFn fn);
// The forward reader of a kind (null: read whole), and its stand-in for tests.
StreamFn StreamFor(int64_t fileType);
// True when a big file of the kind is read forward: by its own forward reader,
// or fed line by line to a reader that takes its lines so.
bool ReadsForward(int64_t fileType);
void SetStreamOverrideForTesting(int64_t fileType, StreamFn fn);
// The range reader of a kind (null: the kind is not read in ranges, or a
// test stands in for its reader), and what must hold of its lines.
const ReaderRow* RangeRowFor(int64_t fileType);
}  // namespace qv::app
