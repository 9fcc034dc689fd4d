// Importing raw CDR files (plain or gzip) into a call list: every line is
// read as one CDR file record and the records of type "1" are appended;
// the list is then sorted once. GUI-free: the window gathers the chosen
// files and folders, tells the user what failed and hands the list over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cdr/CallList.h"

namespace qv::cdr {

struct CdrImportEnv {
    // Every file below a folder, at any depth, in listing order.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder)> listFolder;
    // One row of the debug log (without its date and time).
    std::function<void(const std::string&)> debug;
};

struct CdrImportResult {
    int64_t filesRead = 0;     // files opened and read, wholly or up to a read error
    int64_t recordsAdded = 0;  // type-"1" records appended
    // "Error reading <name> Error: <text>", one per file whose read failed part-way.
    std::vector<std::string> readErrors;
    // Names (without folder) of files that could not be opened.
    std::vector<std::string> unopened;
};

// Expands the folders among `items`, reads every regular file in order and
// appends its type-"1" records to `target`; anything else (a pipe, a device)
// is skipped with a debug row, so the import never waits on one. A failing
// file never stops the others. Sorts `target` by origination time at the end,
// also when nothing was read.
CdrImportResult ImportCdrFiles(const std::vector<std::filesystem::path>& items, CallList& target,
                               const CdrImportEnv& env);

// Cuts text arriving in blocks into lines; CR LF, a lone CR and LF each end
// a line, also when a CR LF pair is split between two blocks. The text after
// the last line end is the last line.
class CdrLineCutter {
public:
    using LineFn = std::function<void(std::string_view line)>;
    explicit CdrLineCutter(LineFn onLine) : onLine_(std::move(onLine)) {}
    void Feed(std::string_view block);
    void Finish();

private:
    void EndLine(std::string_view tail);
    LineFn onLine_;
    std::string carry_;
    bool afterCR_ = false;
};

// Appends the type-"1" records of one CDR text (any line ends) to `target`;
// returns how many. No sort.
int64_t AddCdrRecordsFromText(std::string_view text, CallList& target);

// True when `head`, the first bytes of a file's text, begins as the call
// manager's CDR files do: with their heading row (first column
// "cdrRecordType", a later one "dateTimeOrigination"; the heading of a CMR
// file, whose records are no calls, names no such column), or straight
// with a call record (type "1" and many columns: a trace line that happens
// to begin with "1," has few). A first line cut off by the end of `head` is
// judged by what it shows.
bool LooksLikeCdrFile(std::string_view head);

// The closing message naming the files that could not be opened (empty when none).
std::string UnreadFilesMessage(const std::vector<std::string>& names);

// Block size of a read.
inline constexpr size_t kCdrReadBlock = 6000000;

}  // namespace qv::cdr
