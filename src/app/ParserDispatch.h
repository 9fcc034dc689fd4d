// Hands one recognised input file to the reader of its kind, as the reader
// table (parsers/Readers.cpp) names it. A kind without a reader is read by
// nobody: the file simply yields no messages. Which reader that is, the
// reader choice says (app/ReaderChoice.h, included for the callers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ReaderChoice.h"
#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"
#include "parsers/Readers.h"

namespace qv::app {
// The rows of a file's reading and its reader (the "Lines Processed" row is
// the caller's). Throws what the reader throws. With `ranges`, a big file
// that can be read in ranges is only planned: its rows are written, the
// ranges set, and the ranges are the caller's to read (ReadRange).
void ReadFile(LoadContext& ctx, const FileRef& file, arrayIterator* lines, int64_t fileType,
              std::vector<qv::FileRange>* ranges = nullptr);
// Reads range `range` of a file planned by ReadFile into `ctx` (see
// qv::RangeReadFn). Throws what the reader throws.
void ReadRange(LoadContext& ctx, const FileRef& file, int64_t fileType, const qv::FileRange& range,
               const qv::RangeCarry* before, std::unique_ptr<qv::RangeCarry>& carry);
// A file planned in ranges whose lines turned out not to keep their order:
// read whole, as a file read forward is when its numbers go back.
void ReadWholeAfterAll(LoadContext& ctx, const FileRef& file, int64_t fileType);
}  // namespace qv::app
