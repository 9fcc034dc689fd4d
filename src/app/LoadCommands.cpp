// The commands that start a load: File > Open, File > Append Open, Edit >
// Paste, files dropped on the list and File > Open Folder.
// The window only forwards to them; they ask the user through Ui().
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/App.h"
#include "app/LoadSink.h"
#include "app/UiHost.h"
#include "cdr/CallList.h"
#include "model/MessageList.h"
#include "text/TraceFields.h"

namespace qv::app {

namespace {

constexpr const char* kPasteQuestion =
    "Do you want append the pasted text to the existing list or clear the list and parse the pasted text?";
constexpr const char* kDropQuestion =
    "Do you want append the dragged file(s) to the existing list or clear the list and open the dragged file(s)?";

// True for append, false for clear-first; nullopt when the user cancelled.
std::optional<bool> AskAppend(UiHost& ui, const char* question, bool anythingShown) {
    if (!anythingShown) return false;
    auto answer = ui.AskYesNoCancel(question, "Append to Existing", "Clear and Open", "");
    if (answer == UiHost::Answer::Cancel) return std::nullopt;
    return answer == UiHost::Answer::Yes;
}

// A new file readable and writable by its owner only, holding `text`.
FileRef WritePrivateTempFile(const std::string& text) {
    std::string name = (std::filesystem::temp_directory_path() / "quorvane-paste-XXXXXX.txt").string();
    const int fd = ::mkstemps(name.data(), 4);  // mkstemps creates it 0600
    if (fd < 0) throw std::runtime_error(std::string("cannot create the temporary file for the pasted text: ") +
                                         std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            std::error_code ec;
            std::filesystem::remove(name, ec);
            throw std::runtime_error("cannot write the temporary file for the pasted text");
        }
        done += size_t(n);
    }
    ::close(fd);
    return FileRef(name);
}

}  // namespace

LoadInput App::ExpandToFiles(const std::vector<FileRef>& paths) {
    return ExpandGivenPaths(paths, [this](const FileRef& folder) { return FolderFiles(folder, "All Files", true); });
}

bool App::DoFileOpen() {
    if (RefusedWhileLoading("File > Open")) return false;
    // Nothing is reset until a file has been chosen; the clear-first load then does it all.
    auto path = Ui().ChooseOpenFile();
    if (!path) return false;
    return ParseFiles({*path}, true);
}

bool App::DoFileAppendOpen() {
    if (RefusedWhileLoading("File > Append Open")) return false;
    if (!Shown() || !Shown()->HasMessages()) return false;
    auto path = Ui().ChooseOpenFile();
    if (!path) return false;
    return ParseFiles({*path}, false);
}

// The label's own rule, and more: a capture or an XML protocol log counts no
// lines, and a trace of call records alone shows no message; replacing
// either unasked loses what the user loaded.
bool App::AnythingShown() {
    if (Sink().LinesProcessedText() != "Lines Processed: 0") return true;
    const auto& shown = Shown();
    return shown && (shown->HasMessages() || (shown->calls && shown->calls->GetNumCalls() > 0));
}

bool App::DoPaste(const std::string& text) {
    if (RefusedWhileLoading("Edit > Paste")) return false;
    if (text.empty()) return false;
    const FileRef file = WritePrivateTempFile(text);
    auto append = AskAppend(Ui(), kPasteQuestion, AnythingShown());
    if (!append) {
        std::error_code ec;
        std::filesystem::remove(file, ec);  // a cancelled paste keeps no file
        return false;
    }
    pasteFiles_.push_back(file);
    // Pasted text that gives nothing is no file the user named.
    LoadInput input;
    input.files = {file};
    input.named = {false};
    return ParseInput(input, !*append);
}

bool App::DoOpenDropped(const std::vector<FileRef>& paths) {
    if (RefusedWhileLoading("Drop")) return false;
    auto append = AskAppend(Ui(), kDropQuestion, AnythingShown());
    if (!append) return false;
    return ParseGiven(paths, !*append);
}

bool App::DoFileOpenFolder() {
    if (RefusedWhileLoading("File > Open Folder")) return false;
    // The options and the folder are asked first; nothing is reset when
    // either is cancelled.
    auto options = Ui().AskFolderReadOptions();
    if (!options) return false;
    auto folder = Ui().ChooseFolder();
    if (!folder) return false;
    return OpenFolder(*options, *folder);
}

}  // namespace qv::app
