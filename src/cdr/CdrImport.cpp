/*
 * Brings CDR records from files or from a text in memory into a call list. Folders are expanded
 * first; each regular file is then read block by block, CdrLineCutter cuts the blocks into lines,
 * and RecordTaker parses the lines and appends the calls. A text in memory takes the same path
 * without the file steps. The cutter must be fed in order and then finished before the count of
 * added records is read, since the last line may arrive only then. Failures are collected per
 * file, and the list is sorted once after the last file.
 */
#include "cdr/CdrImport.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "cdr/record/CdrDataStruct.h"
#include "cdr/record/CdrFields.h"

namespace qv::cdr {

namespace {

namespace fs = std::filesystem;

// Appends the type-"1" record of each line it is given.
class RecordTaker {
public:
    // Keeps only a reference, so the list must outlive the taker.
    explicit RecordTaker(CallList& target) : target_(target) {}
    void operator()(std::string_view line) {
        // Only records of type "1" are calls: a line whose first field cannot
        // be that (headers, other record types) is not parsed at all.
        const std::string_view first = line.substr(0, line.find(','));
        // The first field is compared as written, bare or in quotes. In a line without a comma,
        // the whole line is the first field.
        if (first != "1" && first != "\"1\"") return;
        auto record = CdrDataStruct::FromCdrFileLine(line);
        if (record->cdrRecordType() != "1") return;
        target_.AddCall(std::move(record));
        ++added_;
    }
    int64_t Added() const { return added_; }

private:
    CallList& target_;
    int64_t added_ = 0;
};

// The two failures are reported differently: after OpenFailed nothing was read, while after
// ReadError the file still counts as read and its records stay.
enum class ReadStatus { Read, ReadError, OpenFailed };

ReadStatus ReadCdrFile(const fs::path& file, CallList& target, int64_t& added, std::string& error) {
    // zlib passes a file without a gzip header through unchanged, so plain and compressed files
    // share this path.
    gzFile gz = gzopen(file.c_str(), "rb");
    if (!gz) return ReadStatus::OpenFailed;
    // Closes the file on every way out, also when parsing a record throws.
    std::unique_ptr<gzFile_s, int (*)(gzFile)> closer(gz, gzclose);
    // zlib accepts a new buffer size only before the first read.
    gzbuffer(gz, 1 << 18);
    std::error_code ec;
    // For a gzip file this is the compressed size, which serves only to choose the block. A file
    // of 10,000 bytes gets 65,536, one of 1,000,000 gets 1,000,001, and one of 20,000,000 gets the
    // cap of 6,000,000.
    const auto size = fs::file_size(file, ec);
    // One reused block; a small file is read in one small piece.
    const size_t blockSize = size_t(std::clamp<uint64_t>(ec ? 65536 : size + 1, 65536, kCdrReadBlock));
    std::string block(blockSize, '\0');
    RecordTaker taker(target);
    CdrLineCutter cutter([&taker](std::string_view line) { taker(line); });
    ReadStatus status = ReadStatus::Read;
    while (true) {
        const int n = gzread(gz, block.data(), unsigned(block.size()));
        if (n < 0) {
            status = ReadStatus::ReadError;
            break;
        }
        if (n == 0) break;
        cutter.Feed(std::string_view(block.data(), size_t(n)));
    }
    // Asked even after the loop ended normally, because a gzip stream cut short can deliver its
    // data without gzread returning a negative number. The message belongs to the open file, so it
    // is copied into a string before the file is closed.
    int errnum = Z_OK;
    const char* msg = gzerror(gz, &errnum);
    if (errnum != Z_OK) {
        status = ReadStatus::ReadError;
        // Z_BUF_ERROR here means the compressed stream ended early.
        error = errnum == Z_BUF_ERROR ? std::string("unexpected end of compressed data")
                                      : std::string(msg ? msg : "read error");
    } else if (status == ReadStatus::ReadError) {
        error = "read error";
    }
    // What was read before an error counts like a complete file.
    cutter.Finish();
    // Read after Finish, which delivers a last line that has no line end.
    added = taker.Added();
    return status;
}

const char* TypeText(fs::file_type t) {
    switch (t) {
        case fs::file_type::fifo: return "a pipe";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block: return "a block device";
        case fs::file_type::character: return "a character device";
        case fs::file_type::directory: return "a folder";
        default: return "not a regular file";
    }
}

}  // namespace

// A line lying wholly inside one block is passed on as a view without a copy; only an unfinished
// end is kept in carry_. With the blocks "a\r" and "\nb", the first ends line "a" and sets
// afterCR_, the second skips its LF and carries "b".
void CdrLineCutter::Feed(std::string_view block) {
    size_t start = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (c != '\n' && c != '\r') continue;
        if (c == '\n' && afterCR_ && i == 0) {
            // The LF of a CR LF whose CR ended the previous block.
            afterCR_ = false;
            start = 1;
            continue;
        }
        const bool crlf = c == '\r' && i + 1 < block.size() && block[i + 1] == '\n';
        EndLine(block.substr(start, i - start));
        if (crlf) ++i;
        // Set only when the CR is the last byte of the block; otherwise the next byte has already
        // shown whether an LF follows.
        afterCR_ = c == '\r' && !crlf && i + 1 == block.size();
        start = i + 1;
    }
    if (start < block.size()) {
        carry_.append(block.substr(start));
        afterCR_ = false;
    }
}

// Does nothing more when the text ended in a line end, so no empty line is added.
void CdrLineCutter::Finish() {
    if (!carry_.empty()) EndLine({});
    afterCR_ = false;
}

// The view given to onLine_ points into the block or into carry_, which is cleared right after, so
// it is good only during the call.
void CdrLineCutter::EndLine(std::string_view tail) {
    if (carry_.empty()) {
        onLine_(tail);
        return;
    }
    carry_.append(tail);
    onLine_(carry_);
    carry_.clear();
}

bool LooksLikeCdrFile(std::string_view head) {
    // A call record has over a hundred columns; half that still tells it
    // from a trace line that begins with "1,", and from a record cut short.
    constexpr size_t kFewestRecordColumns = 50;
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first field and make both
    // comparisons fail.
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    std::vector<std::string_view> fields;
    std::string unquoted;
    SplitCdrFieldViews(line, fields, unquoted);
    if (fields.empty()) return false;
    if (fields[0] == "cdrRecordType")
        return std::find(fields.begin(), fields.end(), "dateTimeOrigination") != fields.end();
    return fields[0] == "1" && fields.size() >= kFewestRecordColumns;
}

int64_t AddCdrRecordsFromText(std::string_view text, CallList& target) {
    RecordTaker taker(target);
    CdrLineCutter cutter([&taker](std::string_view line) { taker(line); });
    cutter.Feed(text);
    cutter.Finish();
    return taker.Added();
}

CdrImportResult ImportCdrFiles(const std::vector<fs::path>& items, CallList& target, const CdrImportEnv& env) {
    CdrImportResult result;
    // Calling an empty std::function throws, so the hook is tested first.
    auto debug = [&](const std::string& row) {
        if (env.debug) env.debug(row);
    };

    std::vector<fs::path> files;
    for (const fs::path& item : items) {
        std::error_code ec;
        // An item that does not exist is no folder either; it goes on to the file list and is
        // reported as unopened below.
        if (fs::is_directory(item, ec)) {
            try {
                if (env.listFolder) {
                    auto listed = env.listFolder(item);
                    files.insert(files.end(), listed.begin(), listed.end());
                }
            } catch (const std::exception& e) {
                debug("CDR import could not list " + item.string() + ": " + e.what());
            }
        } else {
            files.push_back(item);
        }
    }

    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        try {
            std::error_code ec;
            // Follows symbolic links, so a link to a regular file is read like the file.
            const fs::file_status st = fs::status(file, ec);
            if (ec || st.type() == fs::file_type::not_found) {
                result.unopened.push_back(name);
                continue;
            }
            // Opening a pipe or a device could wait for ever.
            if (st.type() != fs::file_type::regular) {
                debug("CDR import skipped " + file.string() + ": " + TypeText(st.type()));
                continue;
            }
            int64_t added = 0;
            std::string error;
            switch (ReadCdrFile(file, target, added, error)) {
                case ReadStatus::OpenFailed: result.unopened.push_back(name); break;
                case ReadStatus::ReadError:
                    ++result.filesRead;
                    result.readErrors.push_back("Error reading " + name + " Error: " + error);
                    debug("Error reading " + name + " Error: " + error);
                    break;
                case ReadStatus::Read: ++result.filesRead; break;
            }
            // Reached after a read error too, so the records gained before it are counted.
            result.recordsAdded += added;
        } catch (const std::exception& e) {
            // The records read before the failure stay, as after a read error.
            debug("CDR import failed on " + file.string() + ": " + e.what());
            result.readErrors.push_back("Error reading " + name + " Error: " + e.what());
        }
    }
    target.SortByTimestamp();
    return result;
}

std::string UnreadFilesMessage(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string text = names.size() == 1 ? "This file could not be read and was skipped: "
                                         : "These files could not be read and were skipped: ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += ", ";
        text += names[i];
    }
    return text;
}

}  // namespace qv::cdr
