#include "update/UpdateSupport.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "net/Transfer.h"
#include "text/Text.h"
#include "update/UpdateTexts.h"

namespace qv::update {

namespace fs = std::filesystem;
using qv::text::IEquals;

std::string FindDomainName(std::string_view url) {
    const size_t slashes = url.find("//");
    if (slashes == std::string_view::npos) return {};
    const size_t start = slashes + 2;
    const size_t end = url.find('/', start);
    return std::string(end == std::string_view::npos ? url.substr(start) : url.substr(start, end - start));
}

std::string HostOnly(std::string_view authority) {
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        return std::string(close == std::string_view::npos ? authority.substr(1) : authority.substr(1, close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

std::string ProxyOption(const ProxySocket& socket) {
    if (socket.HTTPProxyAddress.empty()) return {};
    if (socket.HTTPProxyPort > 0) return socket.HTTPProxyAddress + ":" + std::to_string(socket.HTTPProxyPort);
    return socket.HTTPProxyAddress;
}

namespace {

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Header names whose values are secrets of the user or the server.
bool IsSecretHeader(std::string_view name) {
    for (std::string_view secret : {"authorization", "proxy-authorization", "cookie", "set-cookie"}) {
        if (IEquals(name, secret)) return true;
    }
    return false;
}

}  // namespace

std::string RedactTrace(std::string_view trace) {
    std::string out;
    out.reserve(trace.size());
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        size_t next = end == std::string_view::npos ? trace.size() : end + 1;
        std::string_view line = trace.substr(start, next - start);
        start = next;
        // Header lines of the trace start with "> " (sent) or "< " (received).
        std::string_view body = line;
        if (body.size() >= 2 && (body[0] == '>' || body[0] == '<') && body[1] == ' ') body.remove_prefix(2);
        const size_t colon = body.find(':');
        if (colon != std::string_view::npos && IsSecretHeader(qv::text::Trim(body.substr(0, colon)))) {
            out.append(line.substr(0, size_t(body.data() - line.data()) + colon + 1));
            out.append(" [redacted]");
            if (!line.empty() && line.back() == '\n') out += '\n';
            continue;
        }
        out.append(line);
    }
    return out;
}

std::string TransferLogText(std::string_view trace) {
    std::string text = IsValidUtf8(trace) ? std::string(trace) : Latin1ToUtf8(trace);
    return RedactTrace(qv::text::NormaliseLineEnds(text));
}

bool WriteTransferLog(const fs::path& folder, std::string_view trace) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return qv::WriteFileWholeOrNothing(folder / "Updater.log", TransferLogText(trace), qv::FileAccess::OwnerOnly);
}

std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

bool IsMd5Text(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!qv::text::IsHexDigit(c)) return false;
    }
    return true;
}

int64_t ParseLength(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && qv::text::IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !qv::text::IsDigit(text[i])) return 0;
    int64_t value = 0;
    for (; i < text.size() && qv::text::IsDigit(text[i]); ++i) {
        const int d = text[i] - '0';
        if (value > (std::numeric_limits<int64_t>::max() - d) / 10) {
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        value = value * 10 + d;
    }
    return negative ? -value : value;  // a fraction after the digits is cut off
}

Verification VerifyInstaller(std::string_view content, int64_t expectedLength, std::string_view expectedMd5) {
    if (expectedLength <= 0 || static_cast<uint64_t>(expectedLength) != content.size()) {
        return Verification::WrongLength;
    }
    if (!IsMd5Text(expectedMd5) || !IEquals(Md5Hex(content), expectedMd5)) return Verification::WrongChecksum;
    return Verification::Ok;
}

fs::path FindTempFile(const fs::path& folder) {
    fs::path candidate = folder / "install.exe";
    std::error_code ec;
    for (int64_t n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = folder / ("install" + std::to_string(n) + ".exe");
    }
    return candidate;
}

bool EnsurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

std::optional<fs::path> WriteInstallerFile(const fs::path& folder, std::string_view content) {
    if (!EnsurePrivateFolder(folder)) return std::nullopt;
    std::string tmpl = (folder / ".install-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());  // created 0600, exclusively
    if (fd < 0) return std::nullopt;
    int error = 0;
    size_t done = 0;
    while (error == 0 && done < content.size()) {
        ssize_t w = ::write(fd, content.data() + done, content.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) error = errno;
        else done += size_t(w);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    std::optional<fs::path> written;
    // link() never replaces a file: a name taken meanwhile makes it try the next.
    for (int attempt = 0; error == 0 && !written && attempt < 10000; ++attempt) {
        fs::path candidate = FindTempFile(folder);
        if (::link(tmpl.c_str(), candidate.c_str()) == 0) written = candidate;
        else if (errno != EEXIST) error = errno;
    }
    ::unlink(tmpl.c_str());
    if (!written) {
        errno = error != 0 ? error : EEXIST;
        return std::nullopt;
    }
    return written;
}

std::string DownloadFailureDetail(int64_t result, int64_t status) {
    std::string detail;
    switch (result) {
        case qv::net::kResultUnsupportedProtocol: detail = std::string(kRedirectedNotHttps); break;
        case qv::net::kResultCouldNotResolveProxy: detail = "Failed to find IP for proxy server."; break;
        case qv::net::kResultCouldNotResolveHost: detail = "Failed to find IP for update server."; break;
        case qv::net::kResultCouldNotConnect: detail = "Failed to connect to server."; break;
        case qv::net::kResultOutOfMemory: detail = "Out of memory."; break;
        default: break;
    }
    if (status == 404) detail = "File not found on server.";
    else if (status == 500) detail = "Internal Server Error.";
    else if (status == 503) detail = "Service Unavailable.";
    return detail;
}

}  // namespace qv::update
