#include "update/InstallerDownload.h"

#include <cerrno>
#include <cstring>

namespace qv::update {

InstallerDownload::InstallerDownload(UpdaterEngine& engine, std::string url, int64_t length, std::string md5,
                                     std::filesystem::path folder)
    : engine_(engine), url_(std::move(url)), length_(length), md5_(std::move(md5)), folder_(std::move(folder)) {}

bool InstallerDownload::Start(const ProxySocket& socket) {
    // Code is fetched only when it can be verified: over https, against a
    // positive length and a real digest. Anything else is refused before a
    // connection is made.
    if (!qv::net::IsHttpsAddress(url_)) {
        finished_ = true;
        engine_.LogDebug("Installer download refused: the address is not an https address: " + RedactUrl(url_));
        engine_.SetLastUpdateVersion("");
        engine_.ShowMessage(std::string(kDownloadRefusedNotHttps));
        return false;
    }
    if (length_ <= 0) {
        finished_ = true;
        engine_.ShowMessage(Localized(kFailedToDownloadFile));
        return false;
    }
    if (!IsMd5Text(md5_)) {
        finished_ = true;
        engine_.ShowMessage(Localized(kFailedToDownloadFile2));
        return false;
    }

    // The bytes go to disk as they arrive, never into memory: the feed may
    // announce any length.
    if (!file_.Open(folder_)) {
        finished_ = true;
        engine_.LogDebug("Installer not written to " + folder_.string() + ": " + std::strerror(errno));
        engine_.SetLastUpdateVersion("");
        engine_.ShowMessage(Localized(kFailedToWriteUpdater));
        return false;
    }

    auto transfer = std::make_shared<qv::net::Transfer>(url_);
    // An installer longer than the feed announced is cut off as it arrives.
    transfer->SetMaxBody(length_);
    std::shared_ptr<InstallerDownload> self = shared_from_this();
    transfer->OnFinished([self](qv::net::Transfer& t, int64_t result) { self->CURLDownloadFinished(t, result); });
    std::weak_ptr<InstallerDownload> weak = self;
    transfer->SetBodySink([weak](std::string_view bytes) {
        auto me = weak.lock();
        return me && me->file_.Append(bytes);
    });
    transfer->OnProgress([weak](int64_t, int64_t, double percent) {
        auto me = weak.lock();
        // CURLProgress: a closed window asks the transfer to abort.
        if (!me || !me->Attached()) return true;
        me->listener_->DownloadProgress(percent);
        return false;
    });
    if (std::string proxy = ProxyOption(socket); !proxy.empty()) transfer->SetProxy(proxy);
    engine_.CURLConfigure(*transfer);
    transfer->SetMaxBody(length_);  // the installer's own limit, not the feed's
    engine_.CURLRun(transfer);
    transfer_ = transfer;
    return true;
}

void InstallerDownload::Cancel() {
    if (transfer_) transfer_->Cancel();
}

void InstallerDownload::CURLDownloadFinished(qv::net::Transfer& transfer, int64_t result) {
    transfer_.reset();
    finished_ = true;
    result_ = result;
    const long status = transfer.ResponseCode();
    if (result == qv::net::kResultOk && status == 200) {
        if (!Attached()) {
            file_.Discard();
            return;
        }
        SockPageReceived();
        return;
    }
    // A write to the temporary that failed ends the transfer too.
    const int writeError = file_.WriteError();
    file_.Discard();
    engine_.WriteTransferLog(transfer.Trace());
    if (!Attached()) return;
    if (result == qv::net::kResultAbortedByCallback) return;  // cancelled from the window
    if (transfer.Overflowed()) {
        // More bytes than the feed announced: the length check's answer.
        engine_.ShowMessage(Localized(kFailedToDownloadFile));
        return;
    }
    engine_.SetLastUpdateVersion("");
    if (writeError != 0) {
        engine_.LogDebug("Installer not written to " + folder_.string() + ": " + std::strerror(writeError));
        engine_.ShowMessage(Localized(kFailedToWriteUpdater));
        return;
    }
    std::string text = Localized(kNetworkError) + "\n\nResult: " + std::to_string(result) +
                       " Response: " + std::to_string(status) + "\n" + DownloadFailureDetail(result, status);
    engine_.ShowMessage(text);
}

void InstallerDownload::SockPageReceived() {
    switch (VerifyInstaller(file_.Size(), file_.Md5(), length_, md5_)) {
        case Verification::WrongLength:
            file_.Discard();
            engine_.ShowMessage(Localized(kFailedToDownloadFile));
            return;
        case Verification::WrongChecksum:
            file_.Discard();
            engine_.ShowMessage(Localized(kFailedToDownloadFile2));
            return;
        case Verification::Ok: break;
    }
    auto file = file_.Commit();
    if (!file) {
        engine_.LogDebug("Installer not written to " + folder_.string() + ": " + std::strerror(errno));
        engine_.SetLastUpdateVersion("");
        engine_.ShowMessage(Localized(kFailedToWriteUpdater));
        return;
    }
    engine_.LogDebug("Installer verified and written to " + file->string());
    if (listener_) listener_->InstallerReady(*file);
}

}  // namespace qv::update
