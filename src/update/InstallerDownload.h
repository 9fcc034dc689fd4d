// The download of an offered installer: one https transfer with progress
// and cancel, written as it arrives into a private temporary file that may
// not grow past the feed's length, then the checks against the feed's length
// and MD5, then the file's own name. A download that fails, is cut or is
// cancelled leaves no file. The installer is a Windows program: on this
// platform it is never run or opened; the listener is told where it is.
//
// The values are taken when the download is made (the Install press), so a
// later feed reading that refills the window cannot change what the bytes
// are checked against. The download outlives its window: closing the window
// cancels the transfer and detaches the listener; the transfer still ends,
// writes its trace to "Updater.log" and shows nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "net/Transfer.h"
#include "update/UpdaterEngine.h"

namespace qv::update {

class InstallerDownloadListener {
public:
    virtual ~InstallerDownloadListener() = default;
    // Percent 0..100 of the download as it goes.
    virtual void DownloadProgress(double percent) = 0;
    // The verified installer was written to `file`.
    virtual void InstallerReady(const std::filesystem::path& file) = 0;
};

class InstallerDownload : public std::enable_shared_from_this<InstallerDownload> {
public:
    // `folder`: the private folder the installer is written to.
    InstallerDownload(UpdaterEngine& engine, std::string url, int64_t length, std::string md5,
                      std::filesystem::path folder);

    void SetListener(InstallerDownloadListener* listener) { listener_ = listener; }
    // The window is gone: no event reaches it and no message is shown.
    void Detach() { listener_ = nullptr; }

    // Checks the offer and starts the transfer. False (after its message)
    // when the download is refused before any connection is made.
    bool Start(const ProxySocket& socket);
    // Closing the window: the transfer aborts at its next progress report.
    void Cancel();

    // The handler of the transfer's end and the checks after it.
    void CURLDownloadFinished(qv::net::Transfer& transfer, int64_t result);
    // The checks of the complete file, then its name.
    void SockPageReceived();

    const std::shared_ptr<qv::net::Transfer>& CURLForDownload() const { return transfer_; }
    bool Finished() const { return finished_; }
    // libcurl's result of the transfer once it ended (-1 before, or when none ran).
    int64_t Result() const { return result_; }
    // The file the bytes are written to while the download runs (tests).
    const InstallerFile& File() const { return file_; }

private:
    bool Attached() const { return listener_ != nullptr; }

    UpdaterEngine& engine_;
    const std::string url_;
    const int64_t length_;
    const std::string md5_;
    const std::filesystem::path folder_;
    InstallerDownloadListener* listener_ = nullptr;
    std::shared_ptr<qv::net::Transfer> transfer_;
    InstallerFile file_;
    bool finished_ = false;
    int64_t result_ = -1;
};

}  // namespace qv::update
