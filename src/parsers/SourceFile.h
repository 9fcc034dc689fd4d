// The file a message was read from, as the readers stamp it on the message.
#pragma once

#include <cstdint>
#include <string>

#include "model/Message.h"
#include "parsers/FileRef.h"

namespace qv {

// Name and native path of the file a reader reads, made once per file.
struct SourceFile {
    explicit SourceFile(const FileRef& file) : name(file.filename().string()), path(file.string()) {}
    std::string name;
    std::string path;
};

// File name, path and (when not 0) line number on the message.
inline void StampSource(Message& message, const SourceFile& source, int64_t lineNumber) {
    message.SetFileName(source.name);
    message.SetSourceFilePath(source.path);
    if (lineNumber != 0) message.SetLineNumber(lineNumber);
}

}  // namespace qv
