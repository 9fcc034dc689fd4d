// The file a message was read from, as the readers stamp it on the message.
#pragma once

#include <cstdint>
#include <string>

#include "model/Message.h"
#include "parsers/FileRef.h"

namespace qv {

// Name and native path of the file a reader reads, made once per file.
struct SourceFile {
    explicit SourceFile(const FileRef& file)
        : name(file.filename().string()), path(file.string()), origin(name, path) {}
    std::string name;
    std::string path;
    qv::FileOrigin origin;  // both, as the messages keep them
};

// File name, path and (when not 0) line number on the message.
inline void StampSource(Message& message, const SourceFile& source, int64_t lineNumber) {
    message.sourceFileName = source.origin;
    if (lineNumber != 0) message.SetLineNumber(lineNumber);
}

}  // namespace qv
