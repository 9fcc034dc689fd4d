// Pieces of the software update that need no state: addresses, the proxy
// option, the transfer log, the installer checks and the installer file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Md5.h"

namespace qv::update {

// The part of an address between "//" and the next "/" (port and user part
// included); empty when the address has no "//".
std::string FindDomainName(std::string_view url);
// The host name alone out of such a part: no user part, no port, no brackets.
std::string HostOnly(std::string_view authority);

// The proxy fields an updater transfer takes from the system settings.
struct ProxySocket {
    std::string HTTPProxyAddress;
    int64_t HTTPProxyPort = 0;
};
// What libcurl is given as the proxy: "host:port", the host alone when the
// port is not positive, nothing when the host is empty.
std::string ProxyOption(const ProxySocket& socket);

// The transfer log's text from a raw libcurl trace: UTF-8 kept, anything else
// read as ISO-8859-1, line ends made LF, credentials and cookies blanked.
std::string TransferLogText(std::string_view trace);
// Replaces the value of every Authorization, Proxy-Authorization, Cookie and
// Set-Cookie line (sent or received) with "[redacted]", and the user part and
// query of every address the trace names (request lines, Location headers,
// libcurl's own lines such as its redirect notes) as RedactUrl does.
std::string RedactTrace(std::string_view trace);
// An address as a log may show it: its user part ("user:password@") becomes
// "[redacted]@", and what follows its "?" (or its "#" when it has no query)
// becomes "[redacted]". Paths ("/feed?token=x") are taken as well.
std::string RedactUrl(std::string_view url);
// Replaces "Updater.log" in `folder` with the log text of `trace`, whole or
// not at all, readable by its owner alone. False when it could not be written.
bool WriteTransferLog(const std::filesystem::path& folder, std::string_view trace);

// MD5 (RFC 1321) of the bytes as 32 lower-case hex digits.
std::string Md5Hex(std::string_view bytes);
// 32 hex digits, either case.
bool IsMd5Text(std::string_view text);
// "lengthWin64" as a number: the leading decimal number, fraction cut off; 0 when none.
int64_t ParseLength(std::string_view text);

enum class Verification { Ok, WrongLength, WrongChecksum };
// The installer is kept only with a positive length equal to the feed's and
// a given digest equal to the feed's (letter case ignored).
Verification VerifyInstaller(std::string_view content, int64_t expectedLength, std::string_view expectedMd5);

// The first of "install.exe", "install1.exe", "install2.exe", ... in `folder`
// that does not exist.
std::filesystem::path FindTempFile(const std::filesystem::path& folder);
// Makes `folder` (and its parents) when missing and keeps it private (0700,
// a real folder of this user, not a link). False when that cannot be had.
bool EnsurePrivateFolder(const std::filesystem::path& folder);
// The same checks on a file already written: its size and its digest.
Verification VerifyInstaller(int64_t size, std::string_view md5, int64_t expectedLength,
                             std::string_view expectedMd5);

// An installer as it arrives: a private (0600) temporary file in a private
// folder, written piece by piece, its size and MD5 kept as it grows. Commit
// gives it its name; anything not committed is removed (with the folder, when
// this file made it and it is left empty) by Discard or when the object goes.
class InstallerFile {
public:
    InstallerFile() = default;
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    // Makes the folder (EnsurePrivateFolder) and the temporary in it. False
    // when either cannot be had (errno tells why).
    bool Open(const std::filesystem::path& folder);
    // Writes the bytes at the end; false (errno tells why) when they could not
    // all be written, and every later call fails too.
    bool Append(std::string_view bytes);
    // Bytes written so far.
    int64_t Size() const { return size_; }
    // The errno of the write that failed; 0 while every write succeeded.
    int WriteError() const { return error_; }
    // MD5 of the bytes written, as Md5Hex gives it (once: it ends the digest).
    std::string Md5();
    // Flushes the file to disk and links it under the first free name of
    // FindTempFile: nothing is replaced. The path, or nullopt (errno tells why)
    // after which nothing is left.
    std::optional<std::filesystem::path> Commit();
    // Removes the temporary (and the folder when this file made it and it is empty).
    void Discard();
    // The temporary's path while it exists (tests).
    const std::filesystem::path& TemporaryPath() const { return temp_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path temp_;
    int fd_ = -1;
    int64_t size_ = 0;
    int error_ = 0;
    bool madeFolder_ = false;
    std::unique_ptr<qv::Md5> digest_;
};

// Writes the installer into `folder` under the first free name through an
// InstallerFile: nothing is replaced and a failure leaves no file. The path
// written, or nullopt (errno tells why).
std::optional<std::filesystem::path> WriteInstallerFile(const std::filesystem::path& folder, std::string_view content);

// The detail line of a failed download: by libcurl's result, then by the HTTP status.
std::string DownloadFailureDetail(int64_t result, int64_t status);

}  // namespace qv::update
