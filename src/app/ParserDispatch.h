// Hands one recognised input file to the reader of its kind.
//
// Readers plug in through the table kReaders in app/ParserDispatch.cpp: one
// line per file-type code, e.g.
//     {3, [](LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseSdlTraceFile(c, l, f); }},
// (plus the #include of the reader's header). A code without a line is read
// by nobody: the file simply yields no messages.
#pragma once

#include <cstdint>
#include <string>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

// What a reader gets besides its context, the lines and the file.
struct ReaderCall {
    std::string phoneAddress;  // code 19: the phone's own address, empty when unknown
    bool littleEndian = false; // codes 10 and 11: byte order of the capture
};

// `lines` is null for the binary kinds 5, 10 and 11 (their readers open the file
// themselves) and never null for the others. A reader throws on failure; the
// parse driver catches per file.
using ReaderFn = void (*)(LoadContext& ctx, arrayIterator* lines, const FileRef& file, const ReaderCall& call);

namespace qv::app {
// The reader registered for a file-type code, or null.
ReaderFn ReaderFor(int64_t fileType);
// Tests may install a reader of their own for a code (null removes the override).
void SetReaderOverrideForTesting(int64_t fileType, ReaderFn fn);
// The rows of a file's reading and its reader (the "Lines Processed" row is
// the caller's). Throws what the reader throws.
void ReadFile(LoadContext& ctx, const FileRef& file, arrayIterator* lines, int64_t fileType);
}  // namespace qv::app
