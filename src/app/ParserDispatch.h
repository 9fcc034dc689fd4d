// Hands one recognised input file to the reader of its kind.
//
// Readers plug in through the table kReaders in app/ParserDispatch.cpp: one
// line per file-type code, e.g.
//     {3, [](App& a, arrayIterator* l, const FileRef& f, const ReaderCall& c) { ParseSdlTraceFile(a, *l, f, *c.toRead); }},
// (plus the #include of the reader's header). A code without a line is read
// by nobody: the file simply yields no messages.
#pragma once

#include <cstdint>
#include <string>

#include "app/ArrayIterator.h"
#include "app/FileRef.h"

class App;
class messagesToRead;

// What a reader gets besides the app, the lines and the file.
struct ReaderCall {
    const messagesToRead* toRead = nullptr;  // codes 1, 2, 3: protocols to decode (never null there)
    std::string phoneAddress;                // code 19: the phone's own address, empty when unknown
    bool littleEndian = false;               // codes 10 and 11: byte order of the capture
};

// `lines` is null for the binary kinds 5, 10 and 11 (their readers open the file
// themselves) and never null for the others. A reader throws on failure; the
// parse driver catches per file.
using ReaderFn = void (*)(App& app, arrayIterator* lines, const FileRef& file, const ReaderCall& call);

namespace qv::app {
// The reader registered for a file-type code, or null.
ReaderFn ReaderFor(int64_t fileType);
// Tests may install a reader of their own for a code (null removes the override).
void SetReaderOverrideForTesting(int64_t fileType, ReaderFn fn);
}  // namespace qv::app
