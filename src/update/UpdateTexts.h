// The texts of the software update. Each has a key ("<class>.<name>") under
// which a localisation may give it in the user's language; the English text
// is used where none does (none is shipped yet).
#pragma once

#include <string>
#include <string_view>

namespace qv::update {

struct LocalText {
    std::string_view key;
    std::string_view english;
};

// The text for the user's current language (an empty `language`), or for the given one.
std::string Localized(const LocalText& text, std::string_view language = {});
// Replaces the first `placeholder` of `text` (only that one) by `value`.
std::string ReplaceFirst(std::string text, std::string_view placeholder, std::string_view value);

// The update checker's texts.
inline constexpr LocalText kFailedToFindUpdate{
    "UpdaterEngine.kFailedToFindUpdate",
    "An error occurred in retrieving update information. Please try again later."};
inline constexpr LocalText kLanguage{"UpdaterEngine.kLanguage", "?"};
inline constexpr LocalText kNoInternetConnection{"UpdaterEngine.kNoInternetConnection",
                                                 "No Internet connection available."};
inline constexpr LocalText kYouhavethecurrentversion{"UpdaterEngine.kYouhavethecurrentversion",
                                                     "You have the current version of %."};

// The update window's texts.
inline constexpr LocalText kUpdateWindowTitle{"UpdateWindow.kUpdateWindowTitle", "Software Update"};
inline constexpr LocalText kNewUpdateAvailable{"UpdateWindow.kNewUpdateAvailable", "A new version of % is available!"};
inline constexpr LocalText kXIsAvailable{
    "UpdateWindow.kXIsAvailable",
    "%1 %2 is now available\xE2\x80\x94you have %3. Would you like to download it now?"};
inline constexpr LocalText kReleaseNotesLabel{"UpdateWindow.kReleaseNotesLabel", "Release notes:"};
inline constexpr LocalText kInstallUpdate{"UpdateWindow.kInstallUpdate", "Install Update"};
inline constexpr LocalText kRemindMeLater{"UpdateWindow.kRemindMeLater", "Remind Me Later"};
inline constexpr LocalText kSkipThisVersion{"UpdateWindow.kSkipThisVersion", "Skip This Version"};
inline constexpr LocalText kCancel{"UpdateWindow.kCancel", "Cancel"};
inline constexpr LocalText kNetworkError{"UpdateWindow.kNetworkError", "Download failed with a network error."};
inline constexpr LocalText kFailedToDownloadFile{"UpdateWindow.kFailedToDownloadFile",
                                                 "Failed to download file. We got less bytes than we should."};
inline constexpr LocalText kFailedToDownloadFile2{"UpdateWindow.kFailedToDownloadFile2",
                                                  "Failed to download file. The file does not match the checksum."};
inline constexpr LocalText kFailedToWriteUpdater{"UpdateWindow.kFailedToWriteUpdater",
                                                 "Failed to write the updater to disc. No update was installed. "};
inline constexpr LocalText kFailedToLaunchUpdater{"UpdateWindow.kFailedToLaunchUpdater",
                                                  "Failed to launch the updater. Error %"};

// Fixed texts of the download road on this platform.
inline constexpr std::string_view kDownloadRefusedNotHttps =
    "Download refused: the address is not an https address.";
inline constexpr std::string_view kRedirectedNotHttps = "Redirected to an address that is not https.";
// The installer is a Windows program: it is kept, named, and never run here.
inline constexpr std::string_view kInstallerSaved =
    "The update was downloaded and verified. The installer was saved as:\n%\n\n"
    "It is not run on this system; its folder is now open.";
// The same when no file manager could open the folder.
inline constexpr std::string_view kInstallerSavedFolderNotOpened =
    "The update was downloaded and verified. The installer was saved as:\n%\n\n"
    "It is not run on this system. No file manager could be started to open its folder; "
    "find it at the path above.";

}  // namespace qv::update
