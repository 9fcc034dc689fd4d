/*
 * Turns addresses, traces and bytes into forms the updater can log, compare or store, and builds
 * the installer file on disk. A raw trace goes through TransferLogText, which fixes its encoding
 * and line ends and then has RedactTrace blank headers and addresses line by line before
 * WriteTransferLog stores it. An installer goes through InstallerFile: Open, then Append for the
 * pieces, then Md5, then Commit or Discard, with size and digest kept in step with the bytes
 * written. System call failures are reported through errno, so the cleanup paths save it and set
 * it again.
 */
#include "update/UpdateSupport.h"


#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "base/Md5.h"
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
    // The last '@' splits user part and host, so an '@' inside a password stays on the user side.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    // A bracketed IPv6 host contains colons itself, so it is cut at ']' before the port rule below
    // could split it: "[::1]:8080" gives "::1".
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

// Decodes each sequence to its code point, because the lead and continuation bits alone would let
// overlong forms and surrogates through. An empty text counts as valid.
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
        // A sequence cut off by the end of the text is invalid; this also keeps the reads of s[i +
        // k] in range. A lone C3 at the end has i + 1 == size and fails here.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with cp = 3 and becomes (3 << 6)
            // | 0x29 = 0xE9.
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

// ISO-8859-1 bytes equal their code points, so each byte from 0x80 up becomes two: E9 gives C0 | 3
// = C3 and 80 | 29 = A9.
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

// Characters of a scheme name ("https" in "https://").
bool IsSchemeChar(char c) {
    return qv::text::IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.';
}

// Where an address written in running text ends: libcurl quotes some and
// leaves others bare.
bool EndsAddress(char c) { return qv::text::IsSpace(c) || c == '\'' || c == '"' || c == '<' || c == '>'; }

// The token of `line` that starts at `at`: up to white space or a quote.
size_t TokenEnd(std::string_view line, size_t at) {
    while (at < line.size() && !EndsAddress(line[at])) ++at;
    return at;
}

// `line` with the token [begin, end) given as RedactUrl gives it.
std::string RedactToken(std::string_view line, size_t begin, size_t end) {
    return std::string(line.substr(0, begin)) + RedactUrl(line.substr(begin, end - begin)) +
           std::string(line.substr(end));
}

// Headers whose value is an address, absolute or a path on the same server.
bool IsAddressHeader(std::string_view name) {
    for (std::string_view header : {"location", "content-location", "referer"}) {
        if (IEquals(name, header)) return true;
    }
    return false;
}

// A request line ("GET /path?query HTTP/1.1", sent): its target redacted.
std::string RedactRequestLine(std::string_view line, size_t bodyStart) {
    size_t at = bodyStart;
    while (at < line.size() && line[at] >= 'A' && line[at] <= 'Z') ++at;
    // Without an upper-case method followed by one space this is no request line, and it goes back
    // unchanged to the other redactions.
    if (at == bodyStart || at >= line.size() || line[at] != ' ') return std::string(line);
    const size_t target = at + 1;
    const size_t end = TokenEnd(line, target);
    // TokenEnd returns at most the line's size, so this substr cannot throw; at the end of the
    // line it is empty and does not match.
    if (line.substr(end, 6) != " HTTP/") return std::string(line);
    return RedactToken(line, target, end);
}

// Every "scheme://..." address of `line` redacted.
std::string RedactAbsoluteAddresses(std::string_view line) {
    // Copies the line piece by piece; `pos` marks the end of what has been copied, and each round
    // moves it past the "://" just found, so the loop ends.
    std::string out;
    size_t pos = 0;
    for (size_t sep = line.find("://"); sep != std::string_view::npos; sep = line.find("://", pos)) {
        // The scheme is found by walking back from "://", but not before `pos`, or text already
        // copied would be written twice.
        size_t start = sep;
        while (start > pos && IsSchemeChar(line[start - 1])) --start;
        size_t end = TokenEnd(line, sep + 3);
        if (start == sep) end = sep + 3;  // no scheme: not an address
        out.append(line.substr(pos, start - pos));
        out.append(start == sep ? std::string(line.substr(start, end - start))
                                : RedactUrl(line.substr(start, end - start)));
        pos = end;
    }
    out.append(line.substr(pos));
    return out;
}

// One line of the trace, without its line end, with the user parts and
// queries of its addresses and the user names libcurl names redacted.
std::string RedactAddresses(std::string_view line, size_t bodyStart) {
    // `bodyStart` is 0, or 2 after a "> " or "< " mark. The caller strips only line ends, so the
    // mark is still there and both line[0] and substr(bodyStart) are in range.
    std::string text(line);
    if (bodyStart == 2 && line[0] == '>') text = RedactRequestLine(text, bodyStart);
    std::string_view body = std::string_view(text).substr(bodyStart);
    if (const size_t colon = body.find(':');
        colon != std::string_view::npos && IsAddressHeader(qv::text::Trim(body.substr(0, colon)))) {
        // The colon was found in `body`, so bodyStart is added to get an index into `text`. In "<
        // Location: /a?b=1" the colon is at 8, the value is looked for from 11, and the space is
        // skipped to 12. `body` views `text` and must not be used after the assignment below.
        size_t value = bodyStart + colon + 1;
        while (value < text.size() && text[value] == ' ') ++value;
        text = RedactToken(text, value, TokenEnd(text, value));
    }
    // libcurl's HTTP/2 lines name the request target as a pseudo-header,
    // "[:path: /x?y]": the target runs to the line's last bracket.
    if (size_t path = text.find("[:path: "); path != std::string::npos) {
        // 8 is the length of "[:path: ". When no bracket closes the target, everything up to the
        // end of the line is treated as the target.
        path += 8;
        const size_t close = text.rfind(']');
        text = RedactToken(text, path, close != std::string::npos && close >= path ? close : text.size());
    }
    // "Server auth using Basic with user 'name'" and the same for a proxy.
    constexpr std::string_view kUser = "with user '";
    if (size_t user = text.find(kUser); user != std::string::npos) {
        user += kUser.size();
        const size_t close = text.find('\'', user);
        // With no closing quote the rest of the line is replaced, so a cut line does not show part
        // of the name.
        text.replace(user, (close == std::string::npos ? text.size() : close) - user, "[redacted]");
    }
    // Runs last over text that may already be redacted. That does no harm, since RedactUrl gives
    // an already redacted address back unchanged.
    return RedactAbsoluteAddresses(text);
}

}  // namespace

std::string RedactUrl(std::string_view url) {
    std::string out;
    size_t rest = 0;  // where the part after the host begins
    if (const size_t sep = url.find("://"); sep != std::string_view::npos) {
        const size_t hostStart = sep + 3;
        // The host also ends at '?' or '#', so an '@' in the query of an address without a path is
        // not taken for the end of a user part.
        size_t hostEnd = url.find_first_of("/?#", hostStart);
        if (hostEnd == std::string_view::npos) hostEnd = url.size();
        std::string_view authority = url.substr(hostStart, hostEnd - hostStart);
        out.append(url.substr(0, hostStart));
        if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
            out += "[redacted]@";
            authority.remove_prefix(at + 1);
        }
        out.append(authority);
        rest = hostEnd;
    }
    const size_t query = url.find_first_of("?#", rest);
    // A '?' or '#' with nothing after it hides nothing, so the address keeps its ending as it is.
    if (query == std::string_view::npos || query + 1 == url.size()) {
        out.append(url.substr(rest));
        return out;
    }
    out.append(url.substr(rest, query + 1 - rest));
    out += "[redacted]";
    return out;
}

std::string RedactTrace(std::string_view trace) {
    std::string out;
    out.reserve(trace.size());
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        // `line` keeps its '\n', and the last line may have none; both branches below put back
        // just what was there, so no line end is added.
        size_t next = end == std::string_view::npos ? trace.size() : end + 1;
        std::string_view line = trace.substr(start, next - start);
        start = next;
        // Header lines of the trace start with "> " (sent) or "< " (received).
        std::string_view body = line;
        if (body.size() >= 2 && (body[0] == '>' || body[0] == '<') && body[1] == ' ') body.remove_prefix(2);
        const size_t colon = body.find(':');
        if (colon != std::string_view::npos && IsSecretHeader(qv::text::Trim(body.substr(0, colon)))) {
            // Keeps the mark, the name and the colon: for "> Cookie: a=b" that is 2 + 6 + 1 = 9
            // characters, followed by " [redacted]".
            out.append(line.substr(0, size_t(body.data() - line.data()) + colon + 1));
            out.append(" [redacted]");
            if (!line.empty() && line.back() == '\n') out += '\n';
            continue;
        }
        std::string_view content = line;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
        out.append(RedactAddresses(content, size_t(body.data() - line.data())));
        out.append(line.substr(content.size()));
    }
    return out;
}

std::string TransferLogText(std::string_view trace) {
    // The choice is made for the whole trace: one invalid byte makes all of it be read as
    // ISO-8859-1, so valid multi-byte characters elsewhere in it are converted byte by byte too.
    std::string text = IsValidUtf8(trace) ? std::string(trace) : Latin1ToUtf8(trace);
    // Line ends are normalised first because RedactTrace splits at '\n' alone and recognises a
    // header by the start of its line.
    return RedactTrace(qv::text::NormaliseLineEnds(text));
}

bool WriteTransferLog(const fs::path& folder, std::string_view trace) {
    // An empty folder would make the path relative and put the log in the current directory.
    if (folder.empty()) return false;
    std::error_code ec;
    // The error is not looked at here; a folder that could not be made shows as a failed write
    // below.
    fs::create_directories(folder, ec);
    return qv::WriteFileWholeOrNothing(folder / "Updater.log", TransferLogText(trace), qv::FileAccess::OwnerOnly);
}

std::string Md5Hex(std::string_view bytes) { return qv::Md5::Hex(qv::Md5::Of(bytes)); }

bool IsMd5Text(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!qv::text::IsHexDigit(c)) return false;
    }
    return true;
}

// Saturates instead of overflowing. " 12.7" gives 12, "-5" gives -5 and "abc" gives 0;
// VerifyInstaller refuses every length that is not positive.
int64_t ParseLength(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && qv::text::IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !qv::text::IsDigit(text[i])) return 0;
    int64_t value = 0;
    for (; i < text.size() && qv::text::IsDigit(text[i]); ++i) {
        const int d = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // 922337203685477580, a next digit 7 still fits and gives the maximum, while 8 lowers the
        // limit to 922337203685477579 and saturates.
        if (value > (std::numeric_limits<int64_t>::max() - d) / 10) {
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        value = value * 10 + d;
    }
    return negative ? -value : value;  // a fraction after the digits is cut off
}

Verification VerifyInstaller(std::string_view content, int64_t expectedLength, std::string_view expectedMd5) {
    // The sign is tested before the cast, so a negative length cannot turn into a huge unsigned
    // one. A wrong length also returns before the content is hashed.
    if (expectedLength <= 0 || static_cast<uint64_t>(expectedLength) != content.size()) {
        return Verification::WrongLength;
    }
    return VerifyInstaller(int64_t(content.size()), Md5Hex(content), expectedLength, expectedMd5);
}

Verification VerifyInstaller(int64_t size, std::string_view md5, int64_t expectedLength,
                             std::string_view expectedMd5) {
    if (expectedLength <= 0 || size != expectedLength) return Verification::WrongLength;
    // The expected digest must be well formed first; otherwise an empty one would equal the empty
    // string InstallerFile::Md5 returns when it has no digest.
    if (!IsMd5Text(expectedMd5) || !IEquals(md5, expectedMd5)) return Verification::WrongChecksum;
    return Verification::Ok;
}

fs::path FindTempFile(const fs::path& folder) {
    fs::path candidate = folder / "install.exe";
    std::error_code ec;
    // symlink_status looks at the name itself, so a dangling link counts as taken. The answer
    // holds just for this moment, which is why Commit claims the name with link() and asks again
    // on a clash.
    for (int64_t n = 1; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = folder / ("install" + std::to_string(n) + ".exe");
    }
    return candidate;
}

bool EnsurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    // Parents get the default permissions; only the last folder is held to 0700. A failure here
    // surfaces in mkdir.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    // An existing entry is not accepted yet: the checks below decide whether it is a directory of
    // this user.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a link, so a link to a directory fails S_ISDIR and is refused.
    if (::lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        // No system call failed at this point, so errno is set by hand for callers that report it.
        errno = EACCES;
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

// ---- InstallerFile ----------------------------------------------------------------

InstallerFile::~InstallerFile() { Discard(); }

bool InstallerFile::Open(const fs::path& folder) {
    // Drops what an earlier Open left behind, so the object can be used again.
    Discard();
    std::error_code ec;
    // Must be asked before EnsurePrivateFolder makes the folder; the answer decides whether
    // Discard may remove it.
    const bool existed = fs::exists(fs::symlink_status(folder, ec));
    if (!EnsurePrivateFolder(folder)) return false;
    folder_ = folder;
    madeFolder_ = !existed;
    std::string tmpl = (folder / ".install-XXXXXX").string();
    // mkstemp replaces the X's in place, so `tmpl` holds the real path afterwards. temp_ is set
    // only on success, so Discard has no name to unlink after a failure.
    fd_ = ::mkstemp(tmpl.data());  // created 0600, exclusively
    if (fd_ < 0) {
        // Discard may call rmdir, which can overwrite errno, so the cause is saved around it.
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    temp_ = tmpl;
    digest_ = std::make_unique<qv::Md5>();
    size_ = 0;
    error_ = 0;
    return true;
}

bool InstallerFile::Append(std::string_view bytes) {
    // The error is stored, not just returned, so later calls skip the loop and fail with the same
    // errno until Open resets it.
    if (fd_ < 0 && error_ == 0) error_ = EBADF;
    size_t done = 0;
    while (error_ == 0 && done < bytes.size()) {
        // write may take fewer bytes than asked; `done` carries the position into the next round,
        // and an interrupted call is repeated.
        const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) error_ = errno;
        else done += size_t(w);
    }
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    // Reached only when the whole piece is on file, so digest and size cover the same bytes. A
    // piece that failed halfway is counted in neither.
    digest_->Update(bytes);
    size_ += int64_t(bytes.size());
    return true;
}

std::string InstallerFile::Md5() {
    if (!digest_) return {};
    // Finish ends the digest, so it is dropped and a second call returns an empty string. Append
    // needs it, so all pieces must be written before Md5 is called.
    const std::string hex = qv::Md5::Hex(digest_->Finish());
    digest_.reset();
    return hex;
}

std::optional<fs::path> InstallerFile::Commit() {
    // An earlier write error blocks the commit, so a file with missing bytes does not get its
    // final name.
    int error = fd_ < 0 ? EBADF : error_;
    // Flushed before link(), so the final name is not given to data that failed to reach the disk.
    if (error == 0 && ::fsync(fd_) != 0) error = errno;
    // close can report a late write error, so it counts too, but the first error is the one kept.
    if (fd_ >= 0 && ::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    std::optional<fs::path> written;
    // link() never replaces a file: a name taken meanwhile makes it try the next.
    for (int attempt = 0; error == 0 && !written && attempt < 10000; ++attempt) {
        fs::path candidate = FindTempFile(folder_);
        // The temporary lies in the same folder, so a hard link is enough: the name appears with
        // the complete file behind it. EEXIST goes round again; any other error ends the loop.
        if (::link(temp_.c_str(), candidate.c_str()) == 0) written = candidate;
        else if (errno != EEXIST) error = errno;
    }
    if (written) madeFolder_ = false;  // the folder now holds the installer
    // Unlinks the temporary name only; after a successful link the file lives on under its new
    // name.
    Discard();
    if (!written) {
        // With no other error, all 10000 attempts met a taken name, which is reported as EEXIST.
        errno = error != 0 ? error : EEXIST;
        return std::nullopt;
    }
    return written;
}

// Can be called repeatedly, since each step resets what it acted on. size_ and error_ are left
// alone, so Size and WriteError can still be read afterwards.
void InstallerFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    if (madeFolder_ && !folder_.empty()) ::rmdir(folder_.c_str());  // only an empty folder goes
    madeFolder_ = false;
    digest_.reset();
}

std::optional<fs::path> WriteInstallerFile(const fs::path& folder, std::string_view content) {
    InstallerFile file;
    if (!file.Open(folder)) return std::nullopt;
    if (!file.Append(content)) {
        const int error = errno;
        // Discarding here, before errno is restored, leaves the destructor no descriptor, file or
        // folder to deal with, so it makes no system call that could change errno.
        file.Discard();
        errno = error;
        return std::nullopt;
    }
    return file.Commit();
}

// Returns an empty string when neither value is listed, so callers must expect no detail.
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
    // Runs after the switch, so a listed HTTP status replaces the text chosen by the result; with
    // any other status that text stands.
    if (status == 404) detail = "File not found on server.";
    else if (status == 500) detail = "Internal Server Error.";
    else if (status == 503) detail = "Service Unavailable.";
    return detail;
}

}  // namespace qv::update
