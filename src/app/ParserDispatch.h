// Hands one recognised input file to the reader of its kind, as the reader
// table (parsers/Readers.cpp) names it. A kind without a reader is read by
// nobody: the file simply yields no messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"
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
// The rows of a file's reading and its reader (the "Lines Processed" row is
// the caller's). Throws what the reader throws. With `ranges`, a big file
// that can be read in ranges is only planned: its rows are written, the
// ranges set, and the ranges are the caller's to read (ReadRange).
void ReadFile(LoadContext& ctx, const FileRef& file, arrayIterator* lines, int64_t fileType,
              std::vector<qv::FileRange>* ranges = nullptr);
// The range reader of a kind (null: the kind is not read in ranges, or a
// test stands in for its reader), and what must hold of its lines.
const ReaderRow* RangeRowFor(int64_t fileType);
// Reads range `range` of a file planned by ReadFile into `ctx` (see
// qv::RangeReadFn). Throws what the reader throws.
void ReadRange(LoadContext& ctx, const FileRef& file, int64_t fileType, const qv::FileRange& range,
               const qv::RangeCarry* before, std::unique_ptr<qv::RangeCarry>& carry);
// A file planned in ranges whose lines turned out not to keep their order:
// read whole, as a file read forward is when its numbers go back.
void ReadWholeAfterAll(LoadContext& ctx, const FileRef& file, int64_t fileType);
}  // namespace qv::app
